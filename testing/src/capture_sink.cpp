#include "velk/testing/capture_sink.hpp"

namespace velk::testing {

CaptureSink::CaptureSink() {
  backend_.sink = this;
  out::DrawList fresh;  // its only content is the white texture's upload
  builder_.run(fresh, &backend_);
}

void CaptureSink::submit(out::DrawList& list) { builder_.run(list, &backend_); }

std::vector<out::CapturedDraw> CaptureSink::submit_and_take_capture(out::DrawList& list) {
  builder_.run(list, &backend_);
  return builder_.take_capture();
}

void CaptureSink::Backend::present(const out::FrameBuilder& frame) {
  ++sink->presents;
  sink->presented.push_back(frame.batches());
}

}  // namespace velk::testing
