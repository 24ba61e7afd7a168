/*
 * Checks how the encoder program is probed and which defaults a video export starts with.
 */
#include "records/videoexport.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

// Ordinary system commands take the encoder's place, so the exit status alone decides and no
// ffmpeg is needed here.
TEST(VideoExport, ProbeRunsTheProgramWithVersion) {
  EXPECT_TRUE(probe_ffmpeg("true"));    // exits 0
  EXPECT_FALSE(probe_ffmpeg("false"));  // exits 1
  EXPECT_FALSE(probe_ffmpeg("velk-no-such-program-on-path"));
  EXPECT_FALSE(probe_ffmpeg(""));
}

TEST(VideoExport, OptionsDefaults) {
  const VideoExportOptions o(ReplayFileSource{"/r/a.rpy"}, VideoFile{"/v/a.mp4"});
  EXPECT_EQ(o.program, "ffmpeg");
  EXPECT_EQ(o.preset, "fast");
  EXPECT_EQ(o.crf, 18u);
  EXPECT_EQ(o.audio_rate, 44100u);
  EXPECT_EQ(o.scale, 1u);
  EXPECT_EQ(o.hitboxes, 0);
  EXPECT_FALSE(o.input_display || o.stage || o.last_frame);
  EXPECT_EQ(o.skip_frames, 0u);
}

}  // namespace
}  // namespace velk
