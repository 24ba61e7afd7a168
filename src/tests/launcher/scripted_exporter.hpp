// An export that plays a script instead of running ffmpeg: it reports each
// progress step (asking for a repaint after each), then either waits for the
// cancel flag or ends with the scripted outcome.
#pragma once

#include <chrono>
#include <thread>
#include <vector>

#include "records/videoexport.hpp"

namespace velk::testing {

struct ScriptedExporter {
  std::vector<ExportProgress> steps;
  std::variant<ExportStatus::Running, ExportStatus::Done, ExportStatus::Failed> outcome = ExportStatus::Done{};
  bool until_cancelled = false;  // then the outcome is a failure with an empty message
  // Set to release the worker after its steps (it waits for it, at most 10 s).
  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(true);

  void operator()(VideoExportJob job) const {
    for (const ExportProgress& p : steps) {
      job.status->set_progress(p);
      if (job.ui) job.ui();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto wait_for = [&](const std::atomic<bool>& flag) {
      while (!flag.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    wait_for(*release);
    if (until_cancelled) {
      wait_for(*job.cancel);
      job.status->finish(ExportStatus::Failed{""});
    } else {
      job.status->finish(outcome);
    }
    if (job.ui) job.ui();
  }
};

}  // namespace velk::testing
