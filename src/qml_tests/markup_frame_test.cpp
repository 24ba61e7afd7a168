// The declarative port menu frame on llvmpipe and Qt's offscreen platform:
// built once and kept warm, the menu over an unchanged picture, an unchanged
// frame copied and every change of the picture drawn again, a page that
// closes itself, the layout editor in the immediate-mode front end, a device
// loss, and the pointer exit a kept session gets first.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "markupui/session.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "tests/headless_gfx.hpp"
#include "velk/render/gfx.hpp"

// Qt's keyword macros come after the program's headers, which use the words.
#include <QtCore/QEvent>
#include <QtQuick/QQuickWindow>

namespace velk {
namespace {

using Px = std::array<std::uint8_t, 3>;
constexpr Px GAME{40, 160, 80};

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Counts the pointer exits a window is sent.
class LeaveCounter final : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Leave) ++leaves;
    return QObject::eventFilter(o, e);
  }
  int leaves = 0;
};

// Answers the scripted states in turn (Open once the script runs out).
class ScriptedEditor final : public MenuTouchEditor {
 public:
  explicit ScriptedEditor(std::deque<TouchEditResult> script) : script_(std::move(script)) {}
  TouchEditResult show(ImGuiContext&, UiLanguage, float) override {
    if (script_.empty()) return {};
    TouchEditResult r = script_.front();
    script_.pop_front();
    return r;
  }
  void on_touch(std::uint64_t, TouchPhaseCode, float, float) override {}
  void set_area(const TouchArea&) override {}

 private:
  std::deque<TouchEditResult> script_;
};

struct MarkupRig {
  std::unique_ptr<render::Gfx> gfx = testing::headless_gfx();
  // Made again for each frame, so that it tells whether that frame asked for a redraw.
  std::unique_ptr<FakeWindowSystem> window = std::make_unique<FakeWindowSystem>();
  WindowSize size;
  std::unique_ptr<PortMenu> menu;
  std::optional<UiAction> command;

  explicit MarkupRig(MarkupSessionBox kept = nullptr, bool touch = false, WindowSize size = {1280, 720}) {
    if (!gfx) return;
    gfx->headless_window_frames = true;
    this->size = size;
    open(std::move(kept), touch);
    paint_picture(GAME);
  }
  void open(MarkupSessionBox kept, bool touch = false) {
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    settings.markup_ui = true;
    menu = PortMenu::create(1.0, settings, touch ? std::optional(default_touch_layout(false)) : std::nullopt,
                            std::move(kept));
    menu->retry_quit_offered = true;
  }
  // One frame; answers what it logged.
  std::string frame() {
    gfx->last_window_frame.reset();
    window = std::make_unique<FakeWindowSystem>();
    window->size = size;
    ::testing::internal::CaptureStderr();
    command = menu->frame(*window, *gfx);
    return ::testing::internal::GetCapturedStderr();
  }
  bool presented() const { return gfx->last_window_frame && *gfx->last_window_frame; }
  // Paints the paused picture one colour, as a game frame would.
  void paint_picture(Px colour) {
    auto encoder = gfx->device().create_encoder();
    render::gpu::RenderPassDesc pass;
    pass.color.texture = gfx->pipelines().frame_target;
    pass.color.clear = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f};
    encoder->begin_render_pass(pass)->end();
    gfx->device().queue().submit(encoder->finish());
  }
  MarkupSession* session() const { return menu->markup_session.get(); }
};

Px at(const render::RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * img.width + x) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
}

TEST(MarkupFrame, BuildsOnceDrawsOverThePictureAndAKeptSessionGetsOnePointerExit) {
  MarkupRig rig;
  if (!rig.gfx) GTEST_SKIP() << "no EGL device";
  rig.menu->extra_note.reset();
  const std::string first = rig.frame();
  EXPECT_EQ(count(first, "markupui build: menu "), 1u) << first;
  EXPECT_EQ(count(first, "markupui open: first pass "), 1u) << first;
  EXPECT_EQ(count(first, "markupui render: "), 1u) << "the compositor's first render\n" << first;
  EXPECT_EQ(count(first, "falling back"), 0u) << first;
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_EQ(rig.session()->view, 0);
  EXPECT_EQ(rig.session()->window->globals().view(), 0);
  EXPECT_EQ(rig.command, std::nullopt);
  ASSERT_TRUE(rig.presented());
  const render::RgbaImage& img = **rig.gfx->last_window_frame;
  const auto l = portmenu::compute_menu_frame_layout(1280, 720, {}, 1.0f, false, false);
  const auto mid_x = static_cast<std::uint32_t>(l.picture_origin[0] + l.picture_size[0] / 2);
  const auto mid_y = static_cast<std::uint32_t>(l.picture_origin[1] + l.picture_size[1] / 2);
  // The pause view's scrim (#80060103) darkens the picture by half and draws nothing else there.
  const Px seen = at(img, mid_x, mid_y);
  const Px expected{23, 81, 42};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(seen[i], expected[i], 2) << "the picture shows under the scrim, channel " << i;

  LeaveCounter leaves;
  rig.session()->markup_window->window().installEventFilter(&leaves);
  const std::string second = rig.frame();
  EXPECT_EQ(count(second, "markupui build"), 0u) << second;
  EXPECT_EQ(count(second, "markupui open: first pass"), 0u) << second;
  EXPECT_EQ(leaves.leaves, 0) << "a session built by this menu has nothing hovered from before";

  // Closed and opened again with the kept session: no build, one exit first.
  MarkupSessionBox kept = rig.menu->take_markup_session();
  MarkupSession* same = kept.get();
  rig.open(std::move(kept));
  const std::string reopened = rig.frame();
  EXPECT_EQ(rig.session(), same);
  EXPECT_EQ(count(reopened, "markupui build"), 0u) << reopened;
  EXPECT_EQ(count(reopened, "markupui open: first pass "), 1u) << reopened;
  EXPECT_EQ(leaves.leaves, 1);
  rig.frame();
  EXPECT_EQ(leaves.leaves, 1);
  rig.session()->markup_window->window().removeEventFilter(&leaves);
}

// While nothing changes the menu's frames are copied from the one kept; the
// first frame after a change of the picture or of how it is shown is drawn
// (a copy would show the old one), and the frames after it, kept and copied,
// are its very bytes.
TEST(MarkupFrame, AnUnchangedFrameIsCopiedAndEveryChangeOfThePictureIsDrawn) {
  MarkupRig rig;
  if (!rig.gfx) GTEST_SKIP() << "no EGL device";
  rig.frame();
  ASSERT_NE(rig.session(), nullptr);
  const markupui::MarkupCompositor& c = *rig.session()->compositor;
  // The view's opening settles; then frames are copied.
  for (int i = 0; i < 60 && c.copied_frames() == 0; ++i) rig.frame();
  ASSERT_GT(c.copied_frames(), 0u) << "an unchanged menu settles";
  struct Case {
    const char* name;
    std::function<void(MarkupRig&)> change;
    bool shows;  // whether the change shows on a one-colour picture
  };
  const Case cases[] = {
      {"the game picture", [](MarkupRig& r) { r.paint_picture({200, 30, 90}); }, true},
      {"the colour filter", [](MarkupRig& r) { r.gfx->color_filter = 3; }, true},
      {"the brightness", [](MarkupRig& r) { r.gfx->brightness = 1.5f; }, true},
      {"the scale filter", [](MarkupRig& r) { r.gfx->scale_filter = 2; }, false},
      {"integer scaling", [](MarkupRig& r) { r.gfx->integer_scale = true; }, true},
      {"the insets", [](MarkupRig& r) { r.gfx->insets = {40, 0, 0, 0}; }, true},
      {"the window's size", [](MarkupRig& r) { r.size = {1024, 768}; }, true},
  };
  const render::RgbaImage* img = nullptr;
  for (const Case& k : cases) {
    ASSERT_TRUE(rig.presented()) << k.name;
    const std::vector<std::uint8_t> before = (**rig.gfx->last_window_frame).pixels;
    const std::uint32_t copied = c.copied_frames();
    k.change(rig);
    rig.frame();
    ASSERT_TRUE(rig.presented()) << k.name;
    img = &**rig.gfx->last_window_frame;
    const std::vector<std::uint8_t> drawn = img->pixels;
    EXPECT_EQ(c.copied_frames(), copied) << k.name << " is drawn";
    if (k.shows) {
      EXPECT_NE(drawn, before) << k.name;
    }
    rig.frame();
    rig.frame();
    EXPECT_EQ(c.copied_frames(), copied + 1) << "after " << k.name << " the third frame is copied";
    ASSERT_TRUE(rig.presented());
    EXPECT_EQ((**rig.gfx->last_window_frame).pixels, drawn) << k.name;
  }
}

TEST(MarkupFrame, ASettingsActionThatClosesThePagePresentsNothingAndThePauseViewFollows) {
  MarkupRig rig;
  if (!rig.gfx) GTEST_SKIP() << "no EGL device";
  rig.menu->menu_state.settings_open = true;
  rig.frame();
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_EQ(rig.session()->view, 1);
  EXPECT_EQ(rig.session()->window->globals().view(), 1);
  EXPECT_TRUE(rig.presented());
  EXPECT_EQ(rig.menu->page, 2);
  EXPECT_GT(rig.session()->window->globals().list_size(markupui::Global::SettingsBridge, "rows"), 1u)
      << "the bound page shows its section's rows";

  // The markup's back button.
  rig.session()->window->globals().raise(markupui::Global::SettingsBridge, "back", {});
  rig.frame();
  EXPECT_FALSE(rig.menu->menu_state.settings_open);
  EXPECT_FALSE(rig.presented()) << "the frame that closes the page draws nothing";
  EXPECT_TRUE(rig.window->redraw_requested());
  EXPECT_EQ(rig.menu->page, 2) << "nothing was noted";

  const std::string next = rig.frame();
  EXPECT_TRUE(rig.presented());
  EXPECT_EQ(rig.session()->view, 0);
  EXPECT_EQ(rig.session()->window->globals().view(), 0);
  EXPECT_EQ(rig.menu->page, 0);
  EXPECT_NE(next.find("input→present: settings>card ui=markup"), std::string::npos) << next;
}

TEST(MarkupFrame, TheLayoutEditorRunsInTheImmediateFrontEnd) {
  MarkupRig rig(nullptr, true);
  if (!rig.gfx) GTEST_SKIP() << "no EGL device";
  rig.menu->make_touch_editor = [] {
    return std::make_unique<ScriptedEditor>(std::deque<TouchEditResult>{{}, {TouchEditState::Cancelled, std::nullopt}});
  };
  rig.frame();
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_EQ(rig.menu->page, 0);
  std::optional<UiAction> none;
  rig.menu->apply_actions(none, {MenuAction{MenuAction::Kind::OpenTouchEditor}}, nullptr);
  ASSERT_TRUE(rig.menu->editor_open());
  EXPECT_FALSE(rig.menu->draws_markup());
  const std::string editor = rig.frame();
  EXPECT_EQ(rig.menu->page, 3);
  EXPECT_NE(editor.find("input→present: card>layout ui=immui"), std::string::npos) << editor;
  rig.frame();  // the editor answers Cancelled and closes
  EXPECT_FALSE(rig.menu->editor_open());
  const std::string back = rig.frame();
  EXPECT_TRUE(rig.menu->use_markup);
  EXPECT_EQ(rig.menu->page, 0);
  EXPECT_NE(back.find("input→present: layout>card ui=markup"), std::string::npos) << back;
}

TEST(MarkupFrame, ADeviceLossRebuildsTheSessionOnTheNewDevice) {
  MarkupRig rig;
  if (!rig.gfx) GTEST_SKIP() << "no EGL device";
  rig.frame();
  ASSERT_NE(rig.session(), nullptr);
  const std::uint32_t generation = rig.gfx->device_generation();
  rig.gfx->force_loss_frame = rig.gfx->frame_count() + 1;
  rig.frame();  // the device is lost after this one presents
  const std::string rebuilt = rig.frame();
  ASSERT_NE(rig.gfx->device_generation(), generation);
  ASSERT_NE(rig.session(), nullptr);
  EXPECT_EQ(rig.session()->device_generation, rig.gfx->device_generation());
  EXPECT_EQ(count(rebuilt, "markupui build: menu "), 1u) << rebuilt;
  EXPECT_TRUE(rig.presented());
  EXPECT_EQ(count(rebuilt, "falling back"), 0u) << rebuilt;
}

}  // namespace
}  // namespace velk
