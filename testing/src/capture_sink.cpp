/*
 * Runs draw lists through a real frame builder and keeps the batches of the presented frames for
 * tests to inspect. Unless keep_every_frame is set, each submission first drops the frames kept
 * before it.
 */
#include "velk/testing/capture_sink.hpp"

namespace velk::testing {

CaptureSink::CaptureSink() {
  // Set before the first run, because present() writes through this pointer; the sink must
  // therefore stay at one address.
  backend_.sink = this;
  output::DrawList fresh;  // its only content is the white texture's upload
  builder_.run(fresh, &backend_);
}

void CaptureSink::submit(output::DrawList& list) {
  if (!keep_every_frame) presented.clear();
  builder_.run(list, &backend_);
}

std::vector<output::CapturedDraw> CaptureSink::submit_and_take_capture(output::DrawList& list) {
  if (!keep_every_frame) presented.clear();
  builder_.run(list, &backend_);
  return builder_.take_capture();
}

void CaptureSink::Backend::present(const output::FrameBuilder& frame) {
  ++sink->presents;
  sink->presented.push_back(frame.batches());
}

}  // namespace velk::testing
