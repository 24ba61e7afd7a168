// The spell-card cut-in's emitter (task kind 11): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_spell_banner(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
