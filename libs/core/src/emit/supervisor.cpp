// The Supervisor's emitter (task kind 0).
#include "emit/families.hpp"

namespace velk::core {

void emit_supervisor(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
