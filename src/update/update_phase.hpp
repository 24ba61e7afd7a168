// The launcher's side of updates: whether the one check of this launcher is
// off, still due or started, with the check's slot and the handles of a
// running self-update. The workers are owned here: dropping the phase asks
// them to stop, which ends a transfer at its next progress step, and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "update/build_settings.hpp"
#include "update/self_update.hpp"
#include "update/update_check.hpp"

namespace velk {

// What the update section reaches outside the launcher; tests replace each.
struct UpdateHooks {
  // Asks the launcher window for a frame; safe from any thread.
  std::function<void()> repaint;
  // The check's inputs (the process's: VELK_UPDATE_JSON, the clock, the service).
  std::function<UpdateCheck()> check = update_check_for_process;
  // The self-update's client, key, starter and temporary folder.
  std::function<UpdateTransport()> transport;
  std::optional<ReleaseKey> key = release_signing_key();
  InstallerStarter start;
  std::filesystem::path temp_dir;
  bool self_update_enabled = velk::self_update_enabled(BUILD_PACKAGE_KIND);
};

struct SelfUpdateHandles {
  std::shared_ptr<UpdateStateSlot> state;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::jthread worker;
};

struct UpdatePhase {
  enum class Stage : std::uint8_t { Off, Pending, Started };
  Stage stage = Stage::Off;
  // Started: the check's slot, the build's switch, a self-update's handles.
  std::shared_ptr<UpdateCheckSlot> slot;
  bool self_update_enabled = false;
  std::unique_ptr<SelfUpdateHandles> job;
  std::jthread check_worker;
};

}  // namespace velk
