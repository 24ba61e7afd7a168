// The HUD's emitter (task kind 10): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_hud(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
