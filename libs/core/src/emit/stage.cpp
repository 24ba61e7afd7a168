// The stage's emitter (task kind 9): the replay of its draw records.
#include "emit/families.hpp"

namespace velk::core {

void emit_stage(const World&, TaskKey, std::uint8_t, out::DrawList&) {}

}  // namespace velk::core
