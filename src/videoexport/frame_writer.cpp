/*
 * Passes frames from the export's producer to a writer thread through a bounded queue, with one
 * mutex and one condition variable serving both directions. push hands frames over, run writes
 * them in order outside the lock, and finish drains the queue before it joins the thread. The
 * first failure is kept and ends the writer.
 */
#include "frame_writer.hpp"

#include <chrono>

#include "videoexport_job.hpp"

namespace velk {

namespace {
// Frames queued at most before the producer waits: one being written and one
// ready, so that neither side idles while the other has work.
constexpr std::size_t MAX_WAITING = 2;
}  // namespace

FrameWriter::FrameWriter(ExportSink& sink)
    : sink_(sink), thread_([this](std::stop_token stop) { run(stop); }) {}

FrameWriter::~FrameWriter() {
  if (thread_.joinable()) (void)finish();
}

render::RgbaImage FrameWriter::take_spare() {
  std::lock_guard lock(mu_);
  if (spare_.empty()) return {};
  render::RgbaImage picture = std::move(spare_.back());
  spare_.pop_back();
  return picture;
}

Expected<void, ExportError> FrameWriter::push(render::RgbaImage picture, std::vector<float> samples,
                                              std::uint64_t index) {
  std::unique_lock lock(mu_);
  // A frame leaves waiting_ before it is written, so three can be held at once: one going into the
  // sink and two queued. A failure also ends the wait, since a stopped writer would free no place.
  changed_.wait(lock, [&] { return failure_ || waiting_.size() < MAX_WAITING; });
  if (failure_) return fail(*failure_);
  waiting_.push_back(Frame{std::move(picture), std::move(samples), index});
  changed_.notify_all();
  return {};
}

Expected<void, ExportError> FrameWriter::finish() {
  {
    std::unique_lock lock(mu_);
    closing_ = true;
    changed_.notify_all();
    // An empty queue is not enough: the last frame has left it while its bytes are still being
    // written, which writing_ shows.
    changed_.wait(lock, [&] { return failure_ || (waiting_.empty() && !writing_); });
  }
  thread_.request_stop();
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The writer's thread, which sets failure_, has been joined by now, so no lock is needed to read
  // it.
  if (failure_) return fail(*failure_);
  return {};
}

double FrameWriter::seconds_writing() const {
  std::lock_guard lock(mu_);
  return seconds_;
}

void FrameWriter::run(std::stop_token stop) {
  std::vector<std::int16_t> scratch;
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, stop, [&] { return !waiting_.empty() || closing_; });
    if (stop.stop_requested() || waiting_.empty()) {
      if (stop.stop_requested() || closing_) return;
      continue;
    }
    Frame frame = std::move(waiting_.front());
    waiting_.pop_front();
    writing_ = true;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    auto written = write_frame_picture(sink_, frame.picture, frame.index);
    if (written) written = write_frame_sound(sink_, frame.samples, scratch);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lock.lock();
    writing_ = false;
    seconds_ += took;
    if (!written && !failure_) failure_ = written.error();
    if (spare_.size() < MAX_WAITING + 1) spare_.push_back(std::move(frame.picture));
    changed_.notify_all();
    if (failure_) return;
  }
}

}  // namespace velk
