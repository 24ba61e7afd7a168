// The program's background tasks: making the window's renderer, and starting
// a game session over it with the session's host objects (the window
// renderer, the audio engine behind the music slot sink, the native host).
#include <SDL.h>

#include "app.hpp"
#include "music_slot_sink.hpp"
#include "platform/dialogs.hpp"
#include "platform/host.hpp"
#include "platform/joystick.hpp"
#include "session_start.hpp"
#include "velk/audio/backend.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/gfx.hpp"

namespace velk {
namespace {

constexpr const char* LOG = "velk::app";

// Builds the graphics instance from the X11 display first, then hands it over to the renderer
// together with the window and its current inner size. A failure at either step comes back as
// text.
Expected<std::unique_ptr<render::Gfx>, std::string> new_for_window(WindowSystem& loop, bool vsync) {
  const NativeWindowHandles h = loop.native_handles();
  auto instance = render::gpu::create_gles_x11_instance(h.x11_display);
  if (!instance) return fail(instance.error().message);
  const WindowSize size = loop.inner_size();
  return render::Gfx::create_for_window(std::move(*instance), {h.x11_window, size.width, size.height}, vsync);
}

// A failed start: logged, and a fresh renderer for the launcher's failure
// page when a vsync value is given.
StartFailed report_start_failure(WindowSystem& loop, const std::string& error, std::optional<bool> vsync) {
  base::log::error(LOG, "startup failed: {}", error);
  StartFailed failed{error, nullptr};
  if (vsync) {
    // If this renderer cannot be made either, the field stays null and the report still carries
    // the original error.
    if (auto g = new_for_window(loop, *vsync)) failed.renderer = std::move(*g);
  }
  return failed;
}

// Does its work in a single poll, which returns an event whether it succeeds or fails. The failure
// report gets no vsync value, so it does not repeat the renderer creation that has just failed.
class RendererTask final : public AppTask {
 public:
  RendererTask(WindowSystem& loop, bool vsync) : loop_(loop), vsync_(vsync) {}
  std::optional<UserEvent> poll() override {
    auto gfx = new_for_window(loop_, vsync_);
    if (gfx) return UserEvent{RendererReady{std::move(*gfx)}};
    return UserEvent{report_start_failure(loop_, gfx.error(), std::nullopt)};
  }

 private:
  WindowSystem& loop_;
  bool vsync_;
};

// The constructor assembles the host objects and passes them to a SessionStart; each poll then
// advances that start until it yields a world or an error. The loop is held by reference and must
// outlive the task.
class SessionTask final : public AppTask {
 public:
  SessionTask(WindowSystem& loop, Settings settings, std::shared_ptr<FolderSource> source,
              std::unique_ptr<render::Gfx> gfx)
      : loop_(loop), settings_(settings), vsync_(settings.vsync) {
    auto joystick = std::make_unique<JoystickWorker>(loop);
    auto host = setup_session_input(settings, std::move(joystick), nullptr);
    auto engine = std::make_unique<audio::AudioBackend>(source, audio_options_from_settings(settings));
    // The mixer and the now-playing slot are shared pointers taken before their owners are moved
    // away: the engine goes into the sink, the sink into the parts. poll() later puts both into
    // the finished session.
    mixer_ = engine->mixer();
    auto sink = std::make_unique<MusicSlotSink>(std::move(engine));
    now_playing_ = sink->now_playing();
    SessionParts parts;
    parts.frame_sink = std::move(gfx);
    parts.audio_sink = std::move(sink);
    parts.host = std::move(host);
    parts.storage = source;
    parts.now_playing_slot = settings.now_playing;
    // The settings are moved last, after the lines above have read them. settings_ keeps its own
    // copy for the GameSession.
    start_.emplace(std::move(settings), std::move(parts));
  }

  std::optional<UserEvent> poll() override {
    auto r = start_->poll();
    if (!r) return std::nullopt;
    // The window's renderer went into the SessionStart with the other parts, so the report makes a
    // new one, using the vsync value saved at construction.
    if (!*r) return UserEvent{report_start_failure(loop_, r->error(), vsync_)};
    // The clock is read once loading has ended, so the time spent loading lies before the
    // session's starting point.
    auto session = std::make_unique<GameSession>(std::move((*r)->world), settings_, PaceClock::now());
    session->music_titles = std::move((*r)->music_titles);
    session->now_playing = now_playing_;
    session->mixer = mixer_;
    return UserEvent{SessionReady{std::move(session)}};
  }

 private:
  WindowSystem& loop_;
  Settings settings_;
  bool vsync_;
  std::shared_ptr<audio::Mixer> mixer_;
  std::shared_ptr<NowPlayingSlot> now_playing_;
  std::optional<SessionStart> start_;
};

}  // namespace

int run_app(std::shared_ptr<FolderSource> source, Settings settings, bool use_launcher) {
  std::string error;
  std::unique_ptr<WindowSystem> loop = make_sdl_window_system(&error);
  if (!loop) base::panic("event loop: " + error);
  AppServices services;
  services.renderer_task = [](WindowSystem& l, bool vsync) { return std::make_unique<RendererTask>(l, vsync); };
  services.session_task = [](WindowSystem& l, Settings s, std::shared_ptr<FolderSource> src,
                             std::unique_ptr<render::Gfx> gfx) {
    return std::make_unique<SessionTask>(l, std::move(s), std::move(src), std::move(gfx));
  };
  services.message_box = [](const std::string& title, const std::string& text) {
    DesktopDialogs dialogs;
    dialogs.show_error(title, text);
  };
  // The status lives outside the block because the App is destroyed at its end, ahead of
  // loop.reset(). Tasks keep plain references to the window system, so it has to go last.
  int status = 0;
  {
    App app(std::move(source), std::move(settings), use_launcher, std::move(services));
    if (!loop->run(app)) base::panic("run");
    status = app.exit_status();
  }
  loop.reset();
  return status;
}

}  // namespace velk
