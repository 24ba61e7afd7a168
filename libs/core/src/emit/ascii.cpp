// The ascii layer's emitter (task kind 2): not drawn yet.
#include "emit/families.hpp"

namespace velk::core {

void emit_ascii(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
