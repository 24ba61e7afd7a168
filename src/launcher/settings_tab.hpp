// The launcher's Settings tab: one long page with the crash report, the
// eleven setting groups (Saves after the game-data group), the More section
// with the developer toggle and the reset, and the line that asks to fix
// invalid values. Every edit changes the launcher's rows at once; the tab
// writes no file.
#pragma once

#include "launcher/crash_report.hpp"
#include "launcher/launcher.hpp"

namespace velk {

class SettingsTab final : public LauncherTab {
 public:
  SettingsTab() = default;
  explicit SettingsTab(CrashReportServices services) : services_(std::move(services)) {}

  void forget() override {}
  LauncherAction draw(Launcher& launcher, LauncherFrame& frame, render::PointRect page) override;

 private:
  CrashReportServices services_;
};

}  // namespace velk
