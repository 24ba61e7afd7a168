// The immediate-mode menu's toolkit frames without a GPU, driven by window
// events as the App feeds them: clicks and taps on the cards, a finger that
// slides, the input kind, the back button of the settings page, the wake-up.
#include <gtest/gtest.h>

#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_model.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/paint_list.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {
namespace {

struct ToolkitRig {
  std::unique_ptr<PortMenu> menu;
  portmenu::MenuFrameLayout layout;
  WindowSize size{1280, 720};

  explicit ToolkitRig(bool touch = false) {
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    menu = PortMenu::create(1.0, settings, touch ? std::optional(default_touch_layout(false)) : std::nullopt, nullptr);
    menu->retry_quit_offered = true;
    layout = portmenu::compute_menu_frame_layout(size.width, size.height, {}, 1.0f, touch, false);
    // The glyphs the pages ask for are baked after the first frames.
    for (int i = 0; i < 3; ++i) frame();
  }
  std::optional<UiAction> frame() {
    std::optional<UiAction> command;
    menu->toolkit_frame(command, layout, size, {}, nullptr);
    return command;
  }
  // A point in menu points as window pixels.
  std::pair<float, float> px(float x, float y) const {
    return {x * layout.pixels_per_point, y * layout.pixels_per_point};
  }
  void event(const WindowEvent& e) { menu->ui_event(e); }
  std::optional<UiAction> click(float x, float y) {
    const auto [px_, py_] = px(x, y);
    event(PointerMoved{px_, py_});
    frame();
    event(MouseButton{1, true});
    frame();
    event(MouseButton{1, false});
    return frame();
  }
  bool painted(std::string_view text) const {
    for (const render::Shape& s : menu->last_shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text) return true;
    return false;
  }
};

// The Resume card of the side panel at 1280 × 720: below the 160-point
// header, 88 high, from 6 right of the picture to the screen's edge.
constexpr float RESUME_X = 1700, RESUME_Y = 204;

TEST(MenuToolkitFrame, AClickOnTheResumeCardResumes) {
  ToolkitRig rig;
  ASSERT_NE(rig.layout.mode, portmenu::LayoutMode::Wide) << "the side and overlay pages scroll";
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Keys);
  EXPECT_EQ(rig.click(RESUME_X, RESUME_Y), (UiAction{UiAction::Resume}));
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Pointer);
}

// A click whose press and release both come before the next frame (a quick
// click on a busy machine) holds its release back for one frame; the menu asks
// for that frame itself, as nothing else would draw it.
TEST(MenuToolkitFrame, AClickBetweenTwoFramesAsksForTheFrameThatReleasesIt) {
  ToolkitRig rig;
  const auto [x, y] = rig.px(RESUME_X, RESUME_Y);
  rig.event(PointerMoved{x, y});
  rig.frame();
  rig.frame();
  ASSERT_FALSE(rig.menu->wake_at.has_value()) << "the hover is settled";
  rig.event(MouseButton{1, true});
  rig.event(MouseButton{1, false});
  // Frames run only while the menu asks for one, as in the App's loop.
  std::optional<UiAction> command;
  for (int i = 0; i < 4 && !command; ++i) {
    std::optional<UiAction> c;
    const PortMenu::ToolkitFrame tf = rig.menu->toolkit_frame(c, rig.layout, rig.size, {}, nullptr);
    command = c;
    if (!command && !tf.redraw && !rig.menu->wake_at) break;
  }
  EXPECT_EQ(command, (UiAction{UiAction::Resume}));
}

TEST(MenuToolkitFrame, OnlyPointerActivityChangesTheInputKindAndHoverAsksForARepaint) {
  ToolkitRig rig;
  const auto [x, y] = rig.px(RESUME_X, RESUME_Y);
  rig.event(PointerMoved{x, y});
  rig.frame();
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Pointer);
  EXPECT_EQ(rig.menu->menu_state.hover.kind, HoverTarget::Kind::PauseItem);
  EXPECT_TRUE(rig.menu->wake_at.has_value()) << "the hover changed in this frame";
  rig.menu->push_nav(static_cast<std::uint8_t>(1));  // down: the keys take over
  rig.frame();
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Keys);
  // A frame without pointer activity keeps the keys, and wants no wake-up.
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Keys);
  EXPECT_FALSE(rig.menu->wake_at.has_value());
}

TEST(MenuToolkitFrame, AFingerThatSlidesOntoACardDoesNotActivateIt) {
  ToolkitRig rig;
  const auto [x, y] = rig.px(RESUME_X, RESUME_Y);
  rig.event(TouchEvent{TouchPhase::Started, 7, x - 60, y});
  EXPECT_EQ(rig.frame(), std::nullopt);
  rig.event(TouchEvent{TouchPhase::Moved, 7, x, y});
  EXPECT_EQ(rig.frame(), std::nullopt);
  rig.event(TouchEvent{TouchPhase::Ended, 7, x, y});
  EXPECT_EQ(rig.frame(), std::nullopt);
  EXPECT_EQ(rig.frame(), std::nullopt);
  EXPECT_EQ(rig.menu->menu_state.input_kind, InputKind::Touch);
  // A tap in place does.
  rig.event(TouchEvent{TouchPhase::Started, 8, x, y});
  rig.frame();
  rig.event(TouchEvent{TouchPhase::Ended, 8, x, y});
  std::optional<UiAction> command = rig.frame();
  if (!command) command = rig.frame();
  EXPECT_EQ(command, (UiAction{UiAction::Resume}));
}

TEST(MenuToolkitFrame, TheBackButtonEndsTheSettingsPageAtOnce) {
  ToolkitRig rig;
  rig.menu->menu_state.settings_open = true;
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.painted("Reset this page…"));
  // "‹ Pause" ends 44 points left of the safe right edge, its top at 48.
  rig.click(1920 - 44 - 12, 48 + 6);
  EXPECT_FALSE(rig.menu->menu_state.settings_open);
  EXPECT_FALSE(rig.painted("Reset this page…")) << "the rows are not drawn in the frame that goes back";
  EXPECT_EQ(rig.menu->menu_state.selected_item, QuickItem::Settings);
}

TEST(MenuToolkitFrame, ASavedLayoutReplacesTheCopysButtonsAndWaitsForTheApp) {
  ToolkitRig rig(true);
  const TouchLayout before = *rig.menu->touch_layout_copy;
  TouchLayout saved = before;
  saved.landscape.front().x = 0.25f;
  saved.portrait.back().y = 0.75f;
  EXPECT_FALSE(rig.menu->take_editor_outcome({EditorOutcome::State::Open, std::nullopt}));
  EXPECT_TRUE(rig.menu->take_editor_outcome({EditorOutcome::State::Cancelled, std::nullopt}));
  EXPECT_FALSE(rig.menu->editor_result);
  EXPECT_EQ(rig.menu->touch_layout_copy->landscape.front().x, before.landscape.front().x);
  EXPECT_TRUE(rig.menu->take_editor_outcome({EditorOutcome::State::Saved, saved}));
  EXPECT_FLOAT_EQ(rig.menu->touch_layout_copy->landscape.front().x, 0.25f);
  EXPECT_FLOAT_EQ(rig.menu->touch_layout_copy->portrait.back().y, 0.75f);
  ASSERT_TRUE(rig.menu->editor_result);
  EXPECT_FLOAT_EQ(rig.menu->editor_result->landscape.front().x, 0.25f);
  EXPECT_TRUE(rig.menu->take_finished_layout().has_value());
}

// In a window too low for every row even at the smallest card height, the
// rows below Resume scroll: only whole rows are drawn, and the keys' focus
// brings its card into view.
TEST(MenuToolkitFrame, RowsThatDoNotFitScrollTheFocusedCardIntoView) {
  ToolkitRig rig;
  rig.size = {1280, 300};
  rig.layout = portmenu::compute_menu_frame_layout(rig.size.width, rig.size.height, {}, 1.0f, false, false);
  ASSERT_NE(rig.layout.mode, portmenu::LayoutMode::Wide) << "the side and overlay pages scroll";
  for (int i = 0; i < 3; ++i) rig.frame();
  auto shown = [&](QuickItem item) { return rig.painted(portmenu::quick_item_label(UiLanguage::English, item)); };
  EXPECT_TRUE(shown(QuickItem::Hitboxes));
  EXPECT_FALSE(shown(QuickItem::Quit)) << "the last row is out of view";
  const std::vector<QuickItem> items = quick_item_ids(rig.menu->menu_state);
  for (std::size_t i = 0; i + 1 < items.size(); ++i) rig.menu->push_nav(1);  // down to the last
  rig.frame();
  rig.frame();
  ASSERT_EQ(rig.menu->menu_state.selected_item, items.back());
  EXPECT_TRUE(shown(items.back()));
  EXPECT_FALSE(shown(QuickItem::Hitboxes)) << "the first row scrolled out of view";
}

// The keys walk the items in the order of the page the frame draws: the wide
// page (touch input in a wide window) puts Settings right after Resume, the
// side page far below it.
TEST(MenuToolkitFrame, KeysWalkTheItemsInTheOrderOfThePageDrawn) {
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "wide page" : "side page");
    ToolkitRig rig(touch);
    rig.size = {1600, 720};
    rig.layout = portmenu::compute_menu_frame_layout(rig.size.width, rig.size.height, {}, 1.0f, touch, false);
    ASSERT_EQ(rig.layout.mode, touch ? portmenu::LayoutMode::Wide : portmenu::LayoutMode::Side);
    rig.menu->push_nav(1);  // after touch input the first arrow only shows the focus
    rig.frame();
    if (touch) {
      ASSERT_EQ(rig.menu->menu_state.selected_item, QuickItem::Resume);
      rig.menu->push_nav(1);
      rig.frame();
    }
    EXPECT_EQ(rig.menu->menu_state.selected_item, touch ? QuickItem::Settings : QuickItem::Hitboxes);
  }
}

// The lowest edge a painted shape reaches.
float shape_bottom(const render::Shape& s) {
  switch (s.kind) {
    case render::Shape::Kind::Text: return s.rect.y0 + (s.galley ? s.galley->height : 0.0f);
    case render::Shape::Kind::Circle: return s.rect.y0 + s.radius;
    default: return std::max(s.rect.y0, s.rect.y1);
  }
}

// Over the play area the device line sits between the notes and the key
// hints, and is left out when the footer would then reach lower than 360
// game pixels below the picture's top. With touch input there are no hints
// and the line's drop shadow is what ends lowest; the window heights of the
// first two rows put it a fraction of a point past that limit and within it.
TEST(MenuToolkitFrame, TheOverlayFooterLeavesOutTheDeviceLineWhenItWouldEndTooLow) {
  struct Case {
    WindowSize size;
    bool touch;
    const char* note;
    bool device_shown;
  } cases[] = {
      {{1000, 715}, true, nullptr, false},
      {{1000, 725}, true, nullptr, true},
      {{1000, 790}, true, nullptr, true},
      {{1000, 790}, true, "Saved shot.png", false},    // a note pushes it down
      {{1600, 1240}, false, nullptr, false},           // the hints leave no room for it
  };
  for (const Case& c : cases) {
    ToolkitRig rig(c.touch);
    if (c.note) rig.menu->set_notice(c.note);
    rig.size = c.size;
    rig.layout = portmenu::compute_menu_frame_layout(c.size.width, c.size.height, {}, 1.0f, c.touch, false);
    ASSERT_EQ(rig.layout.mode, portmenu::LayoutMode::Overlay) << c.size.width << "x" << c.size.height;
    for (int i = 0; i < 3; ++i) rig.frame();
    const float p = rig.layout.pixels_per_point;
    const float s = rig.layout.picture_size[0] / p / 640.0f, top = rig.layout.picture_origin[1] / p;
    const std::string device = portmenu::device_line(UiLanguage::English, std::nullopt, c.touch);
    // The footer: what is painted below the list area.
    float lowest = 0;
    for (const render::Shape& shape : rig.menu->last_shapes)
      if (shape.rect.y0 > top + 336 * s + 12) lowest = std::max(lowest, shape_bottom(shape));
    const std::string where = std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
    EXPECT_EQ(rig.painted(device), c.device_shown) << where;
    EXPECT_LE(lowest, top + 360 * s) << where;
  }
}

}  // namespace
}  // namespace velk
