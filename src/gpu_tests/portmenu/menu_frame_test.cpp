// The immediate-mode port menu drawn by llvmpipe into the renderer's headless
// window target: the panels where the layout puts them over an unchanged
// game picture in each mode, text again after a device loss, the font
// atlas kept for the next frame when a frame had nothing to draw into, text
// in the first frame over fonts baked ahead or kept from an opening, the
// painter kept from one opening to the next, and
// the menu shot of a game that ran headless first, in both front ends.
#include <gtest/gtest.h>

#include <cmath>

#include "app/cli.hpp"
#include "app/menu_shot.hpp"
#include "headless_gfx.hpp"
#include "platform/host.hpp"
#include "portmenu/menu_keys.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_page.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/pipelines.hpp"
#include "velk/render/ui_fonts.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/silent_audio.hpp"

namespace velk {
namespace {

using Px = std::array<std::uint8_t, 3>;
constexpr Px GAME{40, 160, 80};
constexpr Px PANEL{0x17, 0x0C, 0x0D};
constexpr Px EDGE_OUTER{0x5A, 0x40, 0x38};
constexpr Px EDGE_INNER{0x33, 0x22, 0x1F};

struct MenuOnGpu {
  std::unique_ptr<render::Gfx> gfx = testing::headless_gfx();
  FakeWindowSystem window;
  std::unique_ptr<PortMenu> menu;

  MenuOnGpu(std::uint32_t w, std::uint32_t h, bool touch) {
    if (!gfx) return;
    gfx->headless_window_frames = true;
    window.size = {w, h};
    Settings settings = Settings::built_in();
    settings.paths.config_dir.reset();
    menu = PortMenu::create(1.0, settings, touch ? std::optional(default_touch_layout(false)) : std::nullopt, nullptr);
    paint_game_picture();
  }
  // The paused picture: one colour over the whole game frame.
  void paint_game_picture() {
    auto encoder = gfx->device().create_encoder();
    render::gpu::RenderPassDesc pass;
    pass.color.texture = gfx->pipelines().frame_target;
    pass.color.clear = {GAME[0] / 255.0f, GAME[1] / 255.0f, GAME[2] / 255.0f, 1.0f};
    encoder->begin_render_pass(pass)->end();
    gfx->device().queue().submit(encoder->finish());
  }
  portmenu::MenuFrameLayout layout() const {
    return portmenu::compute_menu_frame_layout(window.size.width, window.size.height, gfx->insets, 1.0f,
                                               menu->touch_layout_copy.has_value(), false);
  }
  // Frames until the glyphs asked for are baked; the last one's picture.
  render::RgbaImage settle() {
    for (int i = 0; i < 4; ++i) {
      gfx->last_window_frame.reset();
      menu->frame(window, *gfx);
      if (!menu->ui_fonts->needs_rebuild() && i >= 1) break;
    }
    EXPECT_TRUE(gfx->last_window_frame && *gfx->last_window_frame);
    return **gfx->last_window_frame;
  }
};

Px at(const render::RgbaImage& img, float x, float y) {
  const auto xi = static_cast<std::size_t>(x), yi = static_cast<std::size_t>(y);
  const std::size_t i = (yi * img.width + xi) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
}

// The pause view lays its scrim, #80060103, over the whole picture.
Px under_pause_scrim(Px p) {
  Px out{};
  constexpr int scrim[3] = {6, 1, 3};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = static_cast<std::uint8_t>((p[i] * (255 - 128) + scrim[i] * 128 + 127) / 255);
  return out;
}

bool near(Px a, Px b, int tolerance = 2) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

std::string show(Px p) { return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]); }

// Bright text pixels inside a region.
std::size_t bright(const render::RgbaImage& img, std::uint32_t x0, std::uint32_t x1) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = x0; x < x1 && x < img.width; ++x) {
      const Px p = at(img, static_cast<float>(x), static_cast<float>(y));
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++n;
    }
  return n;
}

TEST(MenuFrameGpu, SidePanelRightOfAnUnchangedPicture) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  const auto l = f.layout();
  ASSERT_EQ(l.mode, portmenu::LayoutMode::Side);
  const render::RgbaImage img = f.settle();
  const float right = l.picture_origin[0] + l.picture_size[0];
  EXPECT_TRUE(near(at(img, right / 2, l.picture_size[1] / 2), GAME)) << show(at(img, right / 2, 360));
  EXPECT_TRUE(near(at(img, right - 2, 3), GAME));
  EXPECT_TRUE(near(at(img, right, 3), EDGE_OUTER)) << show(at(img, right, 3));
  EXPECT_TRUE(near(at(img, right + 3, 3), EDGE_INNER)) << show(at(img, right + 3, 3));
  EXPECT_TRUE(near(at(img, 1277, 3), PANEL)) << show(at(img, 1277, 3));
  EXPECT_GT(bright(img, static_cast<std::uint32_t>(right), 1280), 100u);  // the title and the cards' labels
  EXPECT_EQ(bright(img, 0, static_cast<std::uint32_t>(right)), 0u);
}

// The settings panel covers the picture's right part; the picture stays
// as it was up to the panel's edge.
TEST(MenuFrameGpu, SettingsPanelOverThePicturesRightPartLeavesTheRestUnchanged) {
  for (const render::gpu::Extent size : {render::gpu::Extent{2560, 1440}, render::gpu::Extent{800, 600}}) {
    MenuOnGpu f(size.width, size.height, false);
    if (!f.gfx) GTEST_SKIP() << "no EGL device";
    f.menu->menu_state.settings_open = true;
    const auto l = f.layout();
    const render::RgbaImage img = f.settle();
    const float edge = f.menu->page_opaque_from_x * l.pixels_per_point;  // window pixels
    ASSERT_GT(edge, l.picture_origin[0] + 10) << size.width;
    ASSERT_LT(edge, l.picture_origin[0] + l.picture_size[0] - 10) << size.width;
    for (float y : {3.0f, l.picture_origin[1] + l.picture_size[1] - 3}) {
      EXPECT_TRUE(near(at(img, edge - 2, y), GAME)) << size.width << ": " << show(at(img, edge - 2, y));
      EXPECT_TRUE(near(at(img, l.picture_origin[0] + 2, y), GAME)) << size.width;
      EXPECT_TRUE(near(at(img, static_cast<float>(size.width) - 3, y), PANEL)) << size.width;
    }
  }
}

TEST(MenuFrameGpu, OverlayPanelDarkensThePlayAreaOnly) {
  MenuOnGpu f(800, 600, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  const auto l = f.layout();
  ASSERT_EQ(l.mode, portmenu::LayoutMode::Overlay);
  const render::RgbaImage img = f.settle();
  const float p = l.pixels_per_point;
  const float s = l.picture_size[0] / p / 640.0f;
  const float x0 = l.picture_origin[0] / p, y0 = l.picture_origin[1] / p;
  const float col = std::min(384 * s - 48, 396.0f);
  const float cx = x0 + 32 * s + (384 * s - col) / 2 - 7 * s;
  // Outside the backdrop the picture is as the game left it.
  EXPECT_TRUE(near(at(img, l.picture_origin[0] + 3, l.picture_origin[1] + 3), GAME));
  EXPECT_TRUE(near(at(img, l.picture_origin[0] + l.picture_size[0] - 3, l.picture_origin[1] + 3), GAME));
  // Inside its fading edge, left of the cards, it is darker but not black.
  const Px faded = at(img, (cx - 30) * p, (y0 + 16 * s + 40 + y0 + 372 * s) / 2 * p);
  EXPECT_LT(faded[1], GAME[1]) << show(faded);
  EXPECT_GT(faded[1], GAME[1] / 2) << show(faded);
  EXPECT_GT(bright(img, 0, 800), 30u);  // the title and the labels, small at this size
}

TEST(MenuFrameGpu, WideTouchLayoutHasAPanelOnEachSide) {
  MenuOnGpu f(2400, 1080, true);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  const auto l = f.layout();
  ASSERT_EQ(l.mode, portmenu::LayoutMode::Wide);
  const render::RgbaImage img = f.settle();
  const float left = l.picture_origin[0], right = left + l.picture_size[0];
  EXPECT_TRUE(near(at(img, (left + right) / 2, 540), GAME));
  EXPECT_TRUE(near(at(img, 2, 2), PANEL)) << show(at(img, 2, 2));
  EXPECT_TRUE(near(at(img, 2397, 2), PANEL)) << show(at(img, 2397, 2));
  EXPECT_TRUE(near(at(img, left - 1, 2), EDGE_OUTER)) << show(at(img, left - 1, 2));
  EXPECT_TRUE(near(at(img, left - 4, 2), EDGE_INNER)) << show(at(img, left - 4, 2));
  EXPECT_TRUE(near(at(img, right, 2), EDGE_OUTER)) << show(at(img, right, 2));
  EXPECT_TRUE(near(at(img, right + 3, 2), EDGE_INNER)) << show(at(img, right + 3, 2));
  EXPECT_GT(bright(img, 0, static_cast<std::uint32_t>(left)), 100u);
  EXPECT_EQ(bright(img, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right)), 0u);
}

TEST(MenuFrameGpu, TheRendererFollowsAResizeBeforeTheLayout) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  f.settle();
  f.window.size = {800, 600};
  f.gfx->last_window_frame.reset();
  f.menu->frame(f.window, *f.gfx);
  EXPECT_EQ(f.gfx->surface_config().width, 800u);
  EXPECT_EQ(f.gfx->surface_config().height, 600u);
  ASSERT_TRUE(f.gfx->last_window_frame && *f.gfx->last_window_frame);
  const render::RgbaImage& img = **f.gfx->last_window_frame;
  EXPECT_EQ(img.width, 800u);
  // Over the play area now: the picture fills the window, with no side panel.
  EXPECT_EQ(f.layout().mode, portmenu::LayoutMode::Overlay);
  EXPECT_TRUE(near(at(img, 797, 3), GAME)) << show(at(img, 797, 3));
}

TEST(MenuFrameGpu, TextIsDrawnAgainAfterADeviceLoss) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  const render::RgbaImage before = f.settle();
  const std::size_t text = bright(before, 961, 1280);
  ASSERT_GT(text, 100u);
  const std::uint32_t generation = f.gfx->device_generation();
  f.gfx->force_loss_frame = f.gfx->frame_count() + 1;
  f.menu->frame(f.window, *f.gfx);  // the device is lost after this one presents
  f.gfx->last_window_frame.reset();
  f.menu->frame(f.window, *f.gfx);
  ASSERT_NE(f.gfx->device_generation(), generation);
  ASSERT_TRUE(f.gfx->last_window_frame && *f.gfx->last_window_frame);
  EXPECT_EQ(f.menu->ui_renderer->atlas_uploads(), 1u);
  EXPECT_EQ(bright(**f.gfx->last_window_frame, 961, 1280), text);
}

TEST(MenuFrameGpu, AFrameWithNothingToDrawIntoKeepsItsAtlasForTheNext) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  f.gfx->headless_window_frames = false;  // no target this frame
  const auto command = f.menu->frame(f.window, *f.gfx);
  EXPECT_EQ(command, std::nullopt);
  EXPECT_FALSE(f.gfx->last_window_frame);
  EXPECT_TRUE(f.menu->atlas_pending);
  EXPECT_EQ(f.menu->ui_renderer, nullptr);
  EXPECT_TRUE(f.window.redraw_requested());
  // The actions of such a frame are still carried out.
  f.menu->push_nav(static_cast<std::uint8_t>(portmenu::MenuKey::Select));
  EXPECT_EQ(f.menu->frame(f.window, *f.gfx), (UiAction{UiAction::Resume}));
  f.gfx->headless_window_frames = true;
  const render::RgbaImage img = f.settle();
  EXPECT_FALSE(f.menu->atlas_pending);
  EXPECT_GE(f.menu->ui_renderer->atlas_uploads(), 1u);
  EXPECT_GT(bright(img, 961, 1280), 100u);
}

// A menu over fonts baked ahead draws all its text in its first frame, and so
// does the next menu over the fonts the first one gave back (its painter
// uploads the atlas anew).
TEST(MenuFrameGpu, OpeningsOverFontsBakedAheadDrawTheirTextInTheFirstFrame) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  f.menu->retry_quit_offered = true;
  const std::size_t text = bright(f.settle(), 961, 1280);  // a menu that baked its own on demand
  ASSERT_GT(text, 100u);
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  MenuView view;
  view.size = f.window.size;
  view.insets = f.gfx->insets;
  std::optional<render::BakedUiFonts> fonts = PortMenu::bake_fonts(settings, view);
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    ASSERT_TRUE(fonts);
    f.menu = PortMenu::create(1.0, settings, std::nullopt, nullptr, std::move(fonts));
    f.menu->retry_quit_offered = true;
    f.gfx->last_window_frame.reset();
    f.menu->frame(f.window, *f.gfx);
    EXPECT_FALSE(f.menu->ui_fonts->needs_rebuild());
    ASSERT_TRUE(f.gfx->last_window_frame && *f.gfx->last_window_frame);
    EXPECT_NEAR(static_cast<double>(bright(**f.gfx->last_window_frame, 961, 1280)), static_cast<double>(text),
                0.02 * static_cast<double>(text));
    fonts = f.menu->take_fonts();
  }
}

// The painter made and warmed ahead (as at a session's start) and kept from
// one opening to the next: an opening over it makes no pipeline and uploads
// no atlas, and draws exactly what a menu with a painter of its own draws.
// A painter kept across a device loss is replaced, and the text is there.
TEST(MenuFrameGpu, OpeningsOverAKeptPainterMakeNothingAndDrawAsAFreshOne) {
  MenuOnGpu f(1280, 720, false);
  if (!f.gfx) GTEST_SKIP() << "no EGL device";
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();
  MenuView view;
  view.size = f.window.size;
  view.insets = f.gfx->insets;
  auto open = [&](std::optional<render::BakedUiFonts> fonts, std::optional<render::KeptPainter> painter) {
    f.menu = PortMenu::create(1.0, settings, std::nullopt, nullptr, std::move(fonts));
    f.menu->retry_quit_offered = true;
    if (painter) f.menu->give_painter(std::move(*painter));
    f.gfx->last_window_frame.reset();
    f.menu->frame(f.window, *f.gfx);
    EXPECT_FALSE(f.menu->ui_fonts->needs_rebuild());
    const bool drawn = f.gfx->last_window_frame && *f.gfx->last_window_frame;
    EXPECT_TRUE(drawn);
    return drawn ? **f.gfx->last_window_frame : render::RgbaImage{};
  };
  const render::RgbaImage fresh = open(PortMenu::bake_fonts(settings, view), std::nullopt);
  const std::size_t text = bright(fresh, 961, 1280);
  ASSERT_GT(text, 100u);

  std::optional<render::BakedUiFonts> fonts = PortMenu::bake_fonts(settings, view);
  ASSERT_TRUE(fonts);
  render::gpu::Device& device = f.gfx->device();
  auto made = std::make_unique<render::ImGuiPainter>(device, f.gfx->frame_target_format());
  made->prepare_atlas(device, *fonts->atlas);
  made->warm_up(device);
  const render::ImGuiPainter* kept = made.get();
  std::optional<render::KeptPainter> painter = render::KeptPainter{std::move(made), f.gfx->device_generation()};
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    f.menu.reset();  // the last menu and what it made go first
    const auto before = device.resource_report();
    const render::RgbaImage img = open(std::move(fonts), std::move(painter));
    const auto after = device.resource_report();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->pipelines, before->pipelines);
    EXPECT_EQ(after->programs, before->programs);
    ASSERT_EQ(f.menu->ui_renderer.get(), kept);
    EXPECT_EQ(kept->atlas_uploads(), 1u);
    EXPECT_EQ(img.pixels, fresh.pixels);
    if (opening == 1) {
      f.gfx->force_loss_frame = f.gfx->frame_count() + 1;
      f.menu->frame(f.window, *f.gfx);  // the device is lost after this one presents
    }
    painter = f.menu->take_painter();
    fonts = f.menu->take_fonts();
    ASSERT_TRUE(painter && fonts);
  }
  const render::RgbaImage img = open(std::move(fonts), std::move(painter));
  ASSERT_NE(f.menu->ui_renderer, nullptr);
  EXPECT_EQ(f.menu->ui_renderer->atlas_uploads(), 1u);
  EXPECT_EQ(bright(img, 961, 1280), text);
}

// A 1280 × 720 menu shot, 30 frames in, of the synthetic game with these
// settings (and English texts).
Expected<MenuShot, std::string> shot_with(std::vector<std::string> args) {
  std::unique_ptr<render::Gfx> gfx = testing::headless_gfx();
  if (!gfx) return fail(std::string("no EGL device"));
  args.insert(args.end(), {"--language", "en"});
  auto settings = menu_shot_settings(Settings::defaults_with_sources(), args);
  if (!settings) return fail(settings.error().text);
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files["velk.dat"] = testing::game_data_archive();
  MenuShotRequest request;
  request.frames = 30;
  request.size = {1280, 720};
  return take_menu_shot(*settings, menu_shot_parts(std::move(gfx), std::make_unique<testing::SilentAudio>(), storage),
                        request);
}

// The menu-shot tool's menu opens with the paused game's facts: a stage that
// is being played has its stage line under the title (and retry and quit);
// at the title screen there is neither.
TEST(MenuShot, AStageBeingPlayedShowsItsStageLine) {
  struct Case {
    std::vector<std::string> args;
    const char* stage_line;  // none: no stage line
  } cases[] = {
      {{"--stage", "1", "--rank", "hard"}, "Stage 1 · Hard"},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    if (!testing::headless_gfx()) GTEST_SKIP() << "no EGL device";
    auto shot = shot_with(c.args);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->image.width, 1280u);
    std::vector<std::string> texts;
    for (const render::Shape& s : shot->shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley) texts.push_back(s.galley->text);
    auto painted = [&](std::string_view prefix) {
      return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
    };
    EXPECT_TRUE(painted("Pause"));
    if (c.stage_line) {
      EXPECT_TRUE(painted(c.stage_line)) << c.stage_line;
      EXPECT_TRUE(painted("Quit to title"));
    } else {
      EXPECT_FALSE(painted("Stage "));
      EXPECT_FALSE(painted("Quit to title"));
    }
  }
}

// With --markup-ui the shot is the declarative menu over the paused
// picture: where the menu draws nothing, the picture is the one the
// immediate-mode shot leaves uncovered beside its panel.
TEST(MenuShot, TheDeclarativeMenuShowsThePictureUnderItsScrim) {
  if (!testing::headless_gfx()) GTEST_SKIP() << "no EGL device";
  ::testing::internal::CaptureStderr();
  auto markup = shot_with({"--markup-ui"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(markup) << markup.error();
  EXPECT_EQ(log.find("falling back"), std::string::npos) << log;
  EXPECT_NE(log.find("markupui build: menu "), std::string::npos) << log;
  auto immediate = shot_with({});
  ASSERT_TRUE(immediate) << immediate.error();
  const render::RgbaImage& a = markup->image;
  const render::RgbaImage& b = immediate->image;
  ASSERT_EQ(a.width, 1280u);
  ASSERT_EQ(a.height, 720u);
  ASSERT_EQ(b.width, a.width);
  const auto l = portmenu::compute_menu_frame_layout(1280, 720, {}, 1.0f, false, false);
  ASSERT_EQ(l.mode, portmenu::LayoutMode::Side);
  // The picture's lower right quarter: the pause view draws only its scrim there.
  const auto x0 = static_cast<std::uint32_t>(l.picture_origin[0] + l.picture_size[0] / 2);
  const auto x1 = static_cast<std::uint32_t>(l.picture_origin[0] + l.picture_size[0]) - 2;
  const auto y0 = static_cast<std::uint32_t>(l.picture_origin[1] + l.picture_size[1] / 2);
  const auto y1 = static_cast<std::uint32_t>(l.picture_origin[1] + l.picture_size[1]) - 2;
  std::size_t differing = 0, lit = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const Px p = at(b, static_cast<float>(x), static_cast<float>(y));
      if (p[0] > 100 || p[1] > 100 || p[2] > 100) ++lit;
      if (!near(at(a, static_cast<float>(x), static_cast<float>(y)), under_pause_scrim(p))) ++differing;
    }
  EXPECT_GT(lit, 100u) << "the paused picture shows something there";
  EXPECT_EQ(differing, 0u);
}

// Right of the picture the declarative pause view draws its title and, for a
// stage being played, the stage line under it, although the window has fewer
// pixels than the menu has points.
TEST(MenuShot, TheDeclarativeMenuTitlesTheSideRightOfThePicture) {
  if (!testing::headless_gfx()) GTEST_SKIP() << "no EGL device";
  const auto l = portmenu::compute_menu_frame_layout(1280, 720, {}, 1.0f, false, false);
  ASSERT_EQ(l.mode, portmenu::LayoutMode::Side);
  ASSERT_LT(l.pixels_per_point, 1.0f);
  // In points: the title column starts 44 right of the picture and 44 down;
  // the title takes the first 56, the stage line the 40 under them.
  const float p = l.pixels_per_point;
  const auto x0 = static_cast<std::uint32_t>(l.picture_origin[0] + l.picture_size[0] + 44 * p);
  const auto count = [&](const render::RgbaImage& img, float top, float bottom, auto&& is) {
    std::size_t n = 0;
    for (auto y = static_cast<std::uint32_t>(top * p); y < static_cast<std::uint32_t>(bottom * p); ++y)
      for (std::uint32_t x = x0; x < img.width; ++x) n += is(at(img, static_cast<float>(x), static_cast<float>(y)));
    return n;
  };
  const auto white = [](Px c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
  // The stage line's lilac, #cac2d1: blue above red above green.
  const auto lilac = [](Px c) { return c[0] > 120 && c[2] > c[0] && c[0] > c[1]; };
  auto stage = shot_with({"--markup-ui", "--stage", "1"});
  ASSERT_TRUE(stage) << stage.error();
  EXPECT_GT(count(stage->image, 44, 100, white), 100u) << "the title";
  EXPECT_GT(count(stage->image, 100, 140, lilac), 50u) << "the stage line";
  auto title = shot_with({"--markup-ui"});
  ASSERT_TRUE(title) << title.error();
  EXPECT_GT(count(title->image, 44, 100, white), 100u) << "the title";
  EXPECT_EQ(count(title->image, 100, 140, lilac), 0u) << "no stage line at the title screen";
}

}  // namespace
}  // namespace velk
