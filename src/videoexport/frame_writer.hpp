// The video export's writing side: a thread of its own takes each frame's
// picture and sound and writes them into the export's sink (the pipe into
// ffmpeg and the WAV file, or the PNG files), so that the next frame is
// played, drawn and read back while this one is being written. At most two
// frames wait; a producer that gets ahead waits for the writer. Pictures go
// round: the producer reads each frame into a spare one, and the writer hands
// it back once written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "records/videoexport.hpp"
#include "velk/render/readback.hpp"

namespace velk {

class FrameWriter {
 public:
  // The sink is written only by the writer's thread until `finish`.
  explicit FrameWriter(ExportSink& sink);
  // Writes the frames already queued (at most two; a cancelled export keeps
  // the frames it had made) and stops the writer.
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // A picture to read the next frame into: one the writer is done with, or a
  // new one (its storage is reused from frame to frame).
  render::RgbaImage take_spare();
  // Queues one frame (waiting while two wait already). The first failure of
  // the writer comes back here, and nothing more is written after it.
  Expected<void, ExportError> push(render::RgbaImage picture, std::vector<float> samples, std::uint64_t index);
  // Writes what waits and stops the thread: the first failure, if any.
  Expected<void, ExportError> finish();
  // The seconds the writer spent writing, for the export's timings.
  double seconds_writing() const;

 private:
  struct Frame {
    render::RgbaImage picture;
    std::vector<float> samples;
    std::uint64_t index = 0;
  };
  void run(std::stop_token stop);

  ExportSink& sink_;
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  std::deque<Frame> waiting_;
  std::vector<render::RgbaImage> spare_;
  std::optional<ExportError> failure_;
  bool writing_ = false;
  bool closing_ = false;
  double seconds_ = 0;
  std::jthread thread_;  // last: it stops and joins before the rest goes
};

}  // namespace velk
