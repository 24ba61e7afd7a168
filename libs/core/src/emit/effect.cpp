// The effect manager's and screen effects' emitter (task kinds 12 and 13): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_effect(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
