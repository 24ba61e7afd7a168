/*
 * Runs a trial launch of the encoder program, passes export progress on with limited repaints, and
 * collects the error reader's text.
 */
#include "videoexport.hpp"

#include "platform/child_process.hpp"

namespace velk {

bool probe_ffmpeg(std::string_view program) {
  if (program.empty()) return false;
  const std::string argv[] = {std::string(program), "-version"};
  auto child = ChildProcess::spawn(argv, {});
  if (!child) return false;
  auto status = child->wait();
  return status && status->success();
}

void set_export_status(ProgressReporter& reporter, const ExportProgress& progress) {
  if (reporter.status) reporter.status->set_progress(progress);
  const auto now = reporter.now();
  // The progress above is stored even when this returns: 40 ms after a repaint, only the repaint
  // is dropped.
  if (now < reporter.last_repaint || now - reporter.last_repaint < std::chrono::milliseconds(100)) return;
  reporter.last_repaint = now;
  if (reporter.ui) reporter.ui();
}

std::string StderrReader::join() {
  if (thread.joinable()) thread.join();
  return text ? *text : std::string();
}

}  // namespace velk
