// The program's background tasks: making the window's renderer, and starting
// a game session over it with the session's host objects (the window
// renderer, the audio engine behind the music slot sink, the native host).
#include <SDL.h>

#include <algorithm>
#include <utility>

#include "app.hpp"
#include "app_touch.hpp"
#include "portmenu/port_menu.hpp"
#include "music_slot_sink.hpp"
#include "platform/dialogs.hpp"
#include "platform/host.hpp"
#include "platform/joystick.hpp"
#include "platform/touch.hpp"
#include "session_start.hpp"
#include "start_session.hpp"
#include "start_timeline.hpp"
#include "velk/audio/backend.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

render::WindowTarget native_window_target(WindowSystem& loop) {
  const NativeWindowHandles h = loop.native_handles();
  const WindowSize size = loop.inner_size();
  render::gpu::NativeWindow native;
  native.x11_window = h.x11_window;
  native.wayland_surface = h.wayland_surface;
  return {native, std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
}

namespace {

constexpr const char* START_LOG = "velk::app";

Expected<std::unique_ptr<render::Gfx>, std::string> new_for_window(WindowSystem& loop, bool vsync) {
  const NativeWindowHandles h = loop.native_handles();
  auto instance = h.wayland_display != nullptr ? render::gpu::create_gles_wayland_instance(h.wayland_display)
                                               : render::gpu::create_gles_x11_instance(h.x11_display);
  if (!instance) return fail(instance.error().message);
  start_timeline::mark("gl driver");
  return render::Gfx::create_for_window(std::move(*instance), native_window_target(loop), vsync);
}

// A failed start: logged, and a fresh renderer for the launcher's failure
// page when a vsync value is given.
StartFailed report_start_failure(WindowSystem& loop, const std::string& error, std::optional<bool> vsync) {
  base::log::error(START_LOG, "startup failed: {}", error);
  StartFailed failed{error, nullptr};
  if (vsync) {
    if (auto g = new_for_window(loop, *vsync)) failed.renderer = std::move(*g);
  }
  return failed;
}

class RendererTask final : public AppTask {
 public:
  RendererTask(WindowSystem& loop, bool vsync) : loop_(loop), vsync_(vsync) {}
  std::optional<UserEvent> poll() override {
    auto gfx = new_for_window(loop_, vsync_);
    start_timeline::mark("renderer");
    if (gfx) return UserEvent{RendererReady{std::move(*gfx)}};
    return UserEvent{report_start_failure(loop_, gfx.error(), std::nullopt)};
  }

 private:
  WindowSystem& loop_;
  bool vsync_;
};

// The session's host objects: the audio engine behind the music slot sink
// and the native host with the session's gamepad worker.
SessionHosts assemble_hosts(WindowSystem& loop, const Settings& settings,
                            std::shared_ptr<formats::GameStorage> storage, audio::SoundFontAhead soundfont) {
  SessionHosts hosts;
  start_timeline::mark("pack");
  auto engine = std::make_unique<audio::AudioBackend>(std::move(storage), audio_options_from_settings(settings));
  engine->give_soundfont_check(std::move(soundfont));
  hosts.mixer = engine->mixer();
  auto sink = std::make_unique<MusicSlotSink>(std::move(engine));
  hosts.now_playing = sink->now_playing();
  hosts.audio_sink = std::move(sink);
  hosts.host = setup_session_input(settings, std::make_unique<JoystickWorker>(loop), TouchInput::from_settings(settings));
  start_timeline::mark("hosts");
  return hosts;
}

// The port menu's fonts for the window as it is, baking from the session's
// first frame (the declarative menu draws with fonts of its own).
render::UiFontsAhead start_menu_fonts(WindowSystem& loop, const Settings& settings, const render::Gfx& gfx) {
  if (settings.markup_ui) return {};
  MenuView view;
  view.size = loop.inner_size();
  view.insets = gfx.insets;
  view.scale_factor = loop.scale_factor();
  view.integer_scale = gfx.integer_scale;
  if (touch_controls_shown(settings)) view.touch_layout = settings.touch_layout;
  return render::UiFontsAhead::start([settings, view] { return PortMenu::bake_fonts(settings, view); });
}

}  // namespace

int run_app(std::shared_ptr<FolderSource> source, Settings settings, bool use_launcher) {
  std::string error;
  std::unique_ptr<WindowSystem> loop = make_sdl_window_system(&error);
  if (!loop) base::panic("event loop: " + error);
  start_timeline::mark("video");
  // A direct start's session checks the SoundFont the settings find: that
  // check runs meanwhile, while the window and its renderer are made. It
  // starts once the window system is up: the check loads the synthesizer's
  // library, and the dynamic loader takes one library at a time, so the
  // window system's own loads would wait for it.
  auto soundfont = std::make_shared<audio::SoundFontAhead>();
  if (!use_launcher) *soundfont = audio::SoundFontAhead::start(audio_options_from_settings(settings));
  AppServices services;
  services.renderer_task = [](WindowSystem& l, bool vsync) { return std::make_unique<RendererTask>(l, vsync); };
  services.session_task = [soundfont](WindowSystem& l, Settings s, std::shared_ptr<FolderSource> src,
                                      std::unique_ptr<render::Gfx> gfx) {
    HostAssembly assemble = [&l, src, soundfont](const Settings& st) {
      return assemble_hosts(l, st, src, std::exchange(*soundfont, {}));
    };
    StartFailureReport report = [&l, vsync = s.vsync](const std::string& error) {
      return report_start_failure(l, error, vsync);
    };
    return std::make_unique<StartSessionTask>(std::move(s), std::move(gfx), src, nullptr, std::move(assemble),
                                              std::move(report));
  };
  services.bake_menu_fonts = [](WindowSystem& l, GameSession& s) { return start_menu_fonts(l, s.settings, s.gfx()); };
  services.open_port_menu = [](WindowSystem& l, GameSession& s) -> std::unique_ptr<PortMenuSeam> {
    auto fonts = s.menu_fonts.take(render::UiFontsAhead::Clock::now() + MENU_FONTS_WAIT, s.settings.font);
    auto menu = PortMenu::create(l.scale_factor(), s.settings, menu_touch_layout(s), std::move(s.port_menu_memory),
                                 std::move(fonts));
    if (s.menu_painter) menu->give_painter(std::move(*std::exchange(s.menu_painter, std::nullopt)));
    offer_touch_editor(*menu, s);
    return menu;
  };
  services.message_box = [](const std::string& title, const std::string& text) {
    DesktopDialogs dialogs;
    dialogs.show_error(title, text);
  };
  int status = 0;
  std::optional<App::ToolShot> shot;
  {
    App app(std::move(source), std::move(settings), use_launcher, std::move(services));
    if (!loop->run(app)) base::panic("run");
    status = app.exit_status();
    shot = app.take_tool_shot();
  }
  loop.reset();
  // A tool shot's file was written meanwhile; the program ends once it is whole.
  if (shot) {
    start_timeline::mark("teardown");
    finish_tool_shot(*shot);
  }
  return status;
}

}  // namespace velk
