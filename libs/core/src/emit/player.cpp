// The player's emitter (task kind 6): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_player(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
