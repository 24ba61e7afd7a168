// The ANM viewer's emitter (task kind 3).
#include "emit/families.hpp"

namespace velk::core {

void emit_anm_viewer(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
