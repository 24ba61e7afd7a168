/*
 * Runs the launcher's screens as one view for the App. Window events enter through handle_event,
 * which feeds the toolkit and queues key presses for the screens; frame then lays the screens out,
 * paints them, sets the next deadline and returns the action the user chose. The launcher holds
 * plain pointers to the dialogs, the saves actions and the gamepad, all owned by the view. The
 * update and video workers ask for a frame by raising a shared flag and waking the window, which
 * repaint_at then reports as due at once.
 */
#include "launcher/view.hpp"

#include "launcher/replays_tab.hpp"
#include "launcher/saves_actions.hpp"

#include "launcher/key_capture.hpp"
#include "launcher/pad_bindings.hpp"
#include "platform/joystick.hpp"

#include "app/startup.hpp"
#include "settings/settings.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/ui_frame.hpp"

namespace velk {

namespace {

constexpr std::string_view GAME_FOLDER_DIALOG_TITLE = "Select the Sorano Vigil (Lantern Vigil) game folder";

// How soon a screen that asked for another frame is drawn again.
constexpr auto REPAINT_SOON = std::chrono::milliseconds(16);

}  // namespace

// A code outside this table still reaches the screens, as Key::Other, but handle_event does not
// report it as consumed.
std::optional<imui::Key> launcher_key_of_scancode(std::uint16_t sc) {
  switch (sc) {
    case 81: return imui::Key::Down;
    case 82: return imui::Key::Up;
    case 80: return imui::Key::Left;
    case 79: return imui::Key::Right;
    case 29: return imui::Key::Z;
    case 40:
    case 88: return imui::Key::Enter;
    case 20: return imui::Key::Q;
    case 8: return imui::Key::E;
    case 41: return imui::Key::Escape;
    default: return std::nullopt;
  }
}

std::optional<UiAction> ui_action_of(LauncherAction action, const Launcher& l) {
  switch (action) {
    case LauncherAction::Play: return UiAction{UiAction::Play};
    case LauncherAction::Quit: return UiAction{UiAction::Exit};
    case LauncherAction::Back: return UiAction{UiAction::Dismiss};
    case LauncherAction::SetFullscreen: {
      // The cast is there only to look the row up; nothing is changed through it. The flag carries
      // the row's current value, and a missing row counts as off.
      const SettingsRow* row = const_cast<Launcher&>(l).rows.row("fullscreen");
      UiAction a{UiAction::SetFullscreen};
      a.flag = row && row->value.flag ? 1 : 0;
      return a;
    }
    case LauncherAction::None: break;
  }
  return std::nullopt;
}

static void pick_game_folder_with(Launcher& l, NativeDialogs& dialogs) {
  // Nothing changes when the picker is closed without a choice.
  const auto folder = dialogs.pick_folder(GAME_FOLDER_DIALOG_TITLE);
  if (!folder) return;
  SettingsRow* row = l.rows.row("game_dir");
  if (!row) return;
  row->set_value(Value::parse(row->entry->kind, folder->string()));
  // The picture is loaded again from the new folder.
  l.title_picture.reset();
}

LauncherView::LauncherView(std::unique_ptr<render::Gfx> gfx, StartState state, std::string failure,
                           const Settings& settings, std::unique_ptr<NativeDialogs> dialogs)
    : gfx_(std::move(gfx)), dialogs_(dialogs ? std::move(dialogs) : std::make_unique<DesktopDialogs>()) {
  Launcher l(settings);
  l.start_state = state;
  l.failure = std::move(failure);
  NativeDialogs* d = dialogs_.get();
  l.pick_game_folder = [d](Launcher& launcher) { pick_game_folder_with(launcher, *d); };
  l.path_dialog = d;
  ui_ = std::make_unique<LauncherUi>(std::move(l));
  // Made from the launcher inside ui_, not from `l`, which has been moved away by now.
  saves_ = make_saves_actions(ui_->launcher, *dialogs_);
  ui_->launcher.saves = saves_.get();
  platform::install_system_clipboard(ui_->io());
  // The hook holds its own share of the record, so the flag still exists for a worker that calls
  // it after the view is gone.
  ui_->launcher.update_hooks.repaint = [w = worker_repaint_] { w->request(); };
  if (ReplaysTab* tab = ui_->replays()) {
    tab->dialogs = d;
    tab->video.hooks.repaint = [w = worker_repaint_] { w->request(); };
    tab->video.hooks.videos_folder = [] { return xdg_videos_folder(ProcessEnvironment{}); };
  }
}

void LauncherView::WorkerRepaint::request() {
  // The flag is raised before the wake, so a loop that wakes finds it set. Before the first frame
  // no window is known, and the flag alone keeps the request.
  wanted.store(true);
  if (WindowSystem* w = window.load()) w->wake();
}

std::optional<LoopClock::time_point> LauncherView::repaint_at() const {
  // The earliest time there is, so it lies before any deadline the loop compares it with.
  if (worker_repaint_->wanted.load()) return LoopClock::time_point::min();
  return repaint_at_;
}

// Defined here because the header only declares JoystickWorker and LauncherPad, and deleting them
// needs their full types.
LauncherView::~LauncherView() = default;

void LauncherView::set_fullscreen_row(bool on) {
  SettingsRow* row = ui_->launcher.rows.row("fullscreen");
  // A row that already shows this state is not written again; one without a Bool value is given
  // one, even for the same flag.
  if (row && (row->value.tag != ValueTag::Bool || row->value.flag != on)) {
    Value v = row->value;
    v.tag = ValueTag::Bool;
    v.flag = on;
    row->set_value(std::move(v));
  }
}

bool LauncherView::fullscreen_row() const {
  const SettingsRow* row = ui_->launcher.rows.row("fullscreen");
  return row && row->value.flag;
}

bool LauncherView::handle_event(const WindowEvent& event, bool& redraw) {
  redraw = false;
  if (auto* m = std::get_if<PointerMoved>(&event)) {
    // The window system also reports where the pointer rests: when the window
    // appears under it or gains the focus. Only a change of place is the
    // pointer moving (and switches to pointer input); a report only places it,
    // so the hover still knows where the keys start when the pointer moves.
    const std::array<float, 2> at{m->x, m->y};
    // The first report has nothing to compare with, so it counts as a resting place: (100, 50)
    // twice only places the pointer, and (101, 50) after that moves it.
    const bool moved = pointer_at_ && *pointer_at_ != at;
    pointer_at_ = at;
    if (moved) {
      feed_.on_event(ui_->io(), event);
      ui_->input.pointer = true;
    } else {
      feed_.place_pointer(ui_->io(), m->x, m->y);
    }
    redraw = true;
    return false;
  }
  // The toolkit sees every event (held keys, typed text, pointer, wheel,
  // fingers); the screens read their key presses from the table below.
  const bool toolkit_wants = feed_.on_event(ui_->io(), event);
  if (toolkit_wants && (std::holds_alternative<TextInput>(event) || std::holds_alternative<MouseWheel>(event)))
    redraw = true;
  if (auto* m = std::get_if<ModifiersChanged>(&event)) {
    // Key presses take their modifiers from these fields, so they are kept from one event to the
    // next.
    shift_ = m->shift;
    ctrl_ = m->ctrl;
    alt_ = m->alt;
    return false;
  }
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    // Releases matter to the toolkit alone, which has been given the event above.
    if (!k->pressed) return false;
    Launcher& l = ui_->launcher;
    // A waiting key binding takes the press (Escape binds like any key); a
    // waiting pad binding is cancelled by Escape.
    if (l.key_capture) {
      // Repeats of a held key and codes above 0xFF do not bind, yet they are still consumed, so no
      // press reaches the screens while the binding waits.
      if (!k->repeat && k->scancode <= 0xFF) {
        capture_key_binding(l, static_cast<KeyCode>(k->scancode));
        redraw = true;
      }
      return true;
    }
    // Other keys pass on to the screens while a pad binding waits.
    if (l.pad_capture && launcher_key_of_scancode(k->scancode) == imui::Key::Escape) {
      cancel_pad_capture(l);
      redraw = true;
      return true;
    }
    const std::optional<imui::Key> key = launcher_key_of_scancode(k->scancode);
    // Unlisted keys are queued too and ask for a redraw, but the return value leaves them open to
    // the caller.
    imui::KeyPress press{key.value_or(imui::Key::Other), ctrl_, alt_, shift_, false};
    ui_->input.presses.push_back(press);
    redraw = true;
    return key.has_value();
  }
  if (std::holds_alternative<MouseButton>(event)) {
    ui_->input.pointer = true;
    redraw = true;
    return false;
  }
  if (auto* t = std::get_if<TouchEvent>(&event)) {
    (void)t;
    ui_->input.touch = true;
    redraw = true;
    return false;
  }
  return false;
}

bool LauncherView::fonts_pending() const { return ui_->ui.fonts && ui_->ui.fonts->needs_rebuild(); }

std::optional<UiAction> LauncherView::frame(WindowSystem& window, bool draw) {
  repaint_at_.reset();
  worker_repaint_->window.store(&window);
  // Cleared before the layout, so a request that a worker makes during this frame stays set and
  // brings on another one.
  worker_repaint_->wanted.store(false);
  // The renderer is gone after take_gfx; the view then neither lays out nor paints.
  if (!gfx_) return std::nullopt;
  const WindowSize size = window.inner_size();
  // A window reported with no width or height keeps the surface's previous size.
  if (size.width > 0 && size.height > 0) gfx_->resize_surface(size.width, size.height);
  FrameGeometry g;
  g.width = gfx_->surface_config().width;
  g.height = gfx_->surface_config().height;
  g.insets = gfx_->insets;
  g.scale_factor = static_cast<float>(window.scale_factor());
  const auto now = window.now();
  const double t = std::chrono::duration<double>(now - started_).count();
  bool repaint = false;
  const LauncherAction action = ui_->layout(g, t, repaint, &feed_);
  // A frame that is only laid out still returns its action, but sets no deadline.
  if (!draw) return ui_action_of(action, ui_->launcher);
  render::Gfx& gfx = *gfx_;
  const bool shown = render::render_ui_frame_window(
      gfx, render::PageColour{0, 0, 0, 255},
      [&](render::gpu::CommandEncoder& enc, const render::OverlayTarget& target) {
        ui_->draw(enc, target, gfx.device_generation());
      });
  // Without a surface nothing is painted until one is attached; a surface
  // without a texture this frame tries again soon.
  if (gfx.has_surface() && (!shown || repaint)) repaint_at_ = now + REPAINT_SOON;
  if (gfx.has_surface() && ui_->launcher.frame.repaint_after) {
    const auto later = now + std::chrono::duration_cast<LoopClock::duration>(
                                 std::chrono::duration<float>(*ui_->launcher.frame.repaint_after));
    // The earlier deadline wins: with a repaint due in 16 ms and repaint_after at 0.5 s, the 16 ms
    // stand; without the first, the 0.5 s apply.
    if (!repaint_at_ || later < *repaint_at_) repaint_at_ = later;
  }
  return ui_action_of(action, ui_->launcher);
}

void LauncherView::start_gamepad(WindowSystem& loop) {
  // Taken down from the user to the source: the launcher's pointer is cleared, then the pad goes,
  // and only then is the worker it reads from replaced.
  ui_->launcher.gamepad = nullptr;
  pad_.reset();
  pad_worker_ = std::make_unique<JoystickWorker>(loop);
  pad_ = std::make_unique<JoystickPad>(*pad_worker_);
  ui_->launcher.gamepad = pad_.get();
}

std::unique_ptr<LauncherView> enter_launcher(std::unique_ptr<render::Gfx> gfx, StartState state,
                                             std::string failure, const Settings& settings, WindowSystem& loop) {
  auto view = std::make_unique<LauncherView>(std::move(gfx), state, std::move(failure), settings);
  view->set_fullscreen_row(settings.fullscreen);
  view->start_gamepad(loop);
  return view;
}

}  // namespace velk
