// The enemy manager's emitter (task kind 8): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_enemy(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
