/*
 * Runs the program's window loop as a state machine: mode_ holds one of starting, launcher, start
 * error, game or menu, and every window event goes to the handler of the mode that is current.
 * Slow work runs as a task in pending_; poll_tasks hands its result to user_event, which picks the
 * next mode. One renderer is moved along this path, from the launcher view into the session and,
 * after a failure, back to the error screen. While a game runs, game_frame asks the session's
 * pacer whether to wait, re-present or run logic, and about_to_wait turns the answer into a sleep.
 * Because handlers can replace mode_, pointers into it must be fetched again after such a call.
 */
#include "app.hpp"

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/crashlog.hpp"
#include "app_port_hud.hpp"
#include "app_touch.hpp"
#include "i18n/i18n.hpp"
#include "launcher/start_path.hpp"
#include "launcher/view.hpp"
#include "markupui/timings.hpp"
#include "platform/hitbox.hpp"
#include "platform/host.hpp"
#include "platform/icon.hpp"
#include "platform/joystick.hpp"
#include "platform/root.hpp"
#include "platform/transition.hpp"
#include "portmenu/menu_keys.hpp"
#include "settings/portcfg.hpp"
#include "screenshot.hpp"
#include "start_timeline.hpp"
#include "startup.hpp"
#include "records/stats.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"

namespace velk {
namespace {

constexpr const char* LOG = "velk::app";
constexpr const char* ICON_LOG = "velk::icon";
constexpr auto MENU_PAD_WAKE = std::chrono::milliseconds(50);
constexpr auto AUTO_START_DELAY = std::chrono::milliseconds(500);
// An idle game, for example a paused one, redraws five times a second, so a HUD text that changes
// with time still appears without any input.
constexpr auto IDLE_REDRAW = std::chrono::milliseconds(200);
// game_frame takes this off the pacer's due instant, so a wait for t = 10 ms wakes at 8.5 ms. The
// pacer is then asked again and may answer with another short wait.
constexpr auto WAKE_MARGIN = std::chrono::microseconds(1500);
constexpr auto NOTICE_TIME = std::chrono::seconds(5);
constexpr auto CAPTION_TIME = std::chrono::milliseconds(1500);

// Indexed by the transport's rate_index, so the order has to follow TRANSPORT_RATES.
// follow_transport and replay_transport_key keep the index within 0 to 6, which is exactly this
// table's range.
constexpr std::array<const char*, 7> RATE_TEXTS{"¼×", "½×", "¾×", "1×", "2×", "4×", "8×"};

// True for a replay the player watches. A demo also fails this test when it carries the replay
// flag, so the transport keys and the replay speed do not touch it.
bool replay_playing(const core::World& w) {
  const std::uint32_t f = w.state.globals.flags;
  return (f & core::FLAG_REPLAY) != 0 && w.state.globals.replay.has_value() && (f & core::FLAG_DEMO) == 0;
}

// Scales a margin setting to whole pixels: a margin of 11 at scale 1.5 is 16.5, which std::round
// takes away from zero to 17.
std::uint32_t margin_pixels(double scale_factor, std::uint32_t margin) {
  const double m = std::round(scale_factor * static_cast<double>(margin));
  // Written as a negated comparison so that NaN lands here too, along with zero and negative
  // results.
  if (!(m > 0)) return 0;
  // Converting a double that does not fit into a 32-bit integer is undefined, so large values stop
  // at the maximum before the cast.
  return m >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m);
}

// Runs when a session starts and again on every menu frame, which is how a picture row changed in
// the menu shows at once. Brightness is limited for the renderer alone: a setting of 3.0 draws as
// 2.0 and the setting itself keeps 3.0.
void copy_picture_settings(render::Gfx& gfx, const Settings& s) {
  gfx.brightness = std::clamp(s.brightness, 0.5f, 2.0f);
  gfx.color_filter = s.color_filter;
  gfx.scale_filter = s.scale_filter;
  gfx.integer_scale = s.integer_scale;
  gfx.render_scale_auto = s.render_scale.automatic ? 1 : 0;
  gfx.render_scale = s.render_scale.factor;
}

void log_wayland_icon(const WaylandIconOutcome& icon) {
  switch (icon.kind) {
    case WaylandIconOutcome::Kind::Set:
      base::log::info(ICON_LOG, "window icon: set through xdg-toplevel-icon-v1");
      break;
    case WaylandIconOutcome::Kind::NotOffered:
      base::log::info(ICON_LOG, "window icon: no xdg-toplevel-icon-v1, the compositor takes it from velk.desktop");
      break;
    case WaylandIconOutcome::Kind::Error:
      base::log::warn(ICON_LOG, "window icon: {}", icon.error);
      break;
  }
}

// The screenshot setting's size: the 640×480 game picture, or the window's
// inner size at the moment of the request.
render::PendingSnapshot take_snapshot(WindowSystem& loop, GameSession& session) {
  if (session.settings.screenshot_size == 1) {
    const WindowSize size = loop.inner_size();
    return session.gfx().take_snapshot(std::pair{size.width, size.height});
  }
  return session.gfx().take_snapshot(std::nullopt);
}

// Adapts the free function to the sink interface. The velk:: qualifier is needed: a plain
// push_notice would find this member first and call itself without end.
struct QueueNotices final : NoticeSink {
  void push_notice(std::string_view title, std::string_view body) override { velk::push_notice(title, body); }
};

}  // namespace

// fullscreen_ reads settings_ and not the parameter, which has been moved from by then. This
// depends on settings_ being declared before fullscreen_ in the class, as members are initialised
// in declaration order.
App::App(std::shared_ptr<FolderSource> source, Settings settings, bool use_launcher, AppServices services)
    : settings_(std::move(settings)),
      source_(std::move(source)),
      use_launcher_(use_launcher),
      services_(std::move(services)),
      mode_(StartingMode{}),
      fullscreen_(settings_.fullscreen) {}

App::~App() {
  // The mode goes first: the renderer's surface belongs to the window.
  mode_ = StartingMode{};
  // An unfinished session task was given the renderer by switch_mode, so it is dropped here as
  // well and not left to the order of the members.
  pending_.reset();
}

// Finds the session whether it is being played or sits under the port menu. Null in the launcher,
// on the error screen and while starting, so each caller has to check.
GameSession* App::shown_session() {
  if (auto* g = std::get_if<GameMode>(&mode_)) return g->session.get();
  if (auto* m = std::get_if<MenuMode>(&mode_)) return m->session.get();
  return nullptr;
}

// ---------------------------------------------------------------- tasks

void App::poll_tasks(WindowSystem& loop) {
  // The task leaves pending_ before it is polled, because handling its event can start the next
  // task. On a direct start the finished renderer leads through user_event to switch_mode, which
  // fills pending_ and calls poll_tasks again.
  std::unique_ptr<AppTask> task = std::move(pending_);
  if (!task) return;
  std::optional<UserEvent> event = task->poll();
  if (!event) {
    // An unfinished task goes back only if nothing newer took its place, and the loop keeps
    // turning so that about_to_wait polls it again.
    if (!pending_) pending_ = std::move(task);
    loop.set_control_flow(ControlFlow::Poll);
    return;
  }
  // Set before the event is handled: a task started by the handler switches the loop to Poll, and
  // setting Wait afterwards would undo that.
  loop.set_control_flow(ControlFlow::Wait);
  user_event(loop, std::move(*event));
}

void App::set_insets(WindowSystem& loop, render::Gfx& gfx, const Settings& settings) {
  const std::uint32_t m = margin_pixels(loop.scale_factor(), settings.screen_margin);
  gfx.insets = {m, m, m, m};
}

// Takes the result of a start task, or the failure end_failed_session passes in, and chooses the
// mode that follows. The three alternatives are tested in turn, so what reaches the end is a
// StartFailed.
void App::user_event(WindowSystem& loop, UserEvent event) {
  // Tells what happened to the window while the task ran: 0 nothing, 1 still suspended, 2
  // suspended and resumed. With a task started at count 0, one suspend and resume leaves the count
  // at 1, so the numbers differ and the renderer needs a new surface. In state 1 it only gives up
  // the old one, and resumed attaches the next.
  const int surface_state = suspended_ ? 1 : (renderer_generation_ != suspend_count_ ? 2 : 0);
  auto fix_surface = [&](render::Gfx& gfx) {
    if (surface_state == 1) {
      gfx.release_surface();
    } else if (surface_state == 2) {
      base::log::info(LOG, "lifecycle: the window changed during start-up; new surface");
      gfx.release_surface();
      if (!loop.has_window()) base::panic("window");
      if (auto r = gfx.attach_window(native_window_target(loop)); !r) base::log::error(LOG, "surface: {}", r.error());
    }
  };

  if (auto* ready = std::get_if<RendererReady>(&event)) {
    fix_surface(*ready->gfx);
    if (!loop.has_window()) base::panic("window");
    probe_display_rate(loop);
    set_insets(loop, *ready->gfx, settings_);
    if (!use_launcher_) {
      if (!source_) base::panic("direct start has a source");
      // A direct start shows the launcher's start screen while the game loads,
      // except in a tool run.
      if (!is_tool_run(settings_)) {
        // The view holds the renderer just for these frames. take_gfx has to hand it back before
        // switch_mode, which passes the same renderer on to the session.
        LauncherView starting(std::move(ready->gfx), StartState::Loading, {}, settings_);
        if (!suspended_) {
          // A text's glyphs (the title's kana, the "·" of the version line)
          // are baked for the frame after the one that first lays it out:
          // the screen is laid out until its fonts hold them, then drawn.
          for (int i = 0; i < 3; ++i) {
            starting.frame(loop, false);
            if (!starting.fonts_pending()) break;
          }
          starting.frame(loop);
        }
        ready->gfx = starting.take_gfx();
        start_timeline::mark("start screen");
      }
      switch_mode(loop, std::move(ready->gfx), settings_);
    } else {
      const StartState entry = auto_start_state(settings_);
      mode_ = LauncherMode{enter_launcher(std::move(ready->gfx), entry, {}, settings_, loop)};
      std::get<LauncherMode>(mode_).view->set_fullscreen_row(fullscreen_);
      loop.request_redraw();
    }
    return;
  }

  if (auto* ready = std::get_if<SessionReady>(&event)) {
    GameSession& session = *ready->session;
    render::Gfx& gfx = session.gfx();
    fix_surface(gfx);
    core::World& w = *session.world;
    start_timeline::mark("session");
    // 0 stands for fullscreen and 1 for a window. logic_frame reads the value back when the game
    // resets to its title, so it must match the window from the start.
    w.state.globals.config.window_mode = fullscreen_ ? 0 : 1;
    session.pacer.restart(PaceClock::now());
    set_insets(loop, gfx, settings_);
    copy_picture_settings(gfx, session.settings);
    gfx.set_hitbox_pass(session.settings.hitboxes);
    if (touch_controls_shown(session.settings)) {
      // The overlay slots have fixed uses throughout this code: 0 the touch controls, 1 the port
      // HUD, 2 the hitbox view. Slot 0 can be empty while a gamepad is in use, its pass then being
      // kept in stashed_touch_overlay.
      gfx.overlays[0] = std::make_unique<TouchOverlayPass>(settings_ui_language(session.settings), session.settings.font);
    }
    gfx.overlays[1] = port_hud_pass_for(session.settings);
    // A session that finishes loading in the background stays stopped and asks for no redraw;
    // resumed starts its pacer.
    if (suspended_) {
      session.pacer.stop();
    } else {
      loop.request_redraw();
    }
    // The mode is set before the calls below, since they reach the session through
    // shown_session(), which is null until now. The references taken above stay valid: moving the
    // unique_ptr does not move the session.
    mode_ = GameMode{std::move(ready->session)};
    probe_display_rate(loop);
    replay_paused_ = shown_session()->pacer.paused;
    apply_audio_rule();
    return;
  }

  auto& failed = std::get<StartFailed>(event);
  if (failed.renderer) fix_surface(*failed.renderer);
  // A tool run gets an exit status in place of a screen or a message box, so it never stops to
  // wait for a person.
  if (is_tool_run(settings_)) {
    // Already logged by the start; a tool run ends here.
    exit_status_ = START_FAILED_STATUS;
    loop.exit();
    return;
  }
  write_crash_log("start-up failure", failed.message, std::nullopt);
  // With a renderer left, the failure is shown in the window and the player can go on to the
  // launcher. Without one nothing can be drawn, so a message box and the exit status are all that
  // remain.
  if (failed.renderer) {
    if (!loop.has_window()) base::panic("window");
    set_insets(loop, *failed.renderer, settings_);
    mode_ = StartErrorMode{enter_launcher(std::move(failed.renderer), StartState::Failed, failed.message, settings_, loop)};
    std::get<StartErrorMode>(mode_).view->set_fullscreen_row(fullscreen_);
    loop.request_redraw();
    return;
  }
  if (services_.message_box) services_.message_box("velk", "The game could not start:\n" + failed.message);
  exit_status_ = START_FAILED_STATUS;
  loop.exit();
}

// Called from about_to_wait and not where the failure is found, because logic_frame and game_frame
// still hold references into the session this destroys.
void App::end_failed_session(WindowSystem& loop) {
  // The text is moved out and the optional cleared first, so the next turn of the loop does not
  // end the session a second time.
  std::string message = std::move(*session_failure_);
  session_failure_.reset();
  auto* g = std::get_if<GameMode>(&mode_);
  if (!g) return;
  // The window's renderer outlives the session: the failure screen draws with it.
  std::unique_ptr<render::Gfx> gfx;
  core::World& w = *g->session->world;
  if (w.frame_sink) {
    std::any a = w.frame_sink->as_any();
    // The World owns the renderer as its frame sink, so ownership has to be released there before
    // gfx takes it; otherwise both would delete it. If the sink is no Gfx, gfx stays null and the
    // failure is handled as one without a renderer.
    if (auto** p = std::any_cast<render::Gfx*>(&a); p && *p) {
      (void)w.frame_sink.release();
      gfx.reset(*p);
    }
  }
  // Destroys the session and its World while the rescued renderer lives on in gfx.
  mode_ = StartingMode{};
  if (!use_launcher_ && !is_tool_run(settings_)) {
    write_crash_log("start-up failure", message, std::nullopt);
    std::fprintf(stderr, "velk: %s\n", message.c_str());
    if (services_.message_box) services_.message_box("velk", "The game could not go on:\n" + message);
    exit_status_ = START_FAILED_STATUS;
    loop.exit();
    return;
  }
  user_event(loop, StartFailed{std::move(message), std::move(gfx)});
}

// Starts the game from the launcher or from the error screen, and does nothing in any other mode.
// The launcher's rows are saved, turned into fresh settings and compared with the old ones before
// the renderer moves on to the session.
void App::play(WindowSystem& loop) {
  LauncherView* view = nullptr;
  if (auto* l = std::get_if<LauncherMode>(&mode_)) view = l->view.get();
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) view = e->view.get();
  if (!view) return;
  Launcher& launcher = view->launcher();
  const std::optional<std::filesystem::path>& config = launcher.rows.paths.config_dir;
  if (launcher.last_error_text && config) {
    std::error_code ec;
    // The error_code overload does not throw when the file cannot be removed, so a leftover
    // last_error.txt does not stop the start.
    std::filesystem::remove(*config / "last_error.txt", ec);
  }
  // Only the rows the launcher changed go into port.cfg.
  QueueNotices notices;
  persist_settings(launcher.rows, notices);
  // Kept apart from settings_ until the comparisons below are done, as they need the old vsync and
  // scale to see what changed.
  Settings next = Settings::rebuild(launcher.rows);
  loop.set_control_flow(ControlFlow::Wait);
  if (next.vsync != settings_.vsync) view->gfx().set_vsync(next.vsync);
  // The window is resized only for a changed scale and only when the game will not be fullscreen.
  // A scale of 3 asks for 1920×1440, and a scale of 9 counts as 4.
  if (next.scale != settings_.scale && !next.fullscreen) {
    if (!loop.has_window()) base::panic("window");
    const std::uint32_t s = std::clamp<std::uint32_t>(next.scale, 1, 4);
    loop.request_inner_size(640 * s, 480 * s);
  }
  // A game folder edited in the launcher (after a failed direct start, say)
  // is the folder that starts; otherwise the App's own source, else the
  // settings' folder.
  const SettingsRow* dir = launcher.rows.row("game_dir");
  if (dir && dir->edited && !dir->value.text.empty()) {
    source_ = std::make_shared<FolderSource>(dir->value.text);
  } else if (!source_ && next.game_dir) {
    source_ = std::make_shared<FolderSource>(*next.game_dir);
  } else if (!source_ && settings_.game_dir) {
    source_ = std::make_shared<FolderSource>(*settings_.game_dir);
  }
  if (!source_) base::panic("Play needs a game folder");
  settings_ = next;
  view->set_state(StartState::Loading);
  // The launcher's last frame shows the loading state while the session starts.
  if (!suspended_) view->frame(loop);
  // take_gfx runs before switch_mode is entered, which matters because switch_mode replaces mode_
  // and so destroys the view. view dangles after this call.
  switch_mode(loop, view->take_gfx(), std::move(next));
}

// Leaves whatever mode is current and starts the session task with the renderer and settings moved
// into it. The launcher's pending automatic start is cleared too, so an old deadline cannot fire
// later.
void App::switch_mode(WindowSystem& loop, std::unique_ptr<render::Gfx> gfx, Settings settings) {
  if (!loop.has_window()) base::panic("window");
  set_insets(loop, *gfx, settings);
  mode_ = StartingMode{};
  auto_start_at_.reset();
  loop.set_control_flow(ControlFlow::Wait);
  const bool vsync = settings.vsync;
  (void)vsync;
  pending_ = services_.session_task(loop, std::move(settings), source_, std::move(gfx));
  // Recorded before the first poll: a task that finishes at once reaches user_event inside
  // poll_tasks, which compares this number to learn whether the window changed.
  renderer_generation_ = suspend_count_;
  poll_tasks(loop);
}

// ---------------------------------------------------------------- lifecycle

void App::resumed(WindowSystem& loop) {
  // The first call creates the window and starts the renderer task. Later calls only bring back
  // what suspended took away, and one without a suspend before it is ignored.
  if (!window_made_) {
    window_made_ = true;
    WindowOptions options;
    options.title = "velk";
    const std::uint32_t scale = std::clamp<std::uint32_t>(settings_.scale, 1, 4);
    options.size = {640 * scale, 480 * scale};
    options.fullscreen = fullscreen_;
    if (!loop.create_window(options)) base::panic("window");
    const std::vector<IconImage> icons = icon_images(builtin_icon());
    if (!icons.empty()) loop.set_icon(icons.back().size, icons.back().size, icons.back().rgba);
    // The window library gives a Wayland window no icon: the compositor's
    // toplevel-icon manager takes every image, where it offers one.
    if (loop.native_handles().wayland_display != nullptr) log_wayland_icon(loop.set_wayland_icon(icons));
    start_timeline::mark("window");
    renderer_generation_ = suspend_count_;
    pending_ = services_.renderer_task(loop, settings_.vsync);
    poll_tasks(loop);
    return;
  }
  if (!suspended_) return;
  suspended_ = false;
  update_safe_area(loop, true);
  base::log::info(LOG, "lifecycle: resumed");
  // Stays null while a task still holds the renderer. user_event then notices the changed suspend
  // count and makes the surface when that task ends.
  render::Gfx* gfx = nullptr;
  if (auto* l = std::get_if<LauncherMode>(&mode_)) gfx = &l->view->gfx();
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) gfx = &e->view->gfx();
  if (GameSession* s = shown_session()) gfx = &s->gfx();
  if (gfx) {
    if (auto r = gfx->attach_window(native_window_target(loop)); !r) base::log::error(LOG, "surface: {}", r.error());
  }
  if (auto* g = std::get_if<GameMode>(&mode_)) {
    g->session->redraw_needed = true;
    // Play does not go on by itself after a return to the program: a game scene comes back under
    // the port menu, with its pacer still stopped. Other scenes, such as the title, simply
    // continue.
    if (g->session->world->state.globals.current_scene == core::SCENE_GAME) {
      open_port_menu(loop);
    } else {
      g->session->pacer.resume(PaceClock::now());
    }
  }
  // Fetched again because open_port_menu may have turned the game mode into the menu mode, which
  // leaves the earlier pointer stale.
  auto* g = std::get_if<GameMode>(&mode_);
  replay_paused_ = g ? g->session->pacer.paused : false;
  apply_audio_rule();
  loop.request_redraw();
}

// Gives up the surface in whichever mode holds a renderer, and saves the menu's settings and the
// score now, since some platforms end a suspended program without a further event.
void App::suspended(WindowSystem&) {
  base::log::info(LOG, "lifecycle: suspended");
  suspended_ = true;
  // Counted and not just flagged, so a start task running meanwhile can tell that a suspend and a
  // resume both passed while it worked.
  ++suspend_count_;
  if (auto* l = std::get_if<LauncherMode>(&mode_)) l->view->gfx().release_surface();
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) e->view->gfx().release_surface();
  if (auto* m = std::get_if<MenuMode>(&mode_)) m->menu->persist_settings();
  if (GameSession* s = shown_session()) {
    s->pacer.stop();
    s->gfx().release_surface();
    const auto bytes = core::save_score_from_clone(*s->world);
    base::log::info(LOG, "suspend: score.dat saved from a World clone ({} bytes)", bytes.size());
  }
  auto* g = std::get_if<GameMode>(&mode_);
  replay_paused_ = g ? g->session->pacer.paused : false;
  apply_audio_rule();
}

// Works out the sound state afresh from suspended_, the mode, replay_paused_ and focused_, so it
// has to be called after any of them changes. Muting and holding are separate: an unfocused menu
// with mute_unfocused set is muted and also held at 1.
void App::apply_audio_rule() {
  GameSession* s = shown_session();
  if (!s || !s->world->audio_sink) return;
  // The strongest reason wins: a suspended program under the port menu gives 2, not 1, and a game
  // running normally gives 0.
  const std::uint8_t hold = suspended_ ? 2 : (std::holds_alternative<MenuMode>(mode_) || replay_paused_) ? 1 : 0;
  s->world->audio_sink->set_muted(!focused_ && s->settings.mute_unfocused);
  s->world->audio_sink->set_hold(hold);
}

// ---------------------------------------------------------------- idle

void App::about_to_wait(WindowSystem& loop) {
  // Decides how long the loop sleeps. A failed session is ended first, as that can change the
  // mode; after that a running task takes the whole turn and the timers below wait for it.
  if (session_failure_) end_failed_session(loop);
  if (pending_) {
    poll_tasks(loop);
    return;
  }
  const auto now = loop.now();
  std::optional<PaceClock::time_point> deadline;
  bool autostart = false;
  if (std::holds_alternative<StartingMode>(mode_)) return;
  if (auto* g = std::get_if<GameMode>(&mode_)) {
    // An empty wake time means sleep until an event. One that has come is cleared before the
    // redraw is requested, so it causes a single redraw, and game_frame then sets the next.
    auto& w = g->session->wake_at;
    if (!w) {
      loop.set_control_flow(ControlFlow::Wait);
    } else if (*w <= now) {
      w.reset();
      loop.request_redraw();
      loop.set_control_flow(ControlFlow::Wait);
    } else {
      loop.set_control_flow(ControlFlow::WaitUntil, *w);
    }
    return;
  }
  if (auto* l = std::get_if<LauncherMode>(&mode_)) {
    autostart = l->view->state() == StartState::AutoStart;
    deadline = l->view->repaint_at();
  } else if (auto* e = std::get_if<StartErrorMode>(&mode_)) {
    deadline = e->view->repaint_at();
  } else if (auto* m = std::get_if<MenuMode>(&mode_)) {
    deadline = m->menu->repaint_at();
    NativeHost* host = m->session->native_host();
    auto* pad = host ? dynamic_cast<JoystickWorker*>(host->gamepad.get()) : nullptr;
    // The pad is drained here because game_frame, which does it during play, does not run under
    // the menu.
    if (pad) pad->drain();
    if (pad && pad->connected()) {
      // take_menu_pressed comes first in the test, so a press made while the editor is open is
      // used up and does not close the menu later. After the resume, m no longer points to a live
      // mode, hence the return.
      if (pad->take_menu_pressed() && !m->menu->editor_open()) {
        resume_from_port_menu(loop);
        return;
      }
      bool pushed = false;
      for (std::uint8_t code : pad->take_pressed()) {
        transition::note_input();
        const portmenu::MenuKeyEffect effect =
            portmenu::menu_button_effect(code, false, m->menu->editor_open(), false);
        if (effect.kind == portmenu::MenuKeyEffect::Kind::Queue) {
          m->menu->push_nav(static_cast<std::uint8_t>(effect.key));
          pushed = true;
        }
      }
      if (pushed) loop.request_redraw();
      // The pad's buttons reach the menu within 50 ms.
      const auto t = deadline ? std::min(now + MENU_PAD_WAKE, *deadline) : now + MENU_PAD_WAKE;
      // t is the nearer of the menu's own repaint and 50 ms from now: a repaint due in 20 ms waits
      // 20, one due in 300 ms waits 50. The clock is read again because draining the pad took
      // time.
      if (t > loop.now()) {
        loop.set_control_flow(ControlFlow::WaitUntil, t);
        return;
      }
    }
  }
  // Both conditions are needed. Cancelling sets the view's state to Home but leaves auto_start_at_
  // filled, and the state test is what keeps that old time from starting the game.
  if (auto_start_at_ && autostart) {
    if (*auto_start_at_ <= now) {
      apply_ui_action(loop, UiAction{UiAction::Play});
    } else {
      loop.set_control_flow(ControlFlow::WaitUntil, *auto_start_at_);
    }
    return;
  }
  if (!deadline) {
    loop.set_control_flow(ControlFlow::Wait);
  } else if (*deadline <= now) {
    loop.request_redraw();
    loop.set_control_flow(ControlFlow::Wait);
  } else {
    loop.set_control_flow(ControlFlow::WaitUntil, *deadline);
  }
}

// ---------------------------------------------------------------- window events

void App::probe_display_rate(WindowSystem& loop) {
  // Called after moves, resizes and scale changes, as each can put the window on a display with
  // another rate.
  if (!loop.has_window()) return;
  const std::optional<double> hz = loop.refresh_rate();
  // display_hz_ is an optional inside an optional: the outer one is empty before the first probe,
  // the inner one when the rate is unknown. A change is thus logged once, and repeated probes at
  // the same rate stay quiet.
  if (!display_hz_ || *display_hz_ != hz) {
    if (hz) {
      base::log::info(LOG, "display: {:.2f} Hz", *hz);
    } else if (!display_hz_ || display_hz_->has_value()) {
      base::log::info(LOG, "display: refresh rate unknown");
    }
  }
  display_hz_ = hz;
  if (GameSession* s = shown_session()) {
    // The pacer is told even when the rate is unchanged, because a new session has not heard it
    // yet. A present_hz setting takes the place of the measured rate.
    s->pacer.set_display_hz(s->settings.present_hz ? std::optional<double>(*s->settings.present_hz) : hz);
  }
}

// Brings the renderer's insets in line with the window's scale and the margin setting. It runs on
// every redraw, so without force it looks at most once a second; events that change the window
// force it.
void App::update_safe_area(WindowSystem& loop, bool force) {
  const auto now = loop.now();
  if (!loop.has_window()) return;
  if (!force && safe_area_checked_at_ && now < *safe_area_checked_at_ + std::chrono::seconds(1)) return;
  safe_area_checked_at_ = now;
  // Uses settings_ and not the session's copy. menu_frame writes changed rows to both, so a margin
  // set in the menu arrives here with the next check.
  const std::uint32_t m = margin_pixels(loop.scale_factor(), settings_.screen_margin);
  render::Gfx* gfx = nullptr;
  if (auto* l = std::get_if<LauncherMode>(&mode_)) gfx = &l->view->gfx();
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) gfx = &e->view->gfx();
  if (GameSession* s = shown_session()) gfx = &s->gfx();
  if (!gfx) return;
  const std::array<std::uint32_t, 4> insets{m, m, m, m};
  // Equal insets must end here: the redraw requested below leads back to this method, and without
  // the test a running window would keep asking for redraws.
  if (gfx->insets == insets) return;
  base::log::info(LOG, "safe area SafeArea {{ left: {0}, top: {0}, right: {0}, bottom: {0} }}", m);
  gfx->insets = insets;
  loop.request_redraw();
}

// In the launcher and on the error screen only the displayed row follows, and the method returns
// before settings_ or the settings file is touched. In the other modes the change is stored and
// written at once.
void App::set_fullscreen(WindowSystem& loop, bool on) {
  fullscreen_ = on;
  loop.set_fullscreen(on);
  if (auto* l = std::get_if<LauncherMode>(&mode_)) {
    l->view->set_fullscreen_row(on);
    loop.request_redraw();
    return;
  }
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) {
    e->view->set_fullscreen_row(on);
    loop.request_redraw();
    return;
  }
  settings_.fullscreen = on;
  QueueNotices notices;
  save_setting(settings_.paths, {SettingChange{"fullscreen", std::string(on ? "on" : "off")}}, notices);
  // Keeps the game's own window mode in step, so a later reset to the title does not switch the
  // window back.
  if (GameSession* s = shown_session()) s->world->state.globals.config.window_mode = on ? 0 : 1;
}

// First handles what holds in every mode: modifiers, the fullscreen key, insets, display rate and
// focus. Then exactly one mode's branch takes the event, and each branch returns before the next
// is tried.
void App::window_event(WindowSystem& loop, const WindowEvent& event) {
  if (std::holds_alternative<KeyEvent>(event) || std::holds_alternative<MouseButton>(event) ||
      std::holds_alternative<TouchEvent>(event) || std::holds_alternative<MouseWheel>(event) ||
      std::holds_alternative<TextInput>(event)) {
    transition::note_input();
  }
  if (auto* m = std::get_if<ModifiersChanged>(&event)) {
    alt_held_ = m->alt;
    shift_held_ = m->shift;
  }
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    const bool fs_key = k->scancode == scancode::F11 ||
                        (alt_held_ && (k->scancode == scancode::ENTER || k->scancode == scancode::KP_ENTER));
    // Repeats are swallowed as well as the first press, so holding F11 toggles once and Alt+Enter
    // does not also reach the game as Enter. The release is not caught and goes on to the mode.
    if (fs_key && k->pressed) {
      if (!k->repeat) set_fullscreen(loop, !fullscreen_);
      return;
    }
  }
  if (std::holds_alternative<Resized>(event) || std::holds_alternative<ScaleFactorChanged>(event)) {
    update_safe_area(loop, true);
  }
  if (std::holds_alternative<Resized>(event) || std::holds_alternative<ScaleFactorChanged>(event) ||
      std::holds_alternative<Moved>(event)) {
    probe_display_rate(loop);
  }
  if (std::holds_alternative<RedrawRequested>(event)) update_safe_area(loop, false);
  if (auto* f = std::get_if<FocusChanged>(&event)) {
    focused_ = f->focused;
    if (f->focused) update_safe_area(loop, true);
    auto* g = std::get_if<GameMode>(&mode_);
    replay_paused_ = g ? g->session->pacer.paused : false;
    apply_audio_rule();
  }

  // No view or session exists to take events here, so only a close request is answered.
  if (std::holds_alternative<StartingMode>(mode_)) {
    if (std::holds_alternative<CloseRequested>(event)) loop.exit();
    return;
  }
  LauncherView* view = nullptr;
  if (auto* l = std::get_if<LauncherMode>(&mode_)) view = l->view.get();
  if (auto* e = std::get_if<StartErrorMode>(&mode_)) view = e->view.get();
  if (view) {
    if (std::holds_alternative<CloseRequested>(event)) {
      loop.exit();
    } else if (std::holds_alternative<RedrawRequested>(event)) {
      // The action is applied last because it may replace mode_ and destroy view, which is not
      // touched again in that case.
      std::optional<UiAction> action = view->frame(loop);
      if (action) {
        apply_ui_action(loop, *action);
      } else if (view->state() == StartState::AutoStart && !auto_start_at_) {
        // The delay is counted from the first frame drawn in this state, not from the launcher's
        // creation, so the screen is up for half a second before the game starts. Later redraws
        // find the time set and do not push it back.
        auto_start_at_ = loop.now() + AUTO_START_DELAY;
      }
    } else {
      if (auto* r = std::get_if<Resized>(&event)) view->gfx().resize_surface(r->size.width, r->size.height);
      const auto* m = std::get_if<ModifiersChanged>(&event);
      const auto* t = std::get_if<TouchEvent>(&event);
      const auto* k = std::get_if<KeyEvent>(&event);
      const bool shift_key = k && (k->scancode == scancode::LSHIFT || k->scancode == scancode::RSHIFT);
      // Shift or a touch cancels the automatic start. Shift is recognised from the modifier event
      // or from the key itself, whichever arrives, and the event still goes on to the view.
      if (view->state() == StartState::AutoStart &&
          ((m && m->shift) || shift_key || (t && t->phase == TouchPhase::Started))) {
        view->set_state(StartState::Home);
        loop.request_redraw();
      }
      bool redraw = false;
      view->handle_event(event, redraw);
      if (redraw) loop.request_redraw();
    }
    return;
  }
  if (auto* m = std::get_if<MenuMode>(&mode_)) {
    if (std::holds_alternative<CloseRequested>(event)) {
      // Saved before closing, as leaving through resume_from_port_menu, which normally does this,
      // is skipped.
      m->menu->persist_settings();
      close_requested(loop, *m->session);
      return;
    }
    if (auto* k = std::get_if<KeyEvent>(&event); k && k->pressed) {
      const portmenu::MenuKeyEffect effect = portmenu::menu_key_effect(*k, shift_held_, m->menu->editor_open());
      switch (effect.kind) {
        case portmenu::MenuKeyEffect::Kind::Screenshot:
          request_screenshot(loop, *m->session);
          return;
        case portmenu::MenuKeyEffect::Kind::Close:
          base::log::info(LOG, "port menu: close key {}", portmenu::physical_key_name(*k));
          // Keys that arrived before the close key still count: the menu
          // runs them in one more frame before it closes.
          if (m->menu->has_queued_keys()) {
            menu_frame(loop, *m);
            if (!std::holds_alternative<MenuMode>(mode_)) return;  // the keys themselves left the menu
          }
          resume_from_port_menu(loop);
          return;
        case portmenu::MenuKeyEffect::Kind::Back:
          base::log::info(LOG, "back: key {}", portmenu::physical_key_name(*k));
          back(loop);
          return;
        case portmenu::MenuKeyEffect::Kind::Queue:
          m->menu->push_nav(static_cast<std::uint8_t>(effect.key));
          loop.request_redraw();
          return;
        case portmenu::MenuKeyEffect::Kind::Nothing:
          break;
      }
    }
    // No return here: the surface is resized first and the menu then sees the same event through
    // ui_event.
    if (auto* r = std::get_if<Resized>(&event)) m->session->gfx().resize_surface(r->size.width, r->size.height);
    if (std::holds_alternative<RedrawRequested>(event)) {
      menu_frame(loop, *m);
      return;
    }
    if (m->menu->ui_event(event)) loop.request_redraw();
    return;
  }
  auto& g = std::get<GameMode>(mode_);
  game_event(loop, *g.session, event);
  // The session is looked up afresh, since game_event may have opened the port menu and moved it
  // out of g. A pause changed by the transport is noticed by comparing with the stored flag, so
  // the audio rule runs only on a change.
  if (GameSession* s = shown_session(); s && std::holds_alternative<GameMode>(mode_)) {
    if (s->pacer.paused != replay_paused_) {
      replay_paused_ = s->pacer.paused;
      apply_audio_rule();
    }
  }
}

// Draws the menu once and carries its results over to the session: changed rows, picture settings,
// a finished touch layout. The order matters at the end, where the chosen action comes last
// because it can destroy the mode that m points to.
void App::menu_frame(WindowSystem& loop, MenuMode& mode) {
  MenuMode* m = &mode;
  {
    {
      if (auto notice = screenshot(*m->session)) m->menu->set_notice(*notice);
      std::optional<UiAction> action = m->menu->frame(loop, m->session->gfx());
      for (const auto& [key, value] : m->menu->take_changed_rows()) {
        // Every changed row goes into both copies: the session's acts on the running game, while
        // settings_ is what later starts and the inset check read. A refused value is logged and
        // the other rows still apply.
        for (Settings* s : {&m->session->settings, &settings_}) {
          if (auto r = s->set_by_key(SettingSource::SettingsScreen, key, value); !r) {
            base::log::warn(LOG, "port menu: {} = {}: {}", key, value, r.error());
          }
        }
      }
      copy_picture_settings(m->session->gfx(), m->session->settings);
      // The menu's opacity row shows on the controls at once.
      if (TouchInput* touch = session_touch(*m->session)) touch->set_opacity(m->session->settings.touch_opacity);
      // A layout text that does not parse is only logged, so the layout in use stays.
      if (auto text = m->menu->take_finished_layout()) {
        if (auto layout = parse_touch_layout(*text, m->session->settings.touch_side)) {
          apply_saved_touch_layout(*m->session, *layout);
        } else {
          base::log::warn(LOG, "touch layout: {}", layout.error());
        }
      }
      // Run each frame, as one of the rows just applied may have been mute_unfocused.
      apply_audio_rule();
      if (action) apply_ui_action(loop, *action);
    }
  }
}

// Handles one event for a session in play. The branches form a single chain, so an event is
// consumed by the first that matches.
void App::game_event(WindowSystem& loop, GameSession& session, const WindowEvent& event) {
  NativeHost* host = session.native_host();
  const auto now = loop.now();
  if (auto* r = std::get_if<Resized>(&event)) {
    session.gfx().resize_surface(r->size.width, r->size.height);
    session.redraw_needed = true;
    // An idle game may be sleeping for up to 200 ms; a wake time of now makes about_to_wait
    // request the redraw at once.
    session.wake_at = now;
  } else if (std::holds_alternative<CloseRequested>(event)) {
    close_requested(loop, session);
  } else if (auto* f = std::get_if<FocusChanged>(&event)) {
    session.redraw_needed = true;
    if (host) {
      host->keyboard_ignored = !f->focused;
      host->touch_blocked = !f->focused;
    }
    if (TouchInput* touch = session_touch(session)) {
      if (f->focused) {
        touch->resume();
      } else {
        touch->suspend();
      }
    }
    if (!f->focused) {
      if (host) {
        // The release of a key let go in another window does not arrive here, so without this the
        // key would stay held in the game after the focus returns.
        host->keys.release_all();
        host->injected.clear();
        host->last_touch_bits = 0;
      }
      // Tool runs are left out so that losing the focus does not stop them, and scenes other than
      // the game itself have nothing to pause.
      if (session.settings.pause_unfocused && !is_tool_run(session.settings) &&
          session.world->state.globals.current_scene == core::SCENE_GAME) {
        open_port_menu(loop);
      }
    }
  } else if (auto* k = std::get_if<KeyEvent>(&event)) {
    if (k->pressed && !k->repeat && k->scancode == scancode::F1) {
      open_port_menu(loop);
    } else if (k->pressed && k->scancode >= scancode::F5 && k->scancode <= scancode::F8 &&
               (!k->repeat || k->scancode == scancode::F6)) {
      // The distance from F5 is the action number: F5 is 0 pause, F6 is 1 step, F7 is 2 slower, F8
      // is 3 faster. Only F6 passes when repeated, so holding it steps on frame after frame.
      replay_transport_key(session, static_cast<std::uint8_t>(k->scancode - scancode::F5), now);
    } else if (k->pressed && !k->repeat && k->scancode == scancode::F12) {
      request_screenshot(loop, session);
    } else if (k->pressed && !k->repeat && k->scancode == scancode::F3) {
      toggle_hitboxes(session);
    } else if (k->pressed && !k->repeat && (k->named != NamedKey::Unnamed || k->scancode == scancode::AC_BACK)) {
      base::log::info(LOG, "back: key {}", k->scancode);
      back(loop);
    } else if (host && k->scancode <= 0xFF && !k->repeat) {
      // The key table stores held states, so repeats carry nothing new and are dropped. Codes
      // above 0xFF do not go into it.
      host->keys.set_key(static_cast<KeyCode>(k->scancode), k->pressed);
    }
  } else if (auto* p = std::get_if<PointerMoved>(&event)) {
    // Stored because the button event is handled without a position of its own; the hit test below
    // uses the last place the cursor was seen.
    session.cursor_x = p->x;
    session.cursor_y = p->y;
    TouchInput* touch = session_touch(session);
    if (touch && session.settings.touch_mouse && touch_fed(session)) touch->on_mouse_move(p->x, p->y);
  } else if (auto* b = std::get_if<MouseButton>(&event)) {
    TouchInput* touch = session_touch(session);
    if (touch && session.settings.touch_mouse && b->button == 1) {
      // A press brings back the touch controls that drain_gamepad_and_menu put aside when the
      // gamepad came into use. An overlay already in the slot is left alone.
      if (b->pressed && session.stashed_touch_overlay && !session.gfx().overlays[0]) {
        session.gfx().overlays[0] = std::move(session.stashed_touch_overlay);
      }
      if (auto hit = b->pressed ? transport_hit_test(session, session.cursor_x, session.cursor_y) : std::nullopt) {
        replay_transport_key(session, *hit, now);
      } else if (touch_fed(session)) {
        touch->on_mouse_button(b->pressed);
      }
    }
  } else if (auto* t = std::get_if<TouchEvent>(&event)) {
    if (t->phase == TouchPhase::Started && session.stashed_touch_overlay && !session.gfx().overlays[0]) {
      session.gfx().overlays[0] = std::move(session.stashed_touch_overlay);
    }
    TouchInput* touch = session_touch(session);
    // Only the start of a touch is tested, so a finger that slides across a transport control
    // while playing does not trigger it.
    const auto hit = t->phase == TouchPhase::Started ? transport_hit_test(session, t->x, t->y) : std::nullopt;
    if (hit) {
      replay_transport_key(session, *hit, now);
    } else if (touch && touch_controls_shown(session.settings) && touch_fed(session)) {
      touch->on_touch(t->id, static_cast<TouchPhaseCode>(t->phase), t->x, t->y);
    }
  } else if (auto* o = std::get_if<OccludedChanged>(&event)) {
    if (!o->occluded) {
      session.redraw_needed = true;
      session.wake_at = now;
    }
  } else if (std::holds_alternative<RedrawRequested>(event)) {
    game_frame(loop, session);
  }
}

// ---------------------------------------------------------------- the game frame

namespace {

// In a practice run of a game scene, not its replay: practice slow motion holds only there.
bool in_practice(const core::World& w) {
  const std::int32_t scene = w.state.globals.current_scene;
  const std::uint32_t f = w.state.globals.flags;
  return (scene == 2 || scene == 3 || scene == 10 || scene == 11) &&
         (f & (core::FLAG_STAGE_PRACTICE | core::FLAG_SPELL_PRACTICE)) != 0 && (f & core::FLAG_REPLAY) == 0;
}

// The size the frame is drawn at: a tool shot's own, else the window's.
WindowSize frame_size(const Settings& settings, WindowSize inner) {
  return settings.shot_size ? WindowSize{settings.shot_size->first, settings.shot_size->second} : inner;
}

// Without a shot setting this is false. It compares with >= so that a world already past the frame
// counts as reached: for shot 100, frame 99 still runs and frame 100 stops.
bool shot_reached(std::optional<std::uint64_t> shot, const core::World& w) { return shot && w.state.frame >= *shot; }

// The window, its safe-area insets and the game picture's width as the touch controls lay out over them.
void set_touch_area(TouchInput& touch, const render::Gfx& gfx, WindowSystem& loop, WindowSize inner) {
  const render::PictureRect picture = gfx.letterbox_rect(inner.width, inner.height);
  const auto& in = gfx.insets;
  touch.set_area(static_cast<float>(inner.width), static_cast<float>(inner.height),
                 {static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2]),
                  static_cast<float>(in[3])},
                 static_cast<float>(loop.scale_factor()), picture.width);
}

// The hitbox view, when shown, from the World as it stands.
void collect_shown_hitboxes(render::Gfx& gfx, const core::World& w) {
  if (auto* hitboxes = gfx.overlays[2] ? render::overlay_cast<render::HitboxPass>(*gfx.overlays[2]) : nullptr) {
    collect_hitboxes(w, *hitboxes);
  }
}

// A tool run's shot: the frame captured at the shot's size, its file written
// by a thread of its own while the program ends, and the loop ends.
std::unique_ptr<PendingToolShot> write_shot(WindowSystem& loop, core::World& w, render::Gfx& gfx, WindowSize size) {
  auto image = gfx.render_window_capture(w.draw_list, std::pair{size.width, size.height});
  start_timeline::mark("shot capture");
  if (!image) base::panic("save shot: " + image.error().message);
  auto write = std::make_unique<PendingToolShot>(std::move(image->pixels), image->width, image->height,
                                                 tool_shot_path(std::getenv(TOOL_SHOT_FILE_ENV)));
  loop.exit();
  return write;
}

// The logic's cost to the pacer, then the present command and the draw list to the renderer.
void end_game_frame(GameSession& session, PaceClock::time_point logic_start) {
  // logic_start was taken before the logic steps, so the cost covers them and the drawing into the
  // draw list. It is recorded before end_frame, which keeps the present out of the figure.
  session.pacer.record_logic_cost(std::chrono::duration<double>(PaceClock::now() - logic_start).count());
  session.world->end_frame();
}

// The simulated display's wait, then the pace statistics.
void pace_bookkeeping(GameSession& session) {
  if (session.settings.present_hz) {
    const double since = std::chrono::duration<double>(PaceClock::now() - session.started_at).count();
    const double sleep = simulated_display_sleep(since, *session.settings.present_hz);
    if (sleep > 0) std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
  }
  log_pace_stats(session.pacer, PaceClock::now(), session.settings.present_hz.has_value());
}

}  // namespace

// One redraw of the running game, as its steps: the screenshot's notice, the
// replay transport and practice state, the presence, then the pacer's answer —
// wait, re-present the last frame, or run the logic steps, draw and present
// them and keep the pace — and last the gamepad's and touch menu requests.
// A logic frame that ends the game or resets it to the title, and a tool's
// shot, end the redraw at once.
void App::game_frame(WindowSystem& loop, GameSession& session) {
  const auto now = PaceClock::now();
  // Cleared first, as each answer below sets its own: a wait wakes shortly before the due instant,
  // an idle redraw after 200 ms, and a run requests the next redraw directly.
  session.wake_at.reset();
  show_screenshot_notice(session, now);
  const bool playing = follow_transport(session, now);
  update_discord_presence(session.presence, *session.world);
  const PaceDecision decision = session.pacer.step(now);
  if (std::holds_alternative<PaceWaitUntil>(decision)) {
    session.wake_at = session.pacer.due_instant() - WAKE_MARGIN;
  } else if (std::holds_alternative<PaceIdle>(decision)) {
    idle_present(loop, session, now);
  } else if (auto* run = std::get_if<PaceRun>(&decision)) {
    const WindowSize inner = loop.inner_size();
    const WindowSize size = frame_size(session.settings, inner);
    const auto logic_start = PaceClock::now();
    const std::optional<std::uint64_t> shot = session.settings.shot;
    // The touch input is fed while its pass is installed or kept aside for a
    // gamepad, so that a stale in-play state cannot keep auto-fire on in menus.
    TouchInput* touch = touch_fed(session) ? session_touch(session) : nullptr;
    if (touch) set_touch_area(*touch, session.gfx(), loop, inner);
    if (!run_logic_steps(loop, session, *run, touch, shot, playing)) return;
    draw_game_frame(loop, session, touch, size, now);
    // Tested after drawing, because the capture renders the draw list that draw_game_frame has
    // just filled. The frame is not presented, as the method returns before end_game_frame.
    if (shot_reached(shot, *session.world)) {
      tool_shot_ = ToolShot{write_shot(loop, *session.world, session.gfx(), size), session.world->state.frame};
      return;
    }
    end_game_frame(session, logic_start);
    // Comes after end_game_frame, which sends the frame out, so the work put off until then does
    // not delay it. first_frame_done makes it happen once; later frames offer the menu atlas in
    // its place.
    if (!session.first_frame_done && !replay_paused_) {
      after_first_frame(loop, session);
    } else {
      offer_menu_atlas(session);
    }
    pace_bookkeeping(session);
    session.world->state.anm.queue_play_area_capture(session.world->draw_list);
    // Keeps the game going: every run frame asks for the next redraw, and the pacer then decides
    // whether that one has to wait.
    loop.request_redraw();
  }
  drain_gamepad_and_menu(loop, session);
}

// write_shot asks the loop to exit while the file is still being written, so this waits for the
// writing thread before reporting. A failed write ends in a panic and not in a quiet success.
void finish_tool_shot(App::ToolShot& shot) {
  const auto& written = shot.write->wait();
  start_timeline::mark("shot file");
  if (!written) base::panic("save shot: " + written.error());
  base::log::info(LOG, "shot: frame {} written to {}", shot.frame, shot.write->target().string());
  start_timeline::report();
}

// What a session needs only once its first frame is on screen, kept off the
// way to that frame: the audio output opens (and with it the synthesizer is
// made for the device's rate), the port menu's fonts start baking and its
// painter is made.
void App::after_first_frame(WindowSystem& loop, GameSession& session) {
  session.first_frame_done = true;
  start_timeline::mark("first frame");
  start_timeline::report();
  if (session.world->audio_sink) session.world->audio_sink->ensure_stream();
  if (services_.bake_menu_fonts) session.menu_fonts = services_.bake_menu_fonts(loop, session);
  prepare_menu_painter(session);
}

void App::show_screenshot_notice(GameSession& session, PaceClock::time_point now) {
  if (auto notice = screenshot(session)) {
    session.notice = SessionNotice{*notice, now + NOTICE_TIME};
    session.redraw_needed = true;
  }
}

// Finds the start and end of a replay by comparing this redraw with replay_seen from the last one.
// Leaving a practice scene is checked the same way, so a slow speed chosen there does not carry
// over to other scenes.
bool App::follow_transport(GameSession& session, PaceClock::time_point now) {
  const core::World& w = *session.world;
  const bool playing = replay_playing(w);
  if (playing && !session.replay_seen) {
    // The setting is capped at 6, the last rate, before it is used as an index. The caption
    // appears only when the replay opens at a speed other than normal.
    session.transport.rate_index = std::min<std::uint8_t>(session.settings.replay_rate, 6);
    session.transport.paused = false;
    if (session.transport.rate_index != TRANSPORT_NORMAL) session.transport.caption_until = now + CAPTION_TIME;
    sync_transport(session, now);
  } else if (session.replay_seen && !playing) {
    base::log::info(LOG, "replay: playback ended, score {}", session.last_score);
    session.transport.rate_index = TRANSPORT_NORMAL;
    session.transport.paused = false;
    session.transport.caption_until.reset();
    sync_transport(session, now);
  }
  // Stored after the branches above, which need the previous value to see the change.
  session.replay_seen = playing;
  if (session.transport.practice_level != 0 && !in_practice(w)) {
    base::log::info(LOG, "practice slow motion: off (practice left)");
    session.transport.practice_level = 0;
    sync_transport(session, now);
  }
  return playing;
}

void App::idle_present(WindowSystem& loop, GameSession& session, PaceClock::time_point now) {
  render::Gfx& gfx = session.gfx();
  const bool hud_changed = update_port_hud(session, loop, now);
  if (hud_changed || session.redraw_needed) {
    session.redraw_needed = false;
    // The re-present draws every overlay slot, the hitbox view's from the
    // World as it stands (a mode changed while paused shows at once).
    collect_shown_hitboxes(gfx, *session.world);
    // When the present fails the flag is raised again, so the frame is retried at the next idle
    // redraw and not lost.
    if (gfx.present_window_frame()) {
      transition::transition_presented();
    } else {
      session.redraw_needed = true;
    }
  }
  session.wake_at = now + IDLE_REDRAW;
}

// Runs steps × frames_per_step logic frames: with 2 steps of 3 frames, up to six updates. Between
// steps the world draws without output so that animations advance; the last step is left to
// draw_game_frame. Returns false when a logic frame ended or reset the game.
bool App::run_logic_steps(WindowSystem& loop, GameSession& session, const PaceRun& run, TouchInput* touch,
                          std::optional<std::uint64_t> shot, bool playing) {
  core::World& w = *session.world;
  for (std::uint32_t step = 1; step <= run.steps; ++step) {
    for (std::uint32_t f = 0; f < run.frames_per_step; ++f) {
      // A shot is of its frame, also when a slow present makes the pacer
      // run several frames together.
      if (shot_reached(shot, w)) break;
      if (!logic_frame(loop, session, touch)) return false;
    }
    // Another step follows only if the shot is not reached. Outside a replay the pacer must also
    // be at 1:1 speed and not paused, which is asked again after each step.
    const bool more = step < run.steps && !shot_reached(shot, w) &&
                      (playing || (session.pacer.speed_num == session.pacer.speed_den && !session.pacer.paused));
    // The score is stored at a tenth of what is shown, so 12345 becomes 123450. It is kept in the
    // session because the end of a replay is logged when the player may already be gone.
    if (w.state.player) session.last_score = static_cast<std::int64_t>(w.state.player->run.score) * 10;
    if (!more) break;
    // The draw tasks advance their animation without emitting anything.
    w.emit_pass = false;
    w.draw_list.capture_off = true;
    w.draw_frame();
    // Both switches must be back before the next draw, or the frame meant for the screen would be
    // drawn without output too.
    w.emit_pass = true;
    w.draw_list.capture_off = false;
  }
  return true;
}

// Advances the game by one frame. The quit driver and the touch state come before update_frame so
// that this same frame sees their input. False tells the caller to end the redraw without drawing.
bool App::logic_frame(WindowSystem& loop, GameSession& session, TouchInput* touch) {
  core::World& w = *session.world;
  quit_driver_step(session);
  if (touch) touch->set_game_state(touch_game_state(w));
  const core::FrameOutcome outcome = w.update_frame();
  if (session.stats) observe_stats_frame(*session.stats, w);
  if (outcome == core::FrameOutcome::ResetToTitle) {
    if (auto r = w.reset_to_title(); !r) {
      base::log::error(LOG, "restart failed: {}", r.error().chain());
      session_failure_ = r.error().chain();
      // Wakes the loop so that about_to_wait finds session_failure_ and ends the session there.
      loop.request_redraw();
      return false;
    }
    // The game may have changed its window mode before the reset, so the real window is made to
    // follow, and set_fullscreen also stores the choice.
    set_fullscreen(loop, w.state.globals.config.window_mode == 0);
    loop.request_redraw();
    return false;
  }
  if (outcome != core::FrameOutcome::Continue) {
    w.shutdown();
    loop.exit();
    return false;
  }
  // While the transport runs at another speed the game clock reads frames run.
  if (session.transport.paused || session.transport.rate_index != TRANSPORT_NORMAL ||
      session.transport.practice_level != 0) {
    if (NativeHost* host = session.native_host()) host->clock.count_frame();
  }
  return true;
}

void App::draw_game_frame(WindowSystem& loop, GameSession& session, TouchInput* touch, WindowSize size,
                          PaceClock::time_point now) {
  render::Gfx& gfx = session.gfx();
  // The view before this frame is drawn (or captured).
  if (TouchOverlayPass* pass = installed_touch_pass(session); pass && touch) pass->view = touch->overlay_view();
  gfx.resize_surface(size.width, size.height);
  update_port_hud(session, loop, now);
  collect_shown_hitboxes(gfx, *session.world);
  session.world->draw_frame();
  transition::transition_presented();
}

// Runs after every answer of the pacer except a redraw that ended early, so the menu button also
// works while the game waits or is paused. Opening the menu comes last because it moves the
// session out of the game mode.
void App::drain_gamepad_and_menu(WindowSystem& loop, GameSession& session) {
  NativeHost* host = session.native_host();
  render::Gfx& gfx = session.gfx();
  auto* pad = host ? dynamic_cast<JoystickWorker*>(host->gamepad.get()) : nullptr;
  bool pad_menu = false;
  if (pad) {
    pad->drain();
    // The press is taken before the scene is tested, so one made on the title screen is used up
    // and does not open the menu when play begins.
    pad_menu = pad->take_menu_pressed() && session.world->state.globals.current_scene == core::SCENE_GAME;
    if (pad->take_active() && gfx.overlays[0]) {
      session.stashed_touch_overlay = std::move(gfx.overlays[0]);
      base::log::info(LOG, "gamepad in use: touch overlay hidden");
    }
  }
  if (TouchInput* touch = session_touch(session); touch && touch->take_menu_request()) host->menu_requested = true;
  if (host && (host->menu_requested || pad_menu)) {
    host->menu_requested = false;
    open_port_menu(loop);
  }
}

// Carries out Title or Retry from the port menu by feeding input words to the game's own pause
// menu, one step per logic frame. State 0 is still working, 1 means an answer was sent while the
// pause menu was open, 2 means nothing is left to do.
void App::quit_driver_step(GameSession& session) {
  QuitRequest& q = session.quit;
  if (q.state == 2) return;
  core::World& w = *session.world;
  NativeHost* host = session.native_host();
  const bool pending = host && host->injected.waiting() > 0;
  // Gives up after 600 counted logic frames, so a pause menu that does not react cannot keep the
  // driver sending words for ever.
  if (q.counter >= 600) {
    base::log::warn("velk::platform::quittitle", "{}: the pause menu did not answer",
                    q.kind == QuitRequest::Kind::Title ? "Title" : "Retry");
    q.state = 2;
    return;
  }
  if (w.state.globals.current_scene != core::SCENE_GAME) {
    q.state = 2;
    return;
  }
  const bool menu_shown = w.state.globals.pause_menu;
  // The pause menu has closed after the answer. The request is finished once the queue is empty;
  // until then the remaining words are still counted as work.
  if (q.state == 1 && !menu_shown) {
    if (pending) {
      ++q.counter;
      q.cooldown = q.cooldown > 0 ? q.cooldown - 1 : 0;
    } else {
      q.state = 2;
    }
    return;
  }
  ++q.counter;
  // One word at a time: the next goes out only when the queue is empty and the cooldown is 0. If
  // the pause menu is closed the word opens it, otherwise it is QUIT or RETRY.
  if (q.cooldown == 0 && !pending) {
    if (host && !host->touch_blocked) {
      const std::uint16_t word = !menu_shown ? input_bits::PAUSE
                                 : q.kind == QuitRequest::Kind::Title ? input_bits::QUIT
                                                                      : input_bits::RETRY;
      host->injected.push(word);
    }
    // Gives the game time to react before the word is repeated. A word sent on frame 1 sets 30,
    // frames 2 to 31 count it down, and frame 32 is the earliest for the next.
    q.cooldown = 30;
    if (menu_shown) q.state = 1;
  } else {
    q.cooldown = q.cooldown > 0 ? q.cooldown - 1 : 0;
  }
}

// ---------------------------------------------------------------- actions

void App::replay_transport_key(GameSession& session, std::uint8_t action, PaceClock::time_point now) {
  // Outside a replay the transport keys do nothing, not even a redraw or a caption.
  if (!session.replay_seen) return;
  ReplayTransport& t = session.transport;
  switch (action) {
    case 0: t.paused = !t.paused; sync_transport(session, now); break;
    case 1:
      // A step also pauses, so pressing it at full speed stops the replay and moves on from there.
      // The pause reaches the pacer before the step is requested.
      t.paused = true;
      sync_transport(session, now);
      session.pacer.request_step();
      break;
    // The index stops at 0 here and at 6 in the next case, so pressing on at either end only
    // renews the caption.
    case 2: if (t.rate_index > 0) --t.rate_index; sync_transport(session, now); break;
    case 3: if (t.rate_index < 6) ++t.rate_index; sync_transport(session, now); break;
    default: return;
  }
  session.redraw_needed = true;
  session.wake_at = now;
  t.caption_until = now + CAPTION_TIME;
  base::log::info(LOG, "replay transport: {}", t.paused ? "Paused" : RATE_TEXTS[t.rate_index]);
}

// Passes the transport's speed and pause to the pacer and the host's clock. It has to follow each
// change to rate_index, practice_level or paused, which have no effect on the pace by themselves.
void App::sync_transport(GameSession& session, PaceClock::time_point now) {
  // replay_seen lags one redraw behind. At a replay's first redraw it is still false, so the World
  // is asked as well, or the practice rates would be used.
  const bool replay = session.replay_seen || replay_playing(*session.world);
  const SpeedRatio r = replay ? TRANSPORT_RATES[session.transport.rate_index]
                              : PRACTICE_RATES[std::min<std::uint8_t>(session.transport.practice_level, 2)];
  session.pacer.set_speed(r.num, r.den, now);
  session.pacer.set_paused(session.transport.paused, now);
  if (NativeHost* host = session.native_host()) {
    // At any speed other than 1:1, or when paused, the clock runs on counted frames, which
    // logic_frame supplies one by one.
    host->set_frame_clock(!(r.num == r.den) || session.transport.paused);
  }
}

void App::request_screenshot(WindowSystem& loop, GameSession& session) {
  // One capture at a time: a second press while the first is still being read back keeps the
  // first.
  if (!session.pending_screenshot) session.pending_screenshot = take_snapshot(loop, session);
  // Only the game mode collects the result here. Under the port menu menu_frame does it, since the
  // notice belongs on the menu.
  if (std::holds_alternative<GameMode>(mode_)) {
    if (auto notice = screenshot(session)) {
      session.notice = SessionNotice{*notice, PaceClock::now() + NOTICE_TIME};
      session.redraw_needed = true;
    }
  }
  loop.request_redraw();
}

// Finishes a requested capture if its pixels have arrived, and returns the translated notice for
// success or failure. Empty means that there was no request or that it is not ready, in which case
// the request stays for a later call.
std::optional<std::string> App::screenshot(GameSession& session) {
  if (!session.pending_screenshot) return std::nullopt;
  render::PendingSnapshot& snap = *session.pending_screenshot;
  session.gfx().device().poll(true);
  // 0 is still in progress and 2 is a failure, which a snapshot without a status also counts as.
  // Any other value means the pixels can be taken.
  const std::uint8_t status = snap.status ? snap.status->load() : 2;
  if (status == 0) return std::nullopt;
  std::optional<std::string> error;
  render::RgbaImage image;
  if (status == 2) {
    error = "the frame could not be read back";
  } else {
    image = snap.take();
    // The product is computed in 64 bits so that large sizes do not wrap. A 640×480 picture needs
    // at least 1,228,800 bytes.
    if (image.pixels.size() < std::uint64_t{snap.width} * snap.height * 4) error = "bad frame size";
  }
  // Copied before the reset below, which destroys the snapshot that snap refers to.
  const std::uint32_t width = snap.width, height = snap.height;
  session.pending_screenshot.reset();
  const UiLanguage lang = current_ui_language(
      session.settings.language == 0 ? "ja" : session.settings.language == 1 ? "en"
                                          : session.settings.language == 2 ? "ru" : "auto",
      environment_locale());
  if (!error) {
    auto saved = save_screenshot_png(image.pixels, width, height, save_folder(session.settings), local_time_now());
    if (saved) {
      base::log::info(LOG, "screenshot: {}", *saved);
      return tr_args(lang, "screenshot_saved", {{"path", *saved}});
    }
    error = saved.error();
  }
  base::log::warn(LOG, "screenshot failed: {}", *error);
  return tr_args(lang, "screenshot_failed", {{"err", *error}});
}

void App::toggle_hitboxes(GameSession& session) {
  // The hitbox view's own record keeps the mode; the next mode starts from no
  // shapes, the list keeping its storage.
  session.settings.hitboxes = static_cast<std::uint8_t>((session.settings.hitboxes + 1) % 3);
  auto& slot = session.gfx().overlays[2];
  if (auto* pass = slot ? render::overlay_cast<render::HitboxPass>(*slot) : nullptr) {
    pass->mode = session.settings.hitboxes;
    pass->shapes.clear();
  } else {
    session.gfx().set_hitbox_pass(session.settings.hitboxes);
  }
  // A paused game shows the new mode at its next re-present.
  session.redraw_needed = true;
  // Listed in the order of the mode numbers, and the modulo 3 above keeps the index within these
  // three: 0, 1, 2 and back to 0.
  static constexpr std::array<const char*, 3> NAMES{"off", "player", "all"};
  base::log::info("velk::platform::hitbox", "hitboxes: {}", NAMES[session.settings.hitboxes]);
}

// In the game a back key becomes an input word for the game itself; in the port menu it steps back
// inside the menu or closes it. Other modes ignore it.
void App::back(WindowSystem& loop) {
  if (auto* g = std::get_if<GameMode>(&mode_)) {
    NativeHost* host = g->session->native_host();
    const core::World& w = *g->session->world;
    // Limits how far repeated presses pile up: with 3 words waiting a fourth is accepted, with 4
    // the press is dropped.
    if (host && !host->touch_blocked && host->injected.waiting() <= 3) {
      const bool pause = w.state.globals.current_scene == core::SCENE_GAME &&
                         (w.state.globals.pause_menu || w.state.player);
      host->injected.push(pause ? input_bits::PAUSE : input_bits::BOMB);
    }
  } else if (auto* m = std::get_if<MenuMode>(&mode_)) {
    // Keys that arrived before the back key still count first: the menu runs
    // them in one more frame (they may have left the menu themselves).
    if (m->menu->has_queued_keys()) {
      menu_frame(loop, *m);
      m = std::get_if<MenuMode>(&mode_);
      if (!m) return;
    }
    // A true result means the menu is to be left; otherwise it went back a level and only needs a
    // redraw.
    if (m->menu->back()) {
      resume_from_port_menu(loop);
    } else {
      loop.request_redraw();
    }
  }
}

// Used for a close during play and under the port menu. A replay of a game in progress is handed
// over first, and a tool run leaves the score file as it was.
void App::close_requested(WindowSystem& loop, GameSession& session) {
  core::World& w = *session.world;
  if (w.options.replay_save && w.state.globals.current_scene == core::SCENE_GAME) core::hand_over_replay(w);
  if (!is_tool_run(session.settings)) {
    const auto bytes = core::save_score_from_clone(w);
    base::log::info(LOG, "close: score.dat saved from a World clone ({} bytes)", bytes.size());
  }
  loop.exit();
}

// Updates both settings copies and the live touch input before saving, so the running game and the
// next start use the same layout.
void App::apply_saved_touch_layout(GameSession& session, const TouchLayout& layout) {
  settings_.touch_layout = layout;
  session.settings.touch_layout = layout;
  if (TouchInput* touch = session_touch(session)) touch->set_layout(layout);
  const std::string text = touch_layout_text(layout, session.settings.touch_side);
  base::log::info(LOG, "touch layout saved: {}", text);
  QueueNotices notices;
  save_setting(settings_.paths, {SettingChange{"touch_layout", text}}, notices);
}

namespace {

// Position is the stage index, so 3 is 4A, 4 is 4B and 8 is Extra. menu_game_facts shows no stage
// for an index beyond the table.
constexpr std::array<std::string_view, 9> STAGE_LABELS{"1", "2", "3", "4A", "4B", "5", "6A", "6B", "Extra"};

// The UI the menu draws, as the transition lines name it.
std::string_view ui_word(const PortMenuSeam& menu) {
  return menu.draws_markup() ? transition::UI_MARKUP : transition::UI_IMMUI;
}

// Drops fractions of a microsecond and returns 0 when b lies before a.
std::int64_t micros_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(b - a).count(), 0);
}

}  // namespace

// Collects what the menu shows about the game at the moment it opens; the menu keeps these values
// and does not follow the World. Facts that do not apply are left unset.
MenuGameFacts menu_game_facts(GameSession& session) {
  MenuGameFacts facts;
  const core::World& w = *session.world;
  const core::GameGlobals& g = w.state.globals;
  const bool play = g.current_scene == core::SCENE_GAME;
  // Retry and quit are offered only when no earlier request is still being driven, in a real run
  // and not in a replay or demo, and while the game allows actions.
  facts.retry_quit_offered = session.quit.state == 2 && play && (g.flags & (core::FLAG_REPLAY | core::FLAG_DEMO)) == 0 &&
                             !g.actions_blocked;
  for (std::string_view key : active_cheats(session.settings)) facts.cheats.emplace_back(key);
  if (play && g.stage_index < STAGE_LABELS.size() && g.difficulty >= 0 && g.difficulty <= 4) {
    StageInfo info;
    info.stage = std::string(STAGE_LABELS[g.stage_index]);
    info.difficulty = static_cast<std::uint8_t>(g.difficulty);
    info.shot_type = w.state.player ? w.state.player->shot_type : 0;
    facts.stage = std::move(info);
  }
  if (session.replay_seen) {
    // A replay's rate takes precedence over the practice rate. In a normal run neither applies and
    // speed stays empty.
    facts.speed = TRANSPORT_RATES[std::min<std::size_t>(session.transport.rate_index, TRANSPORT_RATES.size() - 1)];
  } else if (play && (g.flags & (core::FLAG_STAGE_PRACTICE | core::FLAG_SPELL_PRACTICE)) != 0 &&
             (g.flags & core::FLAG_REPLAY) == 0) {
    facts.speed =
        PRACTICE_RATES[std::min<std::size_t>(session.transport.practice_level, PRACTICE_RATES.size() - 1)];
  }
  if (NativeHost* host = session.native_host()) facts.slow_motion_used = host->saving_off;
  return facts;
}

// Stops the game and moves its session from the game mode into the menu mode. Without a running
// game or a menu service nothing changes. Callers must not use their old pointers into mode_
// afterwards.
void App::open_port_menu(WindowSystem& loop) {
  auto* g = std::get_if<GameMode>(&mode_);
  if (!g || !services_.open_port_menu) return;
  std::unique_ptr<GameSession> session = std::move(g->session);
  // With the session moved out, the game mode would hold a null pointer; the starting mode has
  // none, so shown_session answers null until the menu is ready.
  mode_ = StartingMode{};
  base::log::info(LOG, "port menu: open");
  using SteadyClock = std::chrono::steady_clock;
  const auto t0 = SteadyClock::now();
  // Stopped before anything slow below, so the time spent opening and using the menu does not
  // count as game time.
  session->pacer.stop();
  // Nothing held or queued during play reaches the game or the menu.
  if (NativeHost* host = session->native_host()) {
    host->keyboard_ignored = true;
    host->keys.release_all();
    host->touch_blocked = true;
    host->injected.clear();
    host->last_touch_bits = 0;
    host->menu_requested = false;
    if (auto* pad = dynamic_cast<JoystickWorker*>(host->gamepad.get())) {
      // The results are thrown away on purpose: taking them empties the pad's record of presses
      // made during play.
      pad->take_pressed();
      pad->take_menu_pressed();
    }
  }
  if (TouchInput* touch = session_touch(*session)) touch->suspend();
  const auto t1 = SteadyClock::now();
  std::unique_ptr<PortMenuSeam> menu = services_.open_port_menu(loop, *session);
  if (!menu) {
    // No menu in this build: the game goes on as before.
    if (NativeHost* host = session->native_host()) {
      host->keyboard_ignored = false;
      host->touch_blocked = false;
    }
    if (TouchInput* touch = session_touch(*session)) touch->resume();
    session->pacer.resume(PaceClock::now());
    mode_ = GameMode{std::move(session)};
    return;
  }
  menu->set_game_facts(menu_game_facts(*session));
  const auto t2 = SteadyClock::now();
  transition::mark_menu_open(ui_word(*menu));
  mode_ = MenuMode{std::move(session), std::move(menu)};
  // The menu mode alone already holds the sound, so the replay's own pause is not needed here;
  // resume_from_port_menu reads it from the pacer again.
  replay_paused_ = false;
  apply_audio_rule();
  const auto t3 = SteadyClock::now();
  base::log::info(LOG, "markupui open: input and pacer {} us, menu state {} us, audio {} us", micros_between(t0, t1),
                  micros_between(t1, t2), micros_between(t2, t3));
  loop.request_redraw();
}

// Undoes open_port_menu: takes back what is worth keeping from the menu, frees it, opens the input
// again and puts the session back into the game mode. The mode the caller came from is gone when
// this returns.
void App::resume_from_port_menu(WindowSystem& loop) {
  auto* m = std::get_if<MenuMode>(&mode_);
  if (!m) return;
  std::unique_ptr<GameSession> session = std::move(m->session);
  std::unique_ptr<PortMenuSeam> menu = std::move(m->menu);
  mode_ = StartingMode{};
  // The next opening measures its first menu frame afresh; the closed menu's
  // timings are logged once and emptied.
  markupui::previous_pass_start().reset();
  markupui::UiTimings::report();
  session->port_menu_memory = menu->take_markup_session();
  menu->persist_settings();
  // Read while the menu still exists, as the transition line that uses it comes after
  // menu.reset().
  const std::string_view ui = ui_word(*menu);
  if (menu->overlays_need_rebuild(session->settings)) {
    // The port HUD's texts and fonts follow the language and now_playing; the
    // new pass is filled again by the next HUD update.
    base::log::debug(LOG, "port menu: overlay texts changed");
    session->gfx().overlays[1] = port_hud_pass_for(session->settings);
  }
  // The painter and fonts go back to the session so the next opening need not make them again.
  // Everything taken from the menu has to be taken before the reset below.
  if (auto painter = menu->take_painter()) session->menu_painter = std::move(*painter);
  if (auto fonts = menu->take_fonts()) session->menu_fonts.keep(std::move(*fonts));
  menu.reset();
  // While the program is suspended the pacer stays stopped, and resumed starts it later.
  if (!suspended_) session->pacer.resume(PaceClock::now());
  session->redraw_needed = true;
  if (NativeHost* host = session->native_host()) {
    host->keyboard_ignored = false;
    host->touch_blocked = false;
  }
  base::log::info(LOG, "port menu: resume");
  transition::transition_mark("menu-resume", ui);
  // If the window has no focus, touch stays suspended until the focus event in game_event resumes
  // it.
  if (TouchInput* touch = session_touch(*session); touch && focused_) touch->resume();
  // A touch pass made for another UI language is made again (also one kept aside).
  const UiLanguage lang = settings_ui_language(session->settings);
  for (std::unique_ptr<render::OverlayPass>* slot : {&session->gfx().overlays[0], &session->stashed_touch_overlay}) {
    auto* pass = *slot ? render::overlay_cast<TouchOverlayPass>(**slot) : nullptr;
    if (pass && pass->language != lang) {
      auto fresh = std::make_unique<TouchOverlayPass>(lang, session->settings.font);
      // The new pass takes over the current view, so the controls do not jump or vanish for a
      // frame when only their language changes.
      fresh->view = pass->view;
      *slot = std::move(fresh);
    }
  }
  mode_ = GameMode{std::move(session)};
  replay_paused_ = std::get<GameMode>(mode_).session->pacer.paused;
  apply_audio_rule();
  // The menu may have left a timed wait behind, which would otherwise still apply to the game.
  loop.set_control_flow(ControlFlow::Wait);
  loop.request_redraw();
}

// Carries out what a launcher or menu screen asked for. Several actions replace mode_, so callers
// treat this as their last step and do not touch the view or menu afterwards.
void App::apply_ui_action(WindowSystem& loop, const UiAction& action) {
  switch (action.type) {
    case UiAction::Play:
      play(loop);
      return;
    case UiAction::Exit:
      loop.exit();
      return;
    case UiAction::Dismiss:
      if (auto* e = std::get_if<StartErrorMode>(&mode_)) {
        // The same view, renderer included, moves from the error mode to the launcher mode, so the
        // window keeps its surface and only the displayed state changes.
        std::unique_ptr<LauncherView> view = std::move(e->view);
        view->set_state(StartState::Home);
        mode_ = LauncherMode{std::move(view)};
        loop.request_redraw();
      } else {
        mode_ = StartingMode{};
      }
      return;
    case UiAction::Resume:
      resume_from_port_menu(loop);
      return;
    case UiAction::Screenshot:
      if (auto* m = std::get_if<MenuMode>(&mode_)) {
        if (!m->session->pending_screenshot) m->session->pending_screenshot = take_snapshot(loop, *m->session);
        loop.request_redraw();
      }
      return;
    case UiAction::Speed: {
      auto* m = std::get_if<MenuMode>(&mode_);
      if (!m) return;
      GameSession& s = *m->session;
      const SpeedRatio want{action.num, action.den};
      const core::World& w = *s.world;
      const std::uint32_t f = w.state.globals.flags;
      if (s.replay_seen) {
        // The wanted ratio has to equal an entry of the table. One that is not in it leaves the
        // index, and with it the speed, as it was.
        for (std::size_t i = 0; i < TRANSPORT_RATES.size(); ++i)
          if (TRANSPORT_RATES[i] == want) s.transport.rate_index = static_cast<std::uint8_t>(i);
      } else if ((f & (core::FLAG_STAGE_PRACTICE | core::FLAG_SPELL_PRACTICE)) != 0 && (f & core::FLAG_REPLAY) == 0 &&
                 w.state.globals.current_scene == core::SCENE_GAME) {
        for (std::size_t i = 0; i < PRACTICE_RATES.size(); ++i)
          if (PRACTICE_RATES[i] == want) s.transport.practice_level = static_cast<std::uint8_t>(i);
        NativeHost* host = s.native_host();
        // Set at the first slow level and not cleared here, so returning to normal speed does not
        // bring saving back. The test on saving_off also keeps the warning to one line.
        if (s.transport.practice_level != 0 && host && !host->saving_off) {
          host->saving_off = true;
          base::log::warn(LOG, "practice slow motion: score.dat and replays are not saved for the rest of the session");
        }
      } else {
        s.transport.practice_level = 0;
      }
      const auto now = PaceClock::now();
      sync_transport(s, now);
      s.transport.caption_until = now + CAPTION_TIME;
      loop.request_redraw();
      return;
    }
    case UiAction::QuitToTitle:
    case UiAction::Retry:
      base::log::info(LOG, "port menu: {}", action.type == UiAction::QuitToTitle ? "Title" : "Retry");
      if (auto* m = std::get_if<MenuMode>(&mode_)) {
        // Stored before the menu closes: state 0 makes quit_driver_step begin with the first logic
        // frame after the resume, and the request travels with the session.
        m->session->quit = QuitRequest{0, 0,
                                       action.type == UiAction::QuitToTitle ? QuitRequest::Kind::Title
                                                                            : QuitRequest::Kind::Retry,
                                       0};
      }
      resume_from_port_menu(loop);
      return;
    case UiAction::SetFullscreen:
      set_fullscreen(loop, action.flag != 0);
      return;
    default:
      return;
  }
}

}  // namespace velk
