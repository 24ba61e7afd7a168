// The renderer as the game core sees it. The core fills one DrawList per frame
// and hands it over here; it never waits for the GPU and never learns what
// stands behind the sink (the window renderer, the headless one of the video
// export, or a test's capturing sink).
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "velk/output/draw_list.hpp"
#include "velk/output/frame_builder.hpp"

namespace velk::output {

class FrameSink {
 public:
  virtual ~FrameSink() = default;

  // Plays the list: takes its commands and texture operations out (both are
  // empty afterwards; the slot table stays), runs each operation at its stamp
  // and draws the frame's quads at its Present. Quads after the last Present
  // wait for the next one. Never fails.
  virtual void submit(DrawList& list) = 0;

  // Starts recording the draw trace. When it is already on, the records
  // gathered so far are kept.
  virtual void enable_capture() = 0;

  // Plays the list like submit, then hands back the trace recorded since the
  // last Present (a Present empties it) and leaves an empty trace running.
  // With the trace off the result is empty and the trace stays off.
  virtual std::vector<CapturedDraw> submit_and_take_capture(DrawList& list) = 0;

  // The user's dialogue font file, or none; the text renderer's font chain is
  // built again on the next text draw.
  virtual void set_dialogue_font(std::optional<std::string> path) = 0;

  // A pointer to the concrete sink (as `Concrete*` in the any), so that its
  // owner can reach it behind the interface; see sink_cast.
  virtual std::any as_any() = 0;
};

// The concrete sink behind the interface, or null when it is another type.
template <class T>
T* sink_cast(FrameSink& sink) {
  std::any a = sink.as_any();
  T** p = std::any_cast<T*>(&a);
  return p ? *p : nullptr;
}

}  // namespace velk::output
