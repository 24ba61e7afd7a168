// Window events into the immediate-mode toolkit's input.
#include "platform/imgui_input.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velk::platform {

namespace {

// SDL scancodes the toolkit's own key map names.
namespace sc {
// These are positions on the keyboard, not letters, so Z stays the same physical key whatever
// layout the player uses.
inline constexpr std::uint16_t A = 4, C = 6, E = 8, Q = 20, V = 25, X = 27, Y = 28, Z = 29, ENTER = 40, ESCAPE = 41,
                               BACKSPACE = 42, TAB = 43, SPACE = 44, INSERT = 73, HOME = 74, PAGE_UP = 75,
                               DELETE = 76, END = 77, PAGE_DOWN = 78, RIGHT = 79, LEFT = 80, DOWN = 81, UP = 82,
                               KP_ENTER = 88;
}

// The Tab entry doubles as the mark that the whole map is in place, which makes a repeated call
// cheap. Both on_event and begin_frame call this, so a new context has its map before either of
// them touches its keys.
void ensure_key_map(ImGuiIO& io) {
  if (io.KeyMap[ImGuiKey_Tab] == sc::TAB) return;
  io.KeyMap[ImGuiKey_Tab] = sc::TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = sc::LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = sc::RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = sc::UP;
  io.KeyMap[ImGuiKey_DownArrow] = sc::DOWN;
  io.KeyMap[ImGuiKey_PageUp] = sc::PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = sc::PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = sc::HOME;
  io.KeyMap[ImGuiKey_End] = sc::END;
  io.KeyMap[ImGuiKey_Insert] = sc::INSERT;
  io.KeyMap[ImGuiKey_Delete] = sc::DELETE;
  io.KeyMap[ImGuiKey_Backspace] = sc::BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = sc::SPACE;
  io.KeyMap[ImGuiKey_Enter] = sc::ENTER;
  io.KeyMap[ImGuiKey_Escape] = sc::ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = sc::KP_ENTER;
  io.KeyMap[ImGuiKey_A] = sc::A;
  io.KeyMap[ImGuiKey_C] = sc::C;
  io.KeyMap[ImGuiKey_V] = sc::V;
  io.KeyMap[ImGuiKey_X] = sc::X;
  io.KeyMap[ImGuiKey_Y] = sc::Y;
  io.KeyMap[ImGuiKey_Z] = sc::Z;
}

bool is_arrow(imui::Key k) {
  return k == imui::Key::Up || k == imui::Key::Down || k == imui::Key::Left || k == imui::Key::Right;
}

}  // namespace

// Both Enter keys answer the same screen key, so screens need not tell them apart. Keys without a
// screen meaning still come back, as Other, and are queued like the rest.
imui::Key screen_key_of_scancode(std::uint16_t scancode) {
  switch (scancode) {
    case sc::DOWN: return imui::Key::Down;
    case sc::UP: return imui::Key::Up;
    case sc::LEFT: return imui::Key::Left;
    case sc::RIGHT: return imui::Key::Right;
    case sc::Z: return imui::Key::Z;
    case sc::ENTER:
    case sc::KP_ENTER: return imui::Key::Enter;
    case sc::Q: return imui::Key::Q;
    case sc::E: return imui::Key::E;
    case sc::ESCAPE: return imui::Key::Escape;
    default: return imui::Key::Other;
  }
}

ImguiInput::ImguiInput(double scale_factor) { set_scale_factor(scale_factor); }

void ImguiInput::set_scale_factor(double scale) {
  // Pixel positions and sizes are divided by this value, so zero, a negative number, infinity or
  // NaN falls back to 1.
  scale_ = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

void ImguiInput::set_pointer(ImGuiIO& io, float x, float y) {
  const auto s = static_cast<float>(scale_);
  // Pixels become points here: x = 300 at a scale of 1.5 puts the pointer at 200.
  io.MousePos = ImVec2(x / s, y / s);
}

bool ImguiInput::place_pointer(ImGuiIO& io, float x, float y) {
  if (finger_) return false;
  touch_pointer_ = false;
  // Cancels the countdown of an earlier touch; otherwise begin_frame would soon throw this fresh
  // mouse position off the screen.
  lift_frames_ = 0;
  set_pointer(io, x, y);
  return true;
}

// A press reaches the toolkit's state at once, while a release may be held back. For down and up
// before one frame, MouseDown stays true, the first begin_frame clears pressed_unseen_, and the
// second clears release_waiting_ and lifts the button.
void ImguiInput::set_button(ImGuiIO& io, int button, bool down) {
  if (button < 0 || button > 2) return;
  if (down) {
    io.MouseDown[button] = true;
    pressed_unseen_[button] = true;
    // A new press overrides a release still waiting, which would otherwise lift the button while
    // it is held.
    release_waiting_[button] = false;
  } else if (pressed_unseen_[button]) {
    // The toolkit reads buttons once per frame: a click that begins and ends
    // between two frames keeps the button down for one frame.
    release_waiting_[button] = true;
  } else {
    io.MouseDown[button] = false;
  }
}

bool ImguiInput::on_event(ImGuiIO& io, const WindowEvent& event) {
  ensure_key_map(io);
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    // The toolkit's array holds 512 keys. A higher scancode skips it but is still queued below as
    // a press.
    if (k->scancode < 512) io.KeysDown[k->scancode] = k->pressed;
    if (k->pressed) {
      const imui::Key key = screen_key_of_scancode(k->scancode);
      // Held arrows repeat; other keys act once per press.
      if (!k->repeat || is_arrow(key))
        pending_.presses.push_back({key, modifiers_.ctrl, modifiers_.alt, modifiers_.shift, false});
    }
    return true;
  }
  if (const auto* m = std::get_if<ModifiersChanged>(&event)) {
    // The modifiers are kept twice: this copy is stamped on later key presses for the screens, the
    // io flags serve the toolkit.
    modifiers_ = *m;
    io.KeyCtrl = m->ctrl;
    io.KeyShift = m->shift;
    io.KeyAlt = m->alt;
    return false;
  }
  if (const auto* t = std::get_if<TextInput>(&event)) {
    io.AddInputCharactersUTF8(t->text.c_str());
    return true;
  }
  if (const auto* p = std::get_if<PointerMoved>(&event)) {
    if (!place_pointer(io, p->x, p->y)) return false;
    pending_.pointer = true;
    return true;
  }
  if (const auto* b = std::get_if<MouseButton>(&event)) {
    // The toolkit numbers left, right, middle.
    const int button = b->button == 1 ? 0 : b->button == 3 ? 1 : b->button == 2 ? 2 : -1;
    if (button < 0) return false;
    touch_pointer_ = false;
    set_button(io, button, b->pressed);
    pending_.pointer = true;
    return true;
  }
  if (const auto* w = std::get_if<MouseWheel>(&event)) {
    // The wheel adds up until the next frame, so a single NaN or infinity would spoil the whole
    // sum.
    if (!std::isfinite(w->x) || !std::isfinite(w->y)) return false;
    io.MouseWheel += w->y;
    io.MouseWheelH += w->x;
    pending_.pointer = true;
    return true;
  }
  if (const auto* t = std::get_if<TouchEvent>(&event)) {
    // Set before the finger is looked at, so a second finger also marks the frame as touch input.
    pending_.touch = true;
    if (!finger_) {
      // A touch can take over the pointer just by starting. After release_all has dropped a
      // finger, its later moves and its end are therefore ignored until a new touch begins.
      if (t->phase != TouchPhase::Started) return true;
      finger_ = t->id;
    } else if (*finger_ != t->id) {
      return true;  // a second finger is not the pointer
    }
    touch_pointer_ = true;
    // The position is set before the button changes, so a tap presses at the finger's place and
    // not where the pointer was last.
    set_pointer(io, t->x, t->y);
    switch (t->phase) {
      case TouchPhase::Started:
        lift_frames_ = 0;
        set_button(io, 0, true);
        break;
      case TouchPhase::Moved:
        break;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled:
        // This must run before the countdown is chosen, as it decides whether the release waits.
        // After a quick tap, 3 gives one frame with the press, one with the release, and a third
        // in which the pointer is gone; with the press already seen, 2 is enough.
        set_button(io, 0, false);
        finger_.reset();
        // The pointer leaves once a frame has seen the release, so nothing stays hovered.
        lift_frames_ = release_waiting_[0] ? 3 : 2;
        break;
    }
    return true;
  }
  if (const auto* f = std::get_if<FocusChanged>(&event)) {
    if (!f->focused) release_all(io);
    return true;
  }
  if (const auto* s = std::get_if<ScaleFactorChanged>(&event)) {
    set_scale_factor(s->scale);
    return true;
  }
  return false;
}

imui::FrameInput ImguiInput::begin_frame(ImGuiIO& io, WindowSize window, double now_seconds) {
  ensure_key_map(io);
  const auto s = static_cast<float>(scale_);
  io.DisplaySize = ImVec2(static_cast<float>(window.width) / s, static_cast<float>(window.height) / s);
  io.DisplayFramebufferScale = ImVec2(s, s);
  double dt = 1.0 / 60.0;
  // If the clock stands still or runs backwards, the frame keeps the default step of 1/60 s.
  if (last_time_ && now_seconds > *last_time_) dt = now_seconds - *last_time_;
  // The toolkit refuses a zero or negative step.
  io.DeltaTime = static_cast<float>(std::max(dt, 1e-6));
  last_time_ = now_seconds;

  // The toolkit reads this position as no mouse at all.
  if (lift_frames_ > 0 && --lift_frames_ == 0) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // A button passes at most one stage per frame. Handling both flags in the same pass would lift
  // it before the toolkit saw the press.
  for (int b = 0; b < 3; ++b) {
    if (pressed_unseen_[b]) {
      pressed_unseen_[b] = false;  // this frame sees the press
    } else if (release_waiting_[b]) {
      release_waiting_[b] = false;  // and the next one the release held back,
      io.MouseDown[b] = false;
      // which is that frame's pointer input (a click may act in it).
      (touch_pointer_ ? pending_.touch : pending_.pointer) = true;
    }
  }
  imui::FrameInput out = std::move(pending_);
  pending_ = {};
  // A finger resting without moving sends no events, yet the frame still counts as touch.
  if (finger_) out.touch = true;
  return out;
}

// An unseen press needs no mention here, since on_event already asked for a frame when it arrived.
bool ImguiInput::wants_next_frame() const {
  return lift_frames_ > 0 || std::any_of(std::begin(release_waiting_), std::end(release_waiting_), [](bool w) { return w; });
}

void ImguiInput::release_all(ImGuiIO& io) {
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  for (int b = 0; b < 3; ++b) {
    io.MouseDown[b] = false;
    pressed_unseen_[b] = false;
    release_waiting_[b] = false;
  }
  io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
  // Cleared along with the io flags, or the next key press would still carry a Ctrl or Alt held
  // before the focus went.
  modifiers_ = {};
  finger_.reset();
}

}  // namespace velk::platform
