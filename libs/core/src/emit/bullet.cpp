// The bullet manager's emitter (task kind 7): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_bullet(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
