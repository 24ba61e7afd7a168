// The session start as the App's background task: the dialogue font is
// searched on a worker thread while the translation pack is mounted for the
// renderer, the host objects are assembled, the game content is loaded into
// a World and the GameSession is built. It ends with one event: the session,
// or the failure's text.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "game_session.hpp"
#include "session_start.hpp"

namespace velk {

namespace audio {
class Mixer;
}

// What the window's host assembly builds for a session: the sound output
// (the engine, wrapped by the music-slot sink when titles are shown), its
// mixer, the now-playing slot and the host services.
struct SessionHosts {
  std::unique_ptr<output::AudioSink> audio_sink;
  std::shared_ptr<audio::Mixer> mixer;
  std::shared_ptr<NowPlayingSlot> now_playing;
  std::unique_ptr<core::GameHost> host;
};
using HostAssembly = std::function<SessionHosts(const Settings&)>;
// A failed start's report: it logs the failure with its whole chain of
// causes and makes a fresh renderer for the window (none when that fails).
using StartFailureReport = std::function<StartFailed(const std::string& error)>;

class StartSessionTask final : public AppTask {
 public:
  StartSessionTask(Settings settings, std::unique_ptr<render::Gfx> gfx, std::shared_ptr<formats::GameStorage> storage,
                   std::shared_ptr<const formats::MountedPack> pack, HostAssembly assemble, StartFailureReport report);
  ~StartSessionTask() override;

  std::optional<UserEvent> poll() override;

 private:
  enum class Step : std::uint8_t { Preload, Mount, Hosts, Loading, FontWait, Done };
  Settings settings_;
  std::unique_ptr<render::Gfx> gfx_;
  std::shared_ptr<formats::GameStorage> storage_;
  std::shared_ptr<const formats::MountedPack> pack_;
  HostAssembly assemble_;
  StartFailureReport report_;
  Step step_ = Step::Preload;
  std::shared_ptr<std::atomic<bool>> font_done_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread preload_;
  std::shared_ptr<const formats::MountedPack> overrides_;
  SessionHosts hosts_;
  std::optional<SessionStart> start_;
  std::optional<StartedSession> started_;
};

}  // namespace velk
