// The front-end screens' emitter (task kind 1): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_front_end(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
