// The port menu's layout editor: opened from the layout item, shown through
// its seam, closed on Cancel or Save; a saved layout reaches the App.
#include <imgui.h>

#include <gtest/gtest.h>

#include <deque>

#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

// Answers the scripted states in turn (Open once the script runs out) and
// notes the touches it was fed.
class ScriptedEditor final : public MenuTouchEditor {
 public:
  // The script is the sequence of results the menu will see, one per shown frame. It is taken by
  // value and moved in, so a test can pass a temporary list.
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
  int shown = 0;
  float last_ppp = 0;
  std::vector<std::uint64_t> touches;

 private:
  std::deque<TouchEditResult> script_;
};

// Owns one ImGui context for a test. The deleter on the shared_ptr destroys the context with the
// Ui, and ctx is initialised before the constructor body runs, so the body can make it current
// straight away.
struct Ui {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  Ui() {
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    // Without a settings file no window position carries over from one run to the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    // NewFrame needs a built font atlas. Asking for its pixels builds it; the pixels themselves
    // are not used, as nothing is drawn to a screen.
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  // Runs one whole toolkit frame around the menu's editor call and returns what the menu reports,
  // nullopt when no editor is open. The default pointer at -100, -100 lies outside the 640 x 480
  // display, so it hovers nothing. Render ends the frame, without which the next NewFrame would be
  // out of order.
  std::optional<TouchEditState> frame(PortMenu& menu, float x = -100, float y = -100, bool down = false) {
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    auto r = menu.touch_editor_frame(*ctx, UiLanguage::English, 1);
    ImGui::Render();
    return r;
  }
};

std::unique_ptr<PortMenu> menu_with(std::optional<TouchLayout> layout, bool side_left = false) {
  Settings s = Settings::defaults_with_sources();
  s.touch_side = side_left;
  return PortMenu::create(1.0, s, std::move(layout), nullptr);
}

// Sends the action the layout item stands for straight to apply_actions, so no page has to be laid
// out or clicked. The command is dropped because these tests only look at the menu's own state.
void open_item(PortMenu& menu) {
  std::optional<UiAction> command;
  menu.apply_actions(command, {MenuAction{MenuAction::Kind::OpenTouchEditor}}, nullptr);
}

TEST(PortMenuTouchEditor, TheLayoutItemOpensTheEditorOnlyWithALayoutAndAFactory) {
  // Counts the factory's calls across the menus of this test. The final check for 1 therefore also
  // shows that the menu without a layout never called it.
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

TEST(PortMenuTouchEditor, ShownEachFrameFedTouchesClosedOnCancelOrSave) {
  Ui ui;
  TouchLayout saved = default_touch_layout(false);
  // One changed coordinate marks the layout handed back by the editor, so the text compared below
  // is built from the saved result.
  saved.landscape[2].x = 0.5f;
  struct Case {
    TouchEditState end;
    bool layout_taken;
  };
  for (const Case c : {Case{TouchEditState::Cancelled, false}, Case{TouchEditState::Saved, true}}) {
    auto menu = menu_with(default_touch_layout(false));
    ScriptedEditor* editor = nullptr;
    menu->make_touch_editor = [&] {
      // The first frame takes the empty result, which reads as Open, and the second takes the
      // closing state. Only the Saved case carries a layout; Cancelled carries nullopt.
      auto e = std::make_unique<ScriptedEditor>(
          std::deque<TouchEditResult>{{}, {c.end, c.end == TouchEditState::Saved ? std::optional(saved) : std::nullopt}});
      // The menu takes ownership of the editor, so this raw pointer is good only while the editor
      // is open. The touches are read before the closing frame for that reason.
      editor = e.get();
      return e;
    };
    EXPECT_EQ(ui.frame(*menu), std::nullopt);  // nothing open
    open_item(*menu);
    ASSERT_NE(editor, nullptr);
    // The touch is sent before the editor has been shown once: feeding it does not wait for a
    // frame.
    menu->ui_event(TouchEvent{TouchPhase::Started, 7, 100, 100});
    EXPECT_EQ(editor->touches, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(ui.frame(*menu), TouchEditState::Open);
    EXPECT_TRUE(menu->editor_open());
    // The frame that receives the closing state still returns it to the caller, and the editor is
    // already closed when that frame is over.
    EXPECT_EQ(ui.frame(*menu), c.end);
    EXPECT_FALSE(menu->editor_open());
    const std::optional<std::string> text = menu->take_finished_layout();
    EXPECT_EQ(text.has_value(), c.layout_taken);
    if (c.layout_taken) {
      EXPECT_EQ(*text, touch_layout_text(saved, false));
      // A second opening starts from it.
      EXPECT_EQ(touch_layout_text(menu->touch_layout_copy.value_or(TouchLayout{}), false), *text);
    }
  }
}

TEST(PortMenuTouchEditor, TheRealEditorSavesBothListsThroughTheMenu) {
  Ui ui;
  TouchInput input;
  // The area matches the 640 x 480 display set up in Ui, so the editor's rectangles and the
  // pointer use the same coordinates.
  input.set_area(640, 480, {0, 0, 0, 0}, 1, 640);
  input.layout.landscape[2].x = 0.25f;
  auto menu = menu_with(input.layout);
  PinchedTouchEditor* editor = nullptr;
  menu->make_touch_editor = [&] {
    auto e = std::make_unique<PinchedTouchEditor>(input, false);
    editor = e.get();
    return e;
  };
  open_item(*menu);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->editor.selected, TouchEditor::NONE);
  for (int i = 0; i < 3; ++i) ui.frame(*menu);  // the window's placement settles
  // Copied out before the click, since saving closes the editor. The values are two corners: 0 and
  // 2 are the x edges, 1 and 3 the y edges, and their averages give the middle of the button.
  const auto save = editor->editor.placed.save;
  const float x = (save[0] + save[2]) / 2, y = (save[1] + save[3]) / 2;
  // Hover, press and release each get a frame of their own, because the toolkit activates a button
  // on the release over the item that was pressed.
  ui.frame(*menu, x, y, false);
  ui.frame(*menu, x, y, true);
  EXPECT_EQ(ui.frame(*menu, x, y, false), TouchEditState::Saved);
  EXPECT_FALSE(menu->editor_open());
  // Nothing was dragged, so the saved text must equal that of the input layout, with the 0.25 set
  // above still in it.
  EXPECT_EQ(menu->take_finished_layout(), touch_layout_text(input.layout, false));
}

}  // namespace
}  // namespace velk
