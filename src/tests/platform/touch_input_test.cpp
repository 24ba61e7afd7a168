/*
 * Feeds finger and mouse events to the touch input and checks the input words that come out when
 * the session host is polled. Events update tracked points at once, while directions and held
 * buttons are worked out at a poll, and short taps wait in the host's ring until polls deliver
 * them. The game state decides how movement is read: steering while in play, swipes and confirming
 * taps in menus. Tests therefore set that state first, then send events, then poll, since each
 * poll counts as a frame and changes what the next one returns.
 */
#include "platform/touch.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "settings/settings.hpp"

namespace velk {
namespace {

// Bits of the word a poll returns; a diagonal is two direction bits together.
constexpr std::uint16_t SHOT = 0x0001, BOMB = 0x0002, FOCUS = 0x0004, UP = 0x0010, DOWN = 0x0020, LEFT = 0x0040,
                        RIGHT = 0x0080;
// Pixels per millimetre at scale 1, 160 / 25.4, about 6.299; distances below are written in
// millimetres through it.
constexpr float MM = TOUCH_PX_PER_MM;
using P = TouchPhaseCode;

TEST(TouchButtonRect, PlacesControlsInsideTheArea) {
  const TouchArea area;  // 640 x 480 at 160 dpi
  struct Case {
    const char* what;
    TouchArea area;
    TouchControl control;
    TouchRect rect;
  };
  // SHOT would be centred at 0.935 x 640 = 598.4 and stick out on the right, so it moves to 640 -
  // 47.244. The move zone is cut instead of moved: centred at 64 and 384 wide it spans -128 to
  // 256, and the part from 0 to 256 has centre and half width 128.
  const Case cases[] = {
      {"shot, pushed in from the right edge", area, {0.935f, 0.75f, 15, 15, 1, TouchControlKind::Shot, true},
       {592.756f, 360, 47.244f, 47.244f, 1, TouchControlKind::Shot}},
      {"wider than a narrow area: centred", {10, 20, 60, 480, MM}, {0.9f, 0.5f, 15, 15, 1, TouchControlKind::Bomb, true},
       {40, 260, 47.244f, 47.244f, 1, TouchControlKind::Bomb}},
      {"taller than a flat area: centred", {0, 0, 640, 50, MM}, {0.5f, 0.1f, 15, 15, 0.5f, TouchControlKind::Bomb, true},
       {320, 25, 47.244f, 47.244f, 0.5f, TouchControlKind::Bomb}},
      {"move zone cut at the left edge", area, {0.1f, 0.5f, 0.6f, 1, 1, TouchControlKind::Move, true},
       {128, 240, 128, 240, 1, TouchControlKind::Move}},
      {"negative size counts as none", area, {0.5f, 1.5f, -8, -8, 1, TouchControlKind::Menu, true},
       {320, 480, 0, 0, 1, TouchControlKind::Menu}},
      {"inverted move zone is empty", area, {0.5f, 0.5f, -0.2f, 0.2f, 1, TouchControlKind::Move, true},
       {320, 240, 0, 48, 1, TouchControlKind::Move}},
  };
  for (const Case& c : cases) {
    const TouchRect r = touch_button_rect(c.area, c.control);
    EXPECT_NEAR(r.cx, c.rect.cx, 1e-3) << c.what;
    EXPECT_NEAR(r.cy, c.rect.cy, 1e-3) << c.what;
    EXPECT_NEAR(r.hw, c.rect.hw, 1e-3) << c.what;
    EXPECT_NEAR(r.hh, c.rect.hh, 1e-3) << c.what;
    EXPECT_EQ(r.opacity, c.rect.opacity) << c.what;
    EXPECT_EQ(r.kind, c.rect.kind) << c.what;
  }
  // A square area counts as landscape.
  EXPECT_TRUE((TouchArea{0, 0, 300, 300, MM}.landscape()));
  EXPECT_FALSE((TouchArea{0, 0, 299, 300, MM}.landscape()));
}

// Mirroring replaces x by 1 - x, so SHOT goes from 0.935 to 0.065, and a second pass restores the
// list.
TEST(TouchButtonRect, MirroringOneListTwiceGivesItBack) {
  TouchLayout l = TouchLayout::default_layout();
  mirror_touch_list(l.landscape);
  EXPECT_FLOAT_EQ(l.landscape[0].x, 0.7f);
  EXPECT_FLOAT_EQ(l.landscape[2].x, 0.065f);
  EXPECT_FLOAT_EQ(l.portrait[0].x, 0.275f);  // the other list stays
  mirror_touch_list(l.landscape);
  EXPECT_TRUE(touch_layout_eq(l, TouchLayout::default_layout()));
}

// Screen y grows downwards, so a positive dy means DOWN. Sectors are 45 degrees wide and change
// 22.5 degrees from an axis, where the slope is 0.4142: 0.41 is still RIGHT and 0.42 is already
// diagonal. A NaN gives no direction.
TEST(TouchDirection, EightSectorsClockwiseFromTheRight) {
  struct Case {
    float dx, dy;
    std::uint16_t bits;
  };
  const Case cases[] = {{1, 0, RIGHT},       {1, 1, RIGHT | DOWN}, {0, 1, DOWN},       {-1, 1, DOWN | LEFT},
                        {-1, 0, LEFT},       {-1, -1, LEFT | UP},  {0, -1, UP},        {1, -1, UP | RIGHT},
                        {1, 0.41f, RIGHT},   {1, 0.42f, RIGHT | DOWN}, {1, -0.41f, RIGHT}, {NAN, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(touch_direction_bits(c.dx, c.dy), c.bits) << c.dx << "," << c.dy;
}

// A session host with the touch input in its slot, as the App builds it.
struct Session {
  // Borrowed from the input that the host takes over, so it may be used only while the host lives.
  TouchInput* touch = nullptr;
  std::unique_ptr<NativeHost> host;
  explicit Session(TouchMoveMode mode = TouchMoveMode::FloatingStick, bool autofire = false,
                   bool focus_toggle = false) {
    Settings s = Settings::built_in();
    s.touch_autofire = autofire;
    s.touch_move = static_cast<std::uint8_t>(mode);
    s.touch_focus = focus_toggle ? 1 : 0;
    auto t = TouchInput::from_settings(s);
    // The plain pointer has to be taken before the move on the next line empties t.
    touch = t.get();
    host = setup_session_input(s, nullptr, std::move(t));
  }
  std::uint16_t poll() { return host->poll_input().input; }
  void play(bool in_play, TouchPos player = {192, 384}) {
    TouchGameState g;
    g.in_play = in_play;
    g.steerable = true;
    g.player = player;
    // The second and fourth speeds are the first and third divided by the square root of 2, the
    // per-axis part of a diagonal step.
    g.speeds = {4, 2.8284f, 2, 1.4142f};
    touch->set_game_state(g);
  }
  // Start and end come with no poll between them, so the press can reach the game only through the
  // ring.
  void tap(std::uint64_t id, float x, float y) {
    touch->on_touch(id, P::Start, x, y);
    touch->on_touch(id, P::End, x, y);
  }
};

// Default landscape centres on 640 x 480.
constexpr TouchPos SHOT_AT{592.756f, 360}, BOMB_AT{601.6f, 225.6f}, MENU_AT{25.6f, 43.2f}, FOCUS_AT{534.4f, 432};
// Inside the default move zone, which covers the left 384 px, and clear of MENU.
constexpr TouchPos ZONE_AT{100, 240};

TEST(TouchInput, TapsBetweenPollsReachTheGameThroughTheHostRing) {
  Session s;
  s.play(true);
  s.tap(1, SHOT_AT.x, SHOT_AT.y);
  // A tap lasts one frame and is followed by a released one.
  EXPECT_EQ(s.poll(), SHOT);
  EXPECT_EQ(s.poll(), 0);

  // Five quick taps: four wait, the fifth is lost; one every other frame.
  for (std::uint64_t id = 10; id < 15; ++id) s.tap(id, BOMB_AT.x, BOMB_AT.y);
  EXPECT_EQ(s.host->injected.waiting(), 4u);
  std::vector<std::uint16_t> words;
  // Four waiting taps need eight polls, because a released frame separates equal presses; the
  // ninth shows the ring is empty.
  for (int i = 0; i < 9; ++i) words.push_back(s.poll());
  EXPECT_EQ(words, (std::vector<std::uint16_t>{BOMB, 0, BOMB, 0, BOMB, 0, BOMB, 0, 0}));

  // Held across a poll: held bits, no tap at the release.
  s.touch->on_touch(20, P::Start, SHOT_AT.x, SHOT_AT.y + 50);  // inside 1.2 r
  EXPECT_EQ(s.poll(), SHOT);
  EXPECT_EQ(s.poll(), SHOT);
  // The end position lies far from the button, yet the release still belongs to the finger's
  // original press.
  s.touch->on_touch(20, P::End, 0, 0);
  EXPECT_EQ(s.poll(), 0);
  EXPECT_EQ(s.host->injected.waiting(), 0u);
  // Just past 1.2 r hits nothing.
  s.touch->on_touch(21, P::Start, SHOT_AT.x, SHOT_AT.y + 1.21f * 47.244f);
  EXPECT_EQ(s.touch->point_count(), 0u);
}

TEST(TouchInput, OverlappingButtonsGoToTheFirstListedAndMenuAndAutoActAtThePress) {
  Session s;
  s.play(true);
  TouchLayout l = TouchLayout::default_layout();
  // At 10 mm both buttons have a half size of 31.5 px. The touch at x 330 is 10 px from BOMB's
  // centre and 2.8 px from SHOT's, so list order decides and not distance.
  l.landscape = {{0.5f, 0.5f, 10, 10, 1, TouchControlKind::Bomb, true},
                 {0.52f, 0.5f, 10, 10, 1, TouchControlKind::Shot, true},
                 {0.1f, 0.1f, 8, 8, 1, TouchControlKind::Menu, true},
                 {0.3f, 0.1f, 8, 8, 1, TouchControlKind::Auto, true},
                 {0.5f, 0.1f, 8, 8, 1, TouchControlKind::Shot, false}};
  s.touch->set_layout(l);
  s.touch->on_touch(1, P::Start, 330, 240);  // nearer the SHOT centre, inside both
  EXPECT_EQ(s.poll(), BOMB);
  s.touch->on_touch(1, P::End, 330, 240);
  s.tap(2, 64, 48);
  EXPECT_TRUE(s.touch->take_menu_request());
  // Taking the request clears it, so one press opens the menu once.
  EXPECT_FALSE(s.touch->take_menu_request());
  EXPECT_EQ(s.host->injected.waiting(), 0u);  // MENU queues nothing
  s.tap(3, 192, 48);
  EXPECT_TRUE(s.touch->autofire);
  EXPECT_EQ(s.poll(), SHOT);  // auto-fire while shooting is allowed
  s.tap(4, 320, 48);          // a hidden control is not hit
  EXPECT_EQ(s.touch->point_count(), 0u);
  EXPECT_EQ(s.host->injected.waiting(), 0u);
}

TEST(TouchInput, OneMovementFingerAtATimeAndSixteenPointsAtMost) {
  Session s;
  s.play(true);
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(2, P::Start, ZONE_AT.x + 20, ZONE_AT.y);
  // A second finger in the zone is ignored at its start and not merely put on hold.
  EXPECT_EQ(s.touch->point_count(), 1u);
  s.touch->on_touch(1, P::End, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(2, P::Move, ZONE_AT.x + 200, ZONE_AT.y);  // never promoted
  EXPECT_EQ(s.touch->point_count(), 0u);
  EXPECT_EQ(s.touch->movement_point(), nullptr);

  // Seventeen starts, one more than fit: ids 100 to 115 are tracked and 116 is dropped.
  for (std::uint64_t id = 100; id < 117; ++id) s.touch->on_touch(id, P::Start, SHOT_AT.x, SHOT_AT.y);
  EXPECT_EQ(s.touch->point_count(), TOUCH_POINTS_MAX);
  s.touch->on_touch(100, P::Start, SHOT_AT.x, SHOT_AT.y);  // already tracked
  EXPECT_EQ(s.touch->point_count(), TOUCH_POINTS_MAX);
  s.touch->on_touch(105, P::End, 0, 0);
  // Id 105 sat at index 5, so after its removal the next one, 106, has moved down into that place.
  EXPECT_EQ(s.touch->point(5).id, 106u);  // the others keep their order
}

TEST(TouchInput, MenuSwipesStepAndShortTapsConfirm) {
  Session s(TouchMoveMode::Drag);
  s.play(false);
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  // A step costs 6 mm along the longer axis: 20 mm right gives three RIGHT presses with a released
  // frame after each, and 2 mm remain. The 2 mm downwards are also kept.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 20 * MM, ZONE_AT.y + 2 * MM);
  std::vector<std::uint16_t> words;
  for (int i = 0; i < 6; ++i) words.push_back(s.poll());
  EXPECT_EQ(words, (std::vector<std::uint16_t>{RIGHT, 0, RIGHT, 0, RIGHT, 0}));
  EXPECT_NEAR(s.touch->swipe.x, 2 * MM, 1e-3);
  EXPECT_NEAR(s.touch->swipe.y, 2 * MM, 1e-3);
  // 4 mm more upwards and left: the vertical one wins only once it is longer.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 20 * MM, ZONE_AT.y - 2 * MM);
  EXPECT_EQ(s.poll(), 0);
  // The kept swipe is 2 mm right and has gone from 2 mm down to 2 mm up; 4 more make it 6 mm up,
  // which is longer than the sideways part and enough for a step.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 20 * MM, ZONE_AT.y - 6 * MM);
  EXPECT_EQ(s.poll(), UP);
  s.touch->on_touch(1, P::End, ZONE_AT.x, ZONE_AT.y);  // moved far: no confirm
  EXPECT_EQ(s.host->injected.waiting(), 0u);

  s.touch->on_touch(2, P::Start, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(2, P::Move, ZONE_AT.x + 2.9f * MM, ZONE_AT.y);
  s.touch->on_touch(2, P::End, ZONE_AT.x, ZONE_AT.y);  // back at the start, but it went 2.9 mm
  EXPECT_EQ(s.poll(), 0);  // the released frame after UP
  EXPECT_EQ(s.poll(), SHOT);
  s.touch->on_touch(3, P::Start, ZONE_AT.x, ZONE_AT.y);
  // The limit for a tap lies between 2.9 and 3.1 mm and applies to the farthest distance reached,
  // so returning to the start does not turn this into a confirm.
  s.touch->on_touch(3, P::Move, ZONE_AT.x + 3.1f * MM, ZONE_AT.y);
  s.touch->on_touch(3, P::Move, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(3, P::End, ZONE_AT.x, ZONE_AT.y);
  EXPECT_EQ(s.host->injected.waiting(), 0u);
  // In menus FOCUS, SKIP and AUTO are not offered; BOMB and MENU are.
  EXPECT_EQ(s.touch->visible_buttons().size(), 5u);
}

TEST(TouchInput, FloatingStickFollowsAFingerThatLeavesIt) {
  Session s;
  s.play(true);
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  EXPECT_EQ(s.poll(), 0);
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 30 * MM, ZONE_AT.y);
  EXPECT_EQ(s.poll(), RIGHT);
  // The stick's radius is 12 mm. At 30 mm the finger is outside it, so the anchor is pulled along
  // to 30 - 12 = 18 mm.
  EXPECT_NEAR(s.touch->point(0).anchor.x, ZONE_AT.x + 18 * MM, 1e-3);
  // Now 11 mm from the moved anchor and inside the radius, so the anchor does not follow back.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 29 * MM, ZONE_AT.y);
  EXPECT_EQ(s.poll(), RIGHT);
  EXPECT_NEAR(s.touch->point(0).anchor.x, ZONE_AT.x + 18 * MM, 1e-3);
  // Inside the dead zone: no direction. Outside play the anchor stays put.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 18 * MM + 3.5f * MM, ZONE_AT.y);
  EXPECT_EQ(s.poll(), 0);
  s.play(false);
  // Straight below the anchor and 40 mm away, well beyond the radius; in play this would have
  // pulled the anchor down.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 18 * MM, ZONE_AT.y + 40 * MM);
  EXPECT_EQ(s.poll(), DOWN);
  EXPECT_NEAR(s.touch->point(0).anchor.x, ZONE_AT.x + 18 * MM, 1e-3);
  EXPECT_NEAR(s.touch->point(0).anchor.y, ZONE_AT.y, 1e-3);
}

TEST(TouchInput, FixedStickAndFocusToggle) {
  // The last argument makes FOCUS a toggle instead of a button that acts while held.
  Session s(TouchMoveMode::FixedStick, false, true);
  s.play(true);
  const TouchPos stick{75.591f, 336};  // r 75.59, pushed in from the left
  // The touch is outside the ring of 75.59 px but within the catch range of 1.5 x 75.59 = 113.4.
  s.touch->on_touch(1, P::Start, stick.x + 100, stick.y);  // within 1.5 r
  EXPECT_EQ(s.touch->point_count(), 1u);
  EXPECT_EQ(s.poll(), RIGHT);
  s.touch->on_touch(1, P::Move, stick.x + 20, stick.y - 20);  // |v| 28 > 0.3 r
  EXPECT_EQ(s.poll(), RIGHT | UP);
  // The dead zone ends at 0.3 x 75.59 = 22.7 px: 20 px falls inside it, while the diagonal before
  // was 28.3 px long.
  s.touch->on_touch(1, P::Move, stick.x + 20, stick.y);  // inside the dead zone
  EXPECT_EQ(s.poll(), 0);
  const TouchView v = s.touch->overlay_view();
  ASSERT_TRUE(v.stick);
  EXPECT_NEAR(v.radius, 75.591f, 1e-3);
  s.touch->on_touch(1, P::Move, stick.x, stick.y + 200);
  const TouchView far = s.touch->overlay_view();
  EXPECT_NEAR(far.knob.y, stick.y + 75.591f, 1e-3);  // the knob stays on the ring
  s.touch->on_touch(1, P::End, 0, 0);

  s.tap(2, FOCUS_AT.x, FOCUS_AT.y);
  // The finger is already up; both polls read FOCUS because the tap switched it on.
  EXPECT_EQ(s.poll(), FOCUS);
  EXPECT_EQ(s.poll(), FOCUS);
  s.play(false);  // the toggle is kept but shows nothing in menus
  EXPECT_EQ(s.poll(), 0);
  s.play(true);
  EXPECT_EQ(s.poll(), FOCUS);
}

// A poll starts from the reported player position plus the step of the word sent last. It then
// compares standing still with the eight directions by the squared distance each leaves to the
// target, and standing still wins a tie. With offset 2 and step 4 both leave 2, so nothing is
// pressed.
TEST(TouchInput, DragSteeringStepsTowardsTheFingersTarget) {
  Session s(TouchMoveMode::Drag);
  s.play(true, {192, 384});
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 10, ZONE_AT.y);
  // Target 202: right (offset 10 against the step of 4).
  EXPECT_EQ(s.poll(), RIGHT);
  EXPECT_EQ(s.touch->target, (TouchPos{202, 384}));
  // The player moved 4; base 196 + 4 = 200, offset 2: a tie with right keeps none.
  s.play(true, {196, 384});
  EXPECT_EQ(s.poll(), 0);
  // Base 196, offset 6: right.
  EXPECT_EQ(s.poll(), RIGHT);
  // A respawn far away restarts from the player: base (104, 100), offset (0, 3).
  s.play(true, {100, 100});
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 10, ZONE_AT.y + 3);
  // From offset (0, 3), DOWN leaves 1 and standing still leaves 9 in squared distance.
  EXPECT_EQ(s.poll(), DOWN);
  EXPECT_EQ(s.touch->target, (TouchPos{104, 103}));
  // The last stretch before lifting still moves: base (100, 108), target
  // (112, 103), offset (12, -5): up-right (88.83) beats right (89).
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 18, ZONE_AT.y + 3);
  s.touch->on_touch(1, P::End, 0, 0);
  s.play(true, {100, 104});
  // Up-right leaves (9.17, -2.17), squared 88.83; RIGHT leaves (8, -5), squared 89.
  EXPECT_EQ(s.poll(), UP | RIGHT);
  // And it keeps catching up with the target after the finger is gone.
  EXPECT_EQ(s.poll(), RIGHT);
}

TEST(TouchInput, DragScaleComesFromThePictureOrElseTheArea) {
  for (const float picture : {0.0f, 1280.0f, 640.0f}) {
    Session s(TouchMoveMode::Drag);
    // The scale is picture width over 640: 1280 gives 2 and 640 gives 1. A width of 0 falls back
    // to the 1280 x 960 area, again 2. The 4 px drag is thus 2 game pixels or 4, and only 4 is
    // worth a step.
    s.touch->set_area(1280, 960, {0, 0, 0, 0}, 1, picture);
    s.play(true);
    s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
    s.touch->on_touch(1, P::Move, ZONE_AT.x + 4, ZONE_AT.y);
    // Twice the picture (also derived from the area): 2 game pixels, a tie that keeps none.
    EXPECT_EQ(s.poll(), picture == 640.0f ? RIGHT : 0) << picture;
  }
}

TEST(TouchInput, AreaFromTheWindowAndItsInsets) {
  TouchInput t;
  // Insets are left, top, right, bottom: 800 - 10 - 30 = 760 wide and 600 - 20 - 40 = 540 high.
  t.set_area(800, 600, {10, 20, 30, 40}, 2, 720);
  EXPECT_EQ(t.area.x, 10);
  EXPECT_EQ(t.area.y, 20);
  EXPECT_EQ(t.area.w, 760);
  EXPECT_EQ(t.area.h, 540);
  EXPECT_FLOAT_EQ(t.area.px_per_mm, 2 * MM);
  EXPECT_FLOAT_EQ(t.picture_scale, 720.0f / 640.0f);
  // The width is raised to 1 and the insets are cut so that at least one pixel remains each way:
  // left becomes 0 and top 99.
  t.set_area(0, 100, {500, 500, 500, 0}, 1, 0);  // insets past the window
  EXPECT_EQ(t.window, (TouchPos{1, 100}));
  EXPECT_EQ(t.area.x, 0);
  EXPECT_EQ(t.area.y, 99);
  EXPECT_EQ(t.area.w, 1);
  EXPECT_EQ(t.area.h, 1);
}

TEST(TouchInput, SuspendDropsEverythingAndBlocksTheHost) {
  Session s(TouchMoveMode::Drag);
  s.play(true);
  s.tap(1, SHOT_AT.x, SHOT_AT.y);
  s.touch->on_touch(2, P::Start, BOMB_AT.x, BOMB_AT.y);
  s.touch->on_mouse_move(MENU_AT.x, MENU_AT.y);
  // Pressing on MENU raises a menu request, so suspend has a waiting tap, two held points and a
  // request to drop.
  s.touch->on_mouse_button(true);
  ASSERT_EQ(s.touch->point_count(), 2u);  // BOMB and the mouse on MENU
  s.touch->suspend();
  EXPECT_TRUE(s.host->touch_blocked);
  EXPECT_EQ(s.host->injected.waiting(), 0u);
  EXPECT_EQ(s.touch->point_count(), 0u);
  EXPECT_FALSE(s.touch->take_menu_request());
  EXPECT_FALSE(s.touch->mouse_down);
  // Touches that begin while suspended are ignored, not stored, so the same id has to start again
  // after resume.
  s.touch->on_touch(3, P::Start, SHOT_AT.x, SHOT_AT.y);
  EXPECT_EQ(s.touch->point_count(), 0u);
  EXPECT_EQ(s.poll(), 0);
  s.touch->resume();
  EXPECT_FALSE(s.host->touch_blocked);
  s.touch->on_touch(3, P::Start, SHOT_AT.x, SHOT_AT.y);
  EXPECT_EQ(s.poll(), SHOT);
}

TEST(TouchInput, MouseActsAsOneFinger) {
  Session s;
  s.play(true);
  s.touch->on_mouse_move(SHOT_AT.x, SHOT_AT.y);
  // Moving without the button only records the position and makes no finger.
  EXPECT_EQ(s.touch->point_count(), 0u);
  s.touch->on_mouse_button(true);
  s.touch->on_mouse_button(true);  // unchanged: nothing
  ASSERT_EQ(s.touch->point_count(), 1u);
  EXPECT_EQ(s.touch->point(0).id, TOUCH_MOUSE_ID);
  s.touch->on_mouse_move(SHOT_AT.x + 10, SHOT_AT.y);
  // Dragging with the button down counts towards the farthest distance, as it does for a finger.
  EXPECT_FLOAT_EQ(s.touch->point(0).max_dist, 10);
  s.touch->on_mouse_button(false);
  EXPECT_EQ(s.touch->point_count(), 0u);
  EXPECT_EQ(s.poll(), SHOT);  // pressed and released before a poll: a tap
}

TEST(TouchInput, LeavingPlayResetsTheDragAndTheRing) {
  Session s(TouchMoveMode::Drag);
  s.play(true);
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 30, ZONE_AT.y);
  EXPECT_EQ(s.poll(), RIGHT);
  // This movement and the BOMB tap are left unpolled on purpose, so leaving play has something
  // pending to discard.
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 60, ZONE_AT.y);
  s.tap(2, BOMB_AT.x, BOMB_AT.y);
  s.play(false);
  EXPECT_FALSE(s.touch->target_active);
  EXPECT_EQ(s.host->injected.waiting(), 0u);
  EXPECT_EQ(s.touch->last_word, 0);
  // Swipes are measured from the previous position, so it must catch up with the finger here;
  // otherwise steering from play would move the menu.
  EXPECT_EQ(s.touch->point(0).previous, s.touch->point(0).current);  // the 30 px are not a swipe
  EXPECT_EQ(s.poll(), 0);
  EXPECT_EQ(s.touch->swipe, (TouchPos{0, 0}));
}

TEST(TouchInput, OverlayViewShowsPressedControlsAndTheMovementMark) {
  Session s(TouchMoveMode::Drag, true);
  s.play(true);
  s.touch->on_touch(1, P::Start, ZONE_AT.x, ZONE_AT.y);
  s.touch->on_touch(1, P::Move, ZONE_AT.x + 5, ZONE_AT.y + 6);
  // The view is read after a poll, once auto-fire has gone into the word.
  s.poll();
  TouchView v = s.touch->overlay_view();
  ASSERT_EQ(v.controls.size(), 8u);  // the stick is not used while dragging
  // Captures v by reference, so after v is assigned again below it looks at the new view.
  auto pressed = [&](TouchControlKind k) {
    for (const auto& c : v.controls)
      if (c.rect.kind == k) return c.pressed;
    ADD_FAILURE() << int(k);
    return false;
  };
  EXPECT_TRUE(pressed(TouchControlKind::Move));
  EXPECT_TRUE(pressed(TouchControlKind::Shot));  // auto-fire shoots
  EXPECT_TRUE(pressed(TouchControlKind::Auto));
  EXPECT_FALSE(pressed(TouchControlKind::Bomb));
  EXPECT_TRUE(v.stick);
  // Drag mode has no ring, so the radius is 0 and only the start and the finger's position are
  // marked.
  EXPECT_EQ(v.radius, 0);
  EXPECT_EQ(v.base, ZONE_AT);
  EXPECT_EQ(v.knob, (TouchPos{ZONE_AT.x + 5, ZONE_AT.y + 6}));
  EXPECT_EQ(v.label_mode, 1);
  EXPECT_FLOAT_EQ(v.opacity, 0.5f);

  // During dialogue auto-fire holds off and SHOT reads NEXT.
  TouchGameState g = s.touch->game;
  g.shooting_allowed = false;
  s.touch->set_game_state(g);
  s.poll();
  v = s.touch->overlay_view();
  EXPECT_EQ(v.label_mode, 2);
  EXPECT_FALSE(pressed(TouchControlKind::Shot));
  s.play(false);
  // Label modes are thus 0 in menus, 1 in play and 2 while shooting is not allowed.
  EXPECT_EQ(s.touch->overlay_view().label_mode, 0);
}

}  // namespace
}  // namespace velk
