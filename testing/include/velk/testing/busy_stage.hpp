// The first stage of the synthetic game folder made busy: its background is
// 2,000 instances of an object of four quads in fog, so one drawn frame
// writes some 8,000 stage draw records. A World playing it is loaded as a
// session loads one.
#pragma once

#include <memory>

#include "velk/core/world/world.hpp"
#include "velk/output/draw_dump.hpp"
#include "velk/output/frame_sink.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The busy stage's background file.
Bytes busy_stage_std();

// A World playing the busy stage (seed 7), `warm_frames` logic and drawn
// frames in, drawing into `sink`; with `draw_log` its frames are logged too.
std::unique_ptr<core::World> busy_stage_world(std::unique_ptr<output::FrameSink> sink, int warm_frames,
                                              output::DrawLogState draw_log = {});

}  // namespace velk::testing
