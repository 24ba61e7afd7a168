// Touch points, the touch key word of each poll and the overlay's view.
#include "platform/touch.hpp"

#include <algorithm>
#include <cmath>

#include "settings/settings.hpp"

namespace velk {

namespace {

using namespace input_bits;

// The index is the sector number touch_direction_bits works out. Screen y grows downward, so a
// growing angle turns from RIGHT to DOWN, and the order here has to follow that.
constexpr std::array<std::uint16_t, 8> SECTOR_BITS = {RIGHT, RIGHT | DOWN, DOWN, DOWN | LEFT,
                                                      LEFT,  LEFT | UP,    UP,   UP | RIGHT};

// The player's movement bounds in game pixels.
constexpr TouchPos BOUNDS_LO{8, 16}, BOUNDS_HI{376, 432};

constexpr float STICK_MM = 12.0f;      // the floating stick's radius
constexpr float DEAD_ZONE = 0.3f;      // of a stick's radius
constexpr float SWIPE_STEP_MM = 6.0f;  // one menu step
constexpr float TAP_MM = 3.0f;         // a menu tap moves less than this
constexpr int SWIPE_STEPS_MAX = 64;    // per poll; the ring holds four anyway

// Kinds with no key of their own, such as Auto and Menu, give 0, and so does TOUCH_MOVEMENT.
// Callers can therefore OR the result in or test it without checking the kind first.
std::uint16_t kind_bit(std::uint8_t kind) {
  switch (static_cast<TouchControlKind>(kind)) {
    case TouchControlKind::Shot: return SHOT;
    case TouchControlKind::Bomb: return BOMB;
    case TouchControlKind::Focus: return FOCUS;
    case TouchControlKind::Pause: return PAUSE;
    case TouchControlKind::Skip: return SKIP;
    default: return 0;
  }
}

float length(TouchPos v) { return std::sqrt(v.x * v.x + v.y * v.y); }
TouchPos sub(TouchPos a, TouchPos b) { return {a.x - b.x, a.y - b.y}; }
TouchPos clamp_pos(TouchPos p) {
  return {std::clamp(p.x, BOUNDS_LO.x, BOUNDS_HI.x), std::clamp(p.y, BOUNDS_LO.y, BOUNDS_HI.y)};
}

// The Move region serves both the drag and the floating stick, the Stick control only the fixed
// stick. Every other control works in all modes.
bool uses(TouchMoveMode mode, TouchControlKind kind) {
  if (kind == TouchControlKind::Move) return mode != TouchMoveMode::FixedStick;
  if (kind == TouchControlKind::Stick) return mode == TouchMoveMode::FixedStick;
  return true;
}

}  // namespace

// Adding 360 keeps the angle positive for fmod, and the extra 22.5 centres each 45 degree sector
// on its direction. Straight up (0, -1) is -90 degrees, becomes 292.5, and 292.5 / 45 = 6.5 picks
// index 6, UP. A zero vector would read as RIGHT, so the stick code tests its dead zone before
// calling.
std::uint16_t touch_direction_bits(float dx, float dy) {
  const float degrees = std::atan2(dy, dx) * 57.29578f + 360.0f + 22.5f;
  // A NaN must stop here, because converting it to an index would be undefined.
  if (!std::isfinite(degrees)) return 0;
  const float sector = std::fmod(degrees, 360.0f) / 45.0f;
  return SECTOR_BITS[static_cast<std::size_t>(std::clamp(sector, 0.0f, 7.0f))];
}

std::unique_ptr<TouchInput> TouchInput::from_settings(const Settings& s) {
  auto t = std::make_unique<TouchInput>();
  t->layout = s.touch_layout;
  t->sensitivity = s.touch_sens;
  t->opacity = s.touch_opacity;
  t->mouse = s.touch_mouse;
  t->focus_toggle_mode = s.touch_focus == 1;
  t->enabled = s.touch == 1;
  // The cast needs a value the enum has, so anything above 2 becomes FixedStick.
  t->move_mode = static_cast<TouchMoveMode>(std::min<std::uint8_t>(s.touch_move, 2));
  t->autofire = s.touch_autofire;
  return t;
}

// Only the addresses are kept, so the ring and the flag must outlive their use here.
void TouchInput::attach(InjectedInput& ring, bool& blocked) {
  ring_ = &ring;
  blocked_ = &blocked;
}

// Window and area sizes are held to at least one pixel, so insets larger than the window can't
// produce an empty or negative area. A window 800 wide with insets of 50 on both sides gives x =
// 50 and w = 700.
void TouchInput::set_area(float window_w, float window_h, std::array<float, 4> insets, float scale_factor,
                          float picture_width) {
  window = {std::max(window_w, 1.0f), std::max(window_h, 1.0f)};
  area.x = std::min(insets[0], window.x - 1.0f);
  area.y = std::min(insets[1], window.y - 1.0f);
  area.w = std::max(window.x - insets[0] - insets[2], 1.0f);
  area.h = std::max(window.y - insets[1] - insets[3], 1.0f);
  area.px_per_mm = scale_factor * TOUCH_PX_PER_MM;
  // A picture 1280 wide gives 2 window pixels per game pixel. A width of 0 makes drag_steer take
  // its scale from the area instead.
  picture_scale = picture_width / 640.0f;
}

void TouchInput::set_game_state(const TouchGameState& state) {
  // Entering or leaving play changes what movement means, so nothing gathered under the old
  // meaning may carry over: neither the drag target, a half-made swipe nor waiting taps.
  if (state.in_play != game.in_play) {
    target_active = false;
    residual = {};
    swipe = {};
    if (ring_) ring_->clear();
    // Fingers stay tracked across the change, but motion they made before it is written off, or
    // the next poll would count it as a drag or a swipe.
    for (std::size_t i = 0; i < count_; ++i) points_[i].previous = points_[i].current;
    last_word = 0;
  }
  game = state;
}

// start admits a single movement finger, so the first match is the only one.
const TouchPoint* TouchInput::movement_point() const {
  for (std::size_t i = 0; i < count_; ++i)
    if (points_[i].kind == TOUCH_MOVEMENT) return &points_[i];
  return nullptr;
}

const TouchControl* TouchInput::first_stick() const {
  for (const TouchControl& c : current_list())
    if (c.kind == TouchControlKind::Stick) return &c;
  return nullptr;
}

std::vector<TouchRect> TouchInput::visible_buttons() const {
  std::vector<TouchRect> out;
  for (const TouchControl& c : current_list()) {
    // This and the next test must agree with the visible lambda in start, or a control could be
    // drawn without reacting, or react without being drawn.
    if (!c.visible || !uses(move_mode, c.kind)) continue;
    if (!game.in_play && (c.kind == TouchControlKind::Focus || c.kind == TouchControlKind::Skip ||
                          c.kind == TouchControlKind::Auto))
      continue;
    out.push_back(touch_button_rect(area, c));
  }
  return out;
}

// Without a ring, before attach or the first poll, the tap is dropped.
void TouchInput::queue_tap(std::uint16_t word) {
  if (ring_) ring_->push(word);  // refused while four wait: that tap is lost
}

// Decides once, at the press, what the finger is for; sliding onto another control later doesn't
// change it. A finger that hits nothing isn't stored, so its later moves and its release are
// ignored. So is a press with an id already tracked.
void TouchInput::start(std::uint64_t id, TouchPos p) {
  if (suspended || count_ >= TOUCH_POINTS_MAX) return;
  for (std::size_t i = 0; i < count_; ++i)
    if (points_[i].id == id) return;
  auto visible = [&](const TouchControl& c) {
    if (!c.visible || !uses(move_mode, c.kind)) return false;
    return game.in_play || (c.kind != TouchControlKind::Focus && c.kind != TouchControlKind::Skip &&
                            c.kind != TouchControlKind::Auto);
  };
  std::uint8_t kind = 0;
  bool hit = false;
  // Buttons are tried before the movement controls, so a button lying inside the Move region wins.
  // Among overlapping buttons the first in the list wins.
  for (const TouchControl& c : current_list()) {
    if (!visible(c) || c.kind == TouchControlKind::Move || c.kind == TouchControlKind::Stick) continue;
    const TouchRect r = touch_button_rect(area, c);
    // The hit circle reaches 20 percent past the button's half width: with hw = 40, a press up to
    // 48 pixels from the centre counts.
    if (length(sub(p, {r.cx, r.cy})) <= 1.2f * r.hw) {
      // These three act on the press itself. None of them queues a tap on release: end returns
      // early for a toggling Focus, and Auto and Menu have no key bit.
      if (c.kind == TouchControlKind::Focus && focus_toggle_mode) focus_toggled = !focus_toggled;
      if (c.kind == TouchControlKind::Auto) autofire = !autofire;
      if (c.kind == TouchControlKind::Menu) menu_request = true;
      kind = static_cast<std::uint8_t>(c.kind);
      hit = true;
      break;
    }
  }
  if (!hit) {
    for (const TouchControl& c : current_list()) {
      if (!visible(c)) continue;
      const TouchRect r = touch_button_rect(area, c);
      bool in = false;
      if (c.kind == TouchControlKind::Stick) {
        in = length(sub(p, {r.cx, r.cy})) <= 1.5f * r.hw;
      } else if (c.kind == TouchControlKind::Move) {
        in = std::fabs(p.x - r.cx) <= r.hw && std::fabs(p.y - r.cy) <= r.hh;
      }
      if (!in) continue;
      if (movement_point()) return;  // one movement finger at a time
      swipe = {};
      kind = TOUCH_MOVEMENT;
      hit = true;
      break;
    }
  }
  if (!hit) return;
  TouchPoint& t = points_[count_++];
  // The slot may still hold a finger that has ended, so it is reset before being filled.
  t = TouchPoint{};
  t.id = id;
  t.start = t.current = t.previous = t.anchor = p;
  t.kind = kind;
}

// Closes the gap by shifting later points down, which keeps the order of presses but changes their
// indices. A caller looping over points_ must stop after this call, as on_touch does.
void TouchInput::end(std::size_t index, bool cancel) {
  // A copy is needed because the shift below overwrites this slot.
  const TouchPoint t = points_[index];
  std::copy(points_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            points_.begin() + static_cast<std::ptrdiff_t>(count_), points_.begin() + static_cast<std::ptrdiff_t>(index));
  --count_;
  if (t.kind == TOUCH_MOVEMENT) {
    if (cancel) {
      target_active = false;
      return;
    }
    // Motion since the last poll would vanish with the point. Kept here, it still reaches the next
    // drag_steer.
    residual = sub(t.current, t.previous);
    // Outside play a short touch in the movement area confirms. max_dist never shrinks, so a
    // finger that wandered off and came back is no tap. At 6 pixels per mm the limit is 18 pixels.
    if (!game.in_play && t.max_dist < TAP_MM * area.px_per_mm) queue_tap(SHOT);
    return;
  }
  // A poll has already reported this press as held. Only a press that began and ended between two
  // polls needs a queued tap to be noticed at all.
  if (t.consumed) return;
  const auto kind = static_cast<TouchControlKind>(t.kind);
  if (kind == TouchControlKind::Focus && focus_toggle_mode) return;
  if (const std::uint16_t bit = kind_bit(t.kind)) queue_tap(bit);
}

// The coordinates of End and Cancel aren't used; the position from the last Move stands.
void TouchInput::on_touch(std::uint64_t id, TouchPhaseCode phase, float x, float y) {
  if (phase == TouchPhaseCode::Start) {
    start(id, {x, y});
    return;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    if (points_[i].id != id) continue;
    if (phase == TouchPhaseCode::Move) {
      TouchPoint& t = points_[i];
      t.current = {x, y};
      t.max_dist = std::max(t.max_dist, length(sub(t.current, t.start)));
    } else {
      end(i, phase == TouchPhaseCode::Cancel);
    }
    return;
  }
}

void TouchInput::on_mouse_move(float x, float y) {
  // Stored even with the button up, because on_mouse_button brings no position of its own.
  mouse_pos = {x, y};
  if (mouse_down) on_touch(TOUCH_MOUSE_ID, TouchPhaseCode::Move, x, y);
}

void TouchInput::on_mouse_button(bool down) {
  // Repeats are ignored. That includes the release of a button that was down when suspend cleared
  // mouse_down.
  if (down == mouse_down) return;
  mouse_down = down;
  on_touch(TOUCH_MOUSE_ID, down ? TouchPhaseCode::Start : TouchPhaseCode::End, mouse_pos.x, mouse_pos.y);
}

bool TouchInput::take_menu_request() {
  const bool r = menu_request;
  menu_request = false;
  return r;
}

// Fingers still on the glass are forgotten, and must be lifted and pressed again after resume to
// count. The focus toggle and auto-fire keep their state.
void TouchInput::suspend() {
  count_ = 0;
  if (ring_) ring_->clear();
  if (blocked_) *blocked_ = true;
  mouse_down = false;
  menu_request = false;
  target_active = false;
  residual = {};
  swipe = {};
  last_word = 0;
  suspended = true;
}

void TouchInput::resume() {
  suspended = false;
  if (blocked_) *blocked_ = false;
}

// Only the direction counts once the finger is outside the dead zone. With a radius of 100 that
// starts at 30 pixels, and going past the radius changes nothing.
std::uint16_t TouchInput::stick_direction(TouchPos finger, TouchPos centre, float radius) const {
  const TouchPos v = sub(finger, centre);
  if (length(v) < DEAD_ZONE * radius) return 0;
  return touch_direction_bits(v.x, v.y);
}

// Turns finger motion into a target point in game pixels, then picks the key combination whose
// single step ends nearest to it. The word passed in must already hold FOCUS if it applies, since
// that selects the speeds.
std::uint16_t TouchInput::drag_steer(std::uint16_t word) {
  const bool focused = (word & FOCUS) != 0;
  const float speed = focused ? game.speeds[2] : game.speeds[0];
  const float diag = focused ? game.speeds[3] : game.speeds[1];
  const float scale = picture_scale > 0 ? picture_scale : std::min(area.w / 640.0f, area.h / 480.0f);
  // Converts window pixels to game pixels: at scale 2 and sensitivity 1, a 10 pixel drag moves the
  // target by 5.
  const float s = sensitivity / scale;
  const float sx = game.axis.x * speed, sy = game.axis.y * speed;
  const float dx = game.axis.x * diag, dy = game.axis.y * diag;
  // The previous poll's player and step; this poll's are stored for the next.
  const TouchPos last_player = prev_player, last_step = prev_step;
  prev_player = game.player;
  prev_step = {};

  TouchPoint* mv = nullptr;
  for (std::size_t i = 0; i < count_; ++i)
    if (points_[i].kind == TOUCH_MOVEMENT) mv = &points_[i];
  TouchPos delta{};
  if (mv) {
    delta = sub(mv->current, mv->previous);
    // Moving previous up makes each bit of motion count once.
    mv->previous = mv->current;
  }
  // Lets a finger lifted since the last poll still steer with its final motion.
  const bool had_residual = residual.x != 0 || residual.y != 0;
  delta = {delta.x + residual.x, delta.y + residual.y};
  residual = {};
  // While the player can't be steered, finger motion has already been used up above and is
  // discarded, so it doesn't burst out when control returns.
  if (!game.steerable || !(mv || target_active || had_residual)) {
    target_active = false;
    return 0;
  }
  // Where the player will be once the previous poll's step has moved it.
  const TouchPos base = clamp_pos({game.player.x + last_step.x, game.player.y + last_step.y});
  // A player that moved more than three steps since the last poll was placed elsewhere, not
  // steered there. The old target is then dropped and a new one starts at the player's position.
  // At speed 4 the limit is 12 game pixels.
  const float jump = 3.0f * std::max({sx, sy, 1.0f});
  const bool near = std::fabs(game.player.x - last_player.x) <= jump && std::fabs(game.player.y - last_player.y) <= jump;
  // Continuing from the old target keeps distance the player hasn't covered yet, as when the
  // finger outruns it.
  const TouchPos from = target_active && near ? target : base;
  // Clamping stops a drag past the edge from piling up, so turning back takes effect at once.
  target = clamp_pos({from.x + s * delta.x, from.y + s * delta.y});
  const TouchPos offset = sub(target, base);

  struct Candidate {
    float x, y;
    std::uint16_t bits;
  };
  // Standing still comes first, and the strict comparison below lets it win ties. At speed 4, an
  // offset of 3 to the right leaves squared errors of 9 for staying and 1 for RIGHT, so it moves;
  // at 1.5 they are 2.25 and 6.25, so it stays. This keeps the player from jittering around the
  // target.
  const Candidate candidates[9] = {{0, 0, 0},          {sx, 0, RIGHT},           {-sx, 0, LEFT},
                                   {0, sy, DOWN},      {0, -sy, UP},             {dx, dy, DOWN | RIGHT},
                                   {-dx, dy, DOWN | LEFT}, {dx, -dy, UP | RIGHT}, {-dx, -dy, UP | LEFT}};
  std::size_t best = 0;
  float best_d = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    const float ex = offset.x - candidates[i].x, ey = offset.y - candidates[i].y;
    const float d = ex * ex + ey * ey;
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  // After the finger lifts, the target lives on until no step would bring the player closer.
  target_active = mv != nullptr || best != 0;
  prev_step = {candidates[best].x, candidates[best].y};
  return candidates[best].bits;
}

// Builds the held word in a fixed order: buttons first, then auto-fire and toggled focus, then
// movement, because drag_steer reads FOCUS from the word so far. Outside play, drag movement
// becomes queued taps instead of held bits.
std::uint16_t TouchInput::poll_keys(InjectedInput& ring) {
  if (!ring_) ring_ = &ring;
  if (suspended) return 0;
  std::uint16_t word = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    TouchPoint& t = points_[i];
    // Tells end that this press has been reported, so the release doesn't add a second one.
    t.consumed = true;
    // In toggle mode the finger itself holds nothing; focus_toggled supplies the bit below, and
    // only in play.
    if (focus_toggle_mode && t.kind == static_cast<std::uint8_t>(TouchControlKind::Focus)) continue;
    word |= kind_bit(t.kind);
  }
  TouchPoint* mv = nullptr;
  for (std::size_t i = 0; i < count_; ++i)
    if (points_[i].kind == TOUCH_MOVEMENT) mv = &points_[i];
  const float stick_r = STICK_MM * area.px_per_mm;

  if (game.in_play) {
    if (autofire && game.shooting_allowed) word |= SHOT;
    if (focus_toggle_mode && focus_toggled) word |= FOCUS;
    switch (move_mode) {
      case TouchMoveMode::FixedStick: {
        // The sticks don't read these, but keeping them current gives drag_steer a fresh starting
        // point if the mode changes.
        prev_player = game.player;
        prev_step = {};
        const TouchControl* stick = first_stick();
        if (mv && stick) {
          const TouchRect r = touch_button_rect(area, *stick);
          word |= stick_direction(mv->current, {r.cx, r.cy}, r.hw);
        }
        break;
      }
      case TouchMoveMode::FloatingStick: {
        prev_player = game.player;
        prev_step = {};
        if (!mv) break;
        TouchPos h = sub(mv->current, mv->anchor);
        const float len = length(h);
        // The anchor trails a finger that goes beyond the radius, so reversing responds without
        // first crossing the whole overshoot. With stick_r = 60 and the finger 100 away, pull is
        // 0.4: the anchor moves 40 pixels and h shrinks to 60.
        if (len > stick_r) {
          const float pull = (len - stick_r) / len;
          mv->anchor = {mv->anchor.x + h.x * pull, mv->anchor.y + h.y * pull};
          h = {h.x * stick_r / len, h.y * stick_r / len};
        }
        if (length(h) >= DEAD_ZONE * stick_r) word |= touch_direction_bits(h.x, h.y);
        break;
      }
      case TouchMoveMode::Drag:
        word |= drag_steer(word);
        break;
    }
  } else {
    switch (move_mode) {
      case TouchMoveMode::FixedStick: {
        const TouchControl* stick = first_stick();
        if (mv && stick) {
          const TouchRect r = touch_button_rect(area, *stick);
          word |= stick_direction(mv->current, {r.cx, r.cy}, r.hw);
        }
        break;
      }
      case TouchMoveMode::FloatingStick:
        if (mv) word |= stick_direction(mv->current, mv->anchor, stick_r);
        break;
      case TouchMoveMode::Drag: {
        if (mv) {
          // Short motions add up over several polls until they make a full step.
          swipe = {swipe.x + mv->current.x - mv->previous.x, swipe.y + mv->current.y - mv->previous.y};
          mv->previous = mv->current;
        }
        const float step = SWIPE_STEP_MM * area.px_per_mm;
        // A step of zero would satisfy the tests below without end and then divide by zero in
        // fmod.
        if (!(step > 0)) break;
        int steps = 0;
        // Each pass takes one step off the longer axis. With step = 36 and swipe (80, 40): RIGHT
        // leaves 44, RIGHT leaves 8, then DOWN leaves y at 4, and the loop ends with (8, 4) kept
        // for later polls.
        for (; steps < SWIPE_STEPS_MAX; ++steps) {
          // A step whose tap finds the ring full is still taken.
          if (std::fabs(swipe.x) >= step && std::fabs(swipe.x) >= std::fabs(swipe.y)) {
            const bool right = swipe.x > 0;
            swipe.x += right ? -step : step;
            queue_tap(right ? RIGHT : LEFT);
          } else if (std::fabs(swipe.y) >= step) {
            const bool down = swipe.y > 0;
            swipe.y += down ? -step : step;
            queue_tap(down ? DOWN : UP);
          } else {
            break;
          }
        }
        if (steps == SWIPE_STEPS_MAX) {
          // A jump of many steps at once keeps only the part below one step.
          swipe = {std::fmod(swipe.x, step), std::fmod(swipe.y, step)};
        }
        break;
      }
    }
  }
  // Kept for the overlay; delivered adds the taps to it.
  last_word = word;
  return word;
}

TouchView TouchInput::overlay_view() const {
  TouchView v;
  for (const TouchRect& r : visible_buttons()) {
    const auto kind = static_cast<std::uint8_t>(r.kind);
    // Using the last word also lights buttons held without a finger, such as SHOT under auto-fire
    // or a toggled FOCUS.
    bool pressed = (last_word & kind_bit(kind)) != 0 || (r.kind == TouchControlKind::Auto && autofire);
    // Fingers are checked as well, since controls like Menu never show up in the word.
    for (std::size_t i = 0; i < count_ && !pressed; ++i) {
      const std::uint8_t k = points_[i].kind == TOUCH_MOVEMENT ? static_cast<std::uint8_t>(TouchControlKind::Move)
                                                               : points_[i].kind;
      pressed = k == kind;
    }
    v.controls.push_back({r, pressed});
  }
  if (const TouchPoint* mv = movement_point()) {
    switch (move_mode) {
      case TouchMoveMode::Drag:
        v.stick = true;
        v.base = mv->start;
        v.knob = mv->current;
        v.radius = 0;
        break;
      case TouchMoveMode::FloatingStick:
        v.stick = true;
        v.base = mv->anchor;
        v.knob = mv->current;
        // Must match the radius poll_keys uses, so that the drawn ring shows where the anchor
        // starts to trail.
        v.radius = STICK_MM * area.px_per_mm;
        break;
      case TouchMoveMode::FixedStick:
        if (const TouchControl* stick = first_stick()) {
          const TouchRect r = touch_button_rect(area, *stick);
          v.stick = true;
          v.base = {r.cx, r.cy};
          v.radius = r.hw;
          const TouchPos d = sub(mv->current, v.base);
          // Holds the knob on the ring: with radius 50 and the finger 100 away, k is 0.5. The
          // 0.001 floor avoids dividing by zero when the finger is exactly on the centre.
          const float k = std::min(v.radius / std::max(length(d), 0.001f), 1.0f);
          v.knob = {v.base.x + d.x * k, v.base.y + d.y * k};
        }
        break;
    }
  }
  v.opacity = opacity;
  v.autofire = autofire;
  v.label_mode = !game.in_play ? 0 : (game.shooting_allowed ? 1 : 2);
  return v;
}

}  // namespace velk
