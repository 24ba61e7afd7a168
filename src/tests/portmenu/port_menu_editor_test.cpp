// The port menu's layout editor: opened from the layout item, shown through
// its seam, closed on Cancel or Save; a saved layout reaches the App.
#include <imgui.h>

#include <gtest/gtest.h>

#include <deque>

#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

// Answers the scripted states in turn (Open once the script runs out) and
// notes the touches it was fed.
class ScriptedEditor final : public MenuTouchEditor {
 public:
  explicit ScriptedEditor(std::deque<TouchEditResult> script) : script_(std::move(script)) {}
  TouchEditResult show(ImGuiContext&, UiLanguage, float ppp) override {
    ++shown;
    last_ppp = ppp;
    if (script_.empty()) return {};
    TouchEditResult r = script_.front();
    script_.pop_front();
    return r;
  }
  void on_touch(std::uint64_t id, TouchPhaseCode, float, float) override { touches.push_back(id); }
  void set_area(const TouchArea& a) override { area = a; }
  int shown = 0;
  TouchArea area{-1, -1, 0, 0};
  float last_ppp = 0;
  std::vector<std::uint64_t> touches;

 private:
  std::deque<TouchEditResult> script_;
};

// The menu's own toolkit frames at 1280 × 720, the window's events as the App feeds them.
struct Rig {
  std::unique_ptr<PortMenu> menu;
  portmenu::MenuFrameLayout layout;
  WindowSize size{1280, 720};
  std::array<std::uint32_t, 4> insets{10, 0, 30, 0};

  explicit Rig(std::unique_ptr<PortMenu> m) : menu(std::move(m)) {
    layout = portmenu::compute_menu_frame_layout(size.width, size.height, {}, 1.0f, true, false);
  }
  void frame() {
    std::optional<UiAction> command;
    menu->toolkit_frame(command, layout, size, insets, nullptr);
  }
  // A point of the editor (in its points) pressed and released, a frame each.
  void click(float x, float y) {
    const float k = layout.editor_scale;
    menu->ui_event(PointerMoved{x * k, y * k});
    frame();
    menu->ui_event(MouseButton{1, true});
    frame();
    menu->ui_event(MouseButton{1, false});
    frame();
  }
};

std::unique_ptr<PortMenu> menu_with(std::optional<TouchLayout> layout, bool side_left = false) {
  Settings s = Settings::defaults_with_sources();
  s.touch_side = side_left;
  return PortMenu::create(1.0, s, std::move(layout), nullptr);
}

void open_item(PortMenu& menu) {
  std::optional<UiAction> command;
  menu.apply_actions(command, {MenuAction{MenuAction::Kind::OpenTouchEditor}}, nullptr);
}

// Opens the layout item with the real editor over the input's layout, as the
// App makes it; `editor` points at it once the menu has made it.
void open_real_editor(Rig& rig, TouchInput& input, PinchedTouchEditor*& editor) {
  rig.menu->make_touch_editor = [&input, made = &editor] {
    auto e = std::make_unique<PinchedTouchEditor>(input, false);
    *made = e.get();
    return e;
  };
  open_item(*rig.menu);
}

TEST(PortMenuTouchEditor, TheLayoutItemOpensTheEditorOnlyWithALayoutAndAFactory) {
  int made = 0;
  auto factory = [&made] {
    ++made;
    return std::make_unique<ScriptedEditor>(std::deque<TouchEditResult>{});
  };
  auto none = menu_with(std::nullopt);
  none->make_touch_editor = factory;
  open_item(*none);
  EXPECT_FALSE(none->editor_open());
  auto no_factory = menu_with(default_touch_layout(false));
  open_item(*no_factory);
  EXPECT_FALSE(no_factory->editor_open());

  auto menu = menu_with(default_touch_layout(false));
  menu->make_touch_editor = factory;
  open_item(*menu);
  EXPECT_TRUE(menu->editor_open());
  open_item(*menu);  // already open: the same editor stays
  EXPECT_EQ(made, 1);
  // Back closes the editor before anything else.
  EXPECT_FALSE(menu->back());
  EXPECT_FALSE(menu->editor_open());
}

TEST(PortMenuTouchEditor, ShownEachFrameOverTheWindowsAreaFedTouchesClosedOnCancelOrSave) {
  TouchLayout saved = default_touch_layout(false);
  saved.landscape[2].x = 0.5f;
  struct Case {
    TouchEditState end;
    bool layout_taken;
  };
  for (const Case c : {Case{TouchEditState::Cancelled, false}, Case{TouchEditState::Saved, true}}) {
    Rig rig(menu_with(default_touch_layout(false)));
    ScriptedEditor* editor = nullptr;
    int shown = 0;
    TouchArea area;
    rig.menu->make_touch_editor = [&] {
      auto e = std::make_unique<ScriptedEditor>(std::deque<TouchEditResult>{
          {}, {c.end, c.end == TouchEditState::Saved ? std::optional(saved) : std::nullopt}});
      editor = e.get();
      return e;
    };
    rig.frame();
    open_item(*rig.menu);
    ASSERT_NE(editor, nullptr);
    rig.menu->ui_event(TouchEvent{TouchPhase::Started, 7, 100, 100});
    EXPECT_EQ(editor->touches, (std::vector<std::uint64_t>{7}));
    rig.frame();
    EXPECT_TRUE(rig.menu->editor_open());
    shown = editor->shown;
    area = editor->area;
    rig.frame();
    EXPECT_FALSE(rig.menu->editor_open());
    EXPECT_EQ(shown, 1);
    // The window less its insets.
    EXPECT_EQ(area.x, 10);
    EXPECT_EQ(area.w, 1240);
    EXPECT_EQ(area.h, 720);
    const std::optional<std::string> text = rig.menu->take_finished_layout();
    EXPECT_EQ(text.has_value(), c.layout_taken);
    if (c.layout_taken) {
      EXPECT_EQ(*text, touch_layout_text(saved, false));
      // A second opening starts from it.
      EXPECT_EQ(touch_layout_text(rig.menu->touch_layout_copy.value_or(TouchLayout{}), false), *text);
    }
  }
}

TEST(PortMenuTouchEditor, TheRealEditorSavesBothListsThroughTheMenu) {
  TouchInput input;
  input.set_area(1280, 720, {0, 0, 0, 0}, 1, 1280);
  input.layout.landscape[2].x = 0.25f;
  Rig rig(menu_with(input.layout));
  PinchedTouchEditor* editor = nullptr;
  open_real_editor(rig, input, editor);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->editor.selected, TouchEditor::NONE);
  for (int i = 0; i < 3; ++i) rig.frame();  // the window's placement settles
  const auto save = editor->editor.placed.save;
  rig.click((save[0] + save[2]) / 2, (save[1] + save[3]) / 2);
  EXPECT_FALSE(rig.menu->editor_open());
  EXPECT_EQ(rig.menu->take_finished_layout(), touch_layout_text(input.layout, false));
}

// The editor draws its controls before its buttons answer, so what a click
// changes shows in the next frame: the menu asks for that frame, and no more.
TEST(PortMenuTouchEditor, AClickInTheEditorAsksForTheFrameThatShowsItsChange) {
  TouchInput input;
  input.set_area(1280, 720, {0, 0, 0, 0}, 1, 1280);
  Rig rig(menu_with(input.layout));
  PinchedTouchEditor* editor = nullptr;
  open_real_editor(rig, input, editor);
  ASSERT_NE(editor, nullptr);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_FALSE(rig.menu->wake_at.has_value()) << "an editor left alone draws no frames";
  const std::vector<TouchControl> before = editor->editor.controls();
  const auto mirror = editor->editor.placed.mirror;
  rig.click((mirror[0] + mirror[2]) / 2, (mirror[1] + mirror[3]) / 2);
  ASSERT_NE(editor->editor.controls()[0].x, before[0].x) << "Mirror moved the controls";
  EXPECT_TRUE(rig.menu->wake_at.has_value());
  rig.frame();
  EXPECT_FALSE(rig.menu->wake_at.has_value());

  // A quick click: press and release before one frame; the frame that
  // delivers the release (and mirrors back) asks for the next one too.
  rig.menu->ui_event(MouseButton{1, true});
  rig.menu->ui_event(MouseButton{1, false});
  rig.frame();
  ASSERT_TRUE(rig.menu->wake_at.has_value());
  rig.frame();
  EXPECT_EQ(editor->editor.controls()[0].x, before[0].x) << "a second Mirror put the controls back";
  EXPECT_TRUE(rig.menu->wake_at.has_value());
  rig.frame();
  EXPECT_FALSE(rig.menu->wake_at.has_value());
}

}  // namespace
}  // namespace velk
