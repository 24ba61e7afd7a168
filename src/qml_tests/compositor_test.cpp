// The UI compositor on the software device: the premultiplied blend over a
// known frame, when it renders the UI and what it logs, the whole frame kept
// and copied while nothing changes, and the UI texture after a change of
// scale.
#include <gtest/gtest.h>

#include <QtQml/QQmlEngine>

#include <array>
#include <cstdlib>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "markupui/compositor.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

namespace gpu = render::gpu;
using testing::install;
using testing::pixel;
using testing::read_texture;
using testing::rgba_target;
using testing::shared_device;

// A half-transparent red square in the top-left quarter; the rest is empty.
constexpr const char* HALF_RED = R"(import QtQuick
Item { Rectangle { x: 0; y: 0; width: 8; height: 8; color: Qt.rgba(1, 0, 0, 0.5) } }
)";

// Edges off the pixel grid at any scale but 1, and a text.
constexpr const char* SCALED = R"(import QtQuick
Item {
  Rectangle { x: 3.3; y: 2.7; width: 11.5; height: 7.25; color: "#c03050"; radius: 2 }
  Text { x: 1; y: 12; text: "Vigil"; color: "white"; font.pixelSize: 9 }
}
)";

std::shared_ptr<MarkupWindow> new_window() {
  auto w = MarkupHost::create_renderer();
  EXPECT_TRUE(w) << (w ? "" : w.error());
  MarkupHost::take_window();
  return w ? *w : nullptr;
}

// A frame target cleared to opaque blue, as if the game picture were drawn.
std::shared_ptr<gpu::Texture> blue_frame(std::uint32_t w, std::uint32_t h) {
  auto& d = *shared_device();
  auto t = rgba_target(d, w, h);
  auto enc = d.create_encoder();
  enc->begin_render_pass({{t, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 1, 1}}, std::nullopt})->end();
  d.queue().submit(enc->finish());
  return t;
}

FrameTarget frame_of(const std::shared_ptr<gpu::Texture>& t, gpu::Format format = gpu::Format::Rgba8Unorm) {
  return {t, t->size().width, t->size().height, format};
}

// One composite onto the target, submitted; answers what it logged.
std::string composite_once(MarkupCompositor& c, const FrameTarget& target) {
  auto& d = *shared_device();
  auto enc = d.create_encoder();
  ::testing::internal::CaptureStderr();
  c.composite(target, *enc);
  std::string log = ::testing::internal::GetCapturedStderr();
  d.queue().submit(enc->finish());
  return log;
}

class Compositor : public ::testing::Test {
 protected:
  void SetUp() override {
    install();
    engine = std::make_unique<QQmlEngine>();
    window = new_window();
    ASSERT_TRUE(window);
  }
  QQuickItem* load(const char* qml, gpu::Extent size, float scale) {
    window->size = size;
    window->scale_factor = scale;
    return testing::load_scene(*engine, *window, qml);
  }
  std::unique_ptr<QQmlEngine> engine;  // made once the platform is there
  std::shared_ptr<MarkupWindow> window;
};

TEST_F(Compositor, HalfRedOverBlueIsPremultipliedAndEmptyTexelsLeaveTheFrame) {
  ASSERT_TRUE(load(HALF_RED, {16, 16}, 1));
  MarkupCompositor c(window, GpuHandles{shared_device()});
  auto frame = blue_frame(16, 16);
  composite_once(c, frame_of(frame));
  const auto drawn = window->renderer().drawn_bounds();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(std::tie(drawn->x, drawn->y, drawn->width, drawn->height), std::make_tuple(0u, 0u, 8u, 8u));
  const auto img = read_texture(*shared_device(), frame);
  ASSERT_EQ(img.size(), 16u * 16 * 4);
  const auto in = pixel(img, 16, 4, 4);
  EXPECT_NEAR(in.r, 128, 1);
  EXPECT_EQ(in.g, 0);
  EXPECT_NEAR(in.b, 127, 1);
  EXPECT_EQ(in.a, 255);
  for (auto [x, y] : {std::pair{12u, 12u}, {8u, 0u}, {0u, 8u}, {15u, 15u}}) {
    const auto out = pixel(img, 16, x, y);
    EXPECT_EQ(out.r, 0) << x << "," << y;
    EXPECT_EQ(out.g, 0);
    EXPECT_EQ(out.b, 255);
    EXPECT_EQ(out.a, 255);
  }
}

// The composite is drawn only over the part of the UI that holds anything:
// the rest of the frame is left as the game drew it.
TEST(CompositorBounds, TheSmallestRectangleOutsideWhichEveryByteIsZero) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> set;  // pixels with one nonzero byte
    std::optional<gpu::PixelRect> bounds;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"one corner", {{0, 0}}, gpu::PixelRect{0, 0, 1, 1}},
      {"the other corner", {{6, 4}}, gpu::PixelRect{6, 4, 1, 1}},
      {"a diagonal", {{1, 3}, {5, 1}}, gpu::PixelRect{1, 1, 5, 3}},
      {"a left column below a right one", {{5, 0}, {0, 4}}, gpu::PixelRect{0, 0, 6, 5}},
  };
  constexpr std::uint32_t W = 7, H = 5, STRIDE = W * 4 + 4;  // rows padded by a pixel's worth
  for (const Case& c : cases) {
    std::vector<std::uint8_t> picture(STRIDE * H, 0);
    for (std::size_t y = 0; y < H; ++y) picture[y * STRIDE + W * 4] = 0xFF;  // the padding never counts
    for (std::size_t i = 0; i < c.set.size(); ++i) {
      picture[c.set[i].second * STRIDE + c.set[i].first * 4 + (i % 4)] = 1;  // any one of the four bytes
    }
    const auto got = nonzero_bounds(picture, W, H, STRIDE);
    ASSERT_EQ(got.has_value(), c.bounds.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(std::tie(got->x, got->y, got->width, got->height),
                std::tie(c.bounds->x, c.bounds->y, c.bounds->width, c.bounds->height))
          << c.name;
    }
  }
  // A picture shorter than its rows say is none, never read past.
  EXPECT_FALSE(nonzero_bounds(std::vector<std::uint8_t>(STRIDE * (H - 1) + W * 4 - 1, 1), W, H, STRIDE));
  EXPECT_FALSE(nonzero_bounds(std::vector<std::uint8_t>(16, 1), 4, 1, 15));
}

TEST_F(Compositor, RendersOnlyWhenAskedOrTheTargetChanged) {
  QQuickItem* scene = load(HALF_RED, {16, 16}, 1);
  ASSERT_TRUE(scene);
  MarkupCompositor c(window, GpuHandles{shared_device()});
  c.screen = "card";
  auto frame = blue_frame(16, 16);

  std::string log = composite_once(c, frame_of(frame));
  EXPECT_EQ(c.nth(), 1u);
  EXPECT_NE(log.find("markupui render: "), std::string::npos) << log;
  EXPECT_NE(log.find(" screen=card tab=-1 after=view nth=1 "), std::string::npos) << log;
  EXPECT_NE(log.find("pipelines=+0 shaders=+0 textures=+0"), std::string::npos)
      << "the software renderer makes no GPU objects of its own: " << log;
  const auto texture = c.ui_target()->texture;

  log = composite_once(c, frame_of(frame));
  EXPECT_EQ(c.nth(), 1u) << "nothing asked for a redraw";
  EXPECT_EQ(log, "");
  scene->setOpacity(0.5);
  composite_once(c, frame_of(frame));
  EXPECT_EQ(c.nth(), 2u) << "a change of the scene asks for one";
  composite_once(c, frame_of(frame));
  EXPECT_EQ(c.nth(), 2u);

  auto bigger = blue_frame(24, 20);
  window->size = {24, 20};
  composite_once(c, frame_of(bigger));
  EXPECT_EQ(c.nth(), 3u) << "a new size renders in the same call";
  EXPECT_EQ(c.ui_target()->size, (gpu::Extent{24, 20}));
  EXPECT_NE(c.ui_target()->texture, texture);

  const auto before = c.ui_target()->texture;
  composite_once(c, frame_of(bigger, gpu::Format::Bgra8Unorm));
  EXPECT_EQ(c.pipeline_format(), gpu::Format::Bgra8Unorm);
  EXPECT_NE(c.ui_target()->texture, before) << "the bind group belonged to the old pipeline";
  EXPECT_EQ(c.nth(), 4u);
}

// A picture of one colour, named by the colour's index.
FramePicture plain_picture(std::size_t colour) {
  static constexpr std::array<std::array<float, 4>, 2> COLOURS{{{0, 0, 1, 1}, {0, 1, 0, 1}}};
  FramePicture p;
  p.stamp = {colour};
  p.draw = [colour](gpu::CommandEncoder& e, const std::shared_ptr<gpu::Texture>& view) {
    e.begin_render_pass({{view, gpu::LoadOp::Clear, gpu::StoreOp::Store, COLOURS[colour]}, std::nullopt})->end();
  };
  return p;
}

// Each change of the picture, the UI, the target's size or its format draws
// the frame again; three frames of one state are the same bytes, the first
// drawn, the second drawn into the kept frame and copied, the third copied;
// a target that takes no copy gets the kept frame drawn.
TEST_F(Compositor, ComposeCopiesOnlyAFrameEqualToTheOneBeforeAndDrawsEveryChange) {
  QQuickItem* scene = load(HALF_RED, {16, 16}, 1);
  ASSERT_TRUE(scene);
  MarkupCompositor c(window, GpuHandles{shared_device()});
  auto& d = *shared_device();
  struct State {
    const char* name;
    std::size_t colour;
    double opacity;
    gpu::Extent size;
    gpu::Format format;
    testing::Rgba in, out;  // in the red square (0..7) and beside it
  };
  const State states[] = {
      {"first", 0, 1.0, {16, 16}, gpu::Format::Rgba8Unorm, {128, 0, 127, 255}, {0, 0, 255, 255}},
      {"a new picture", 1, 1.0, {16, 16}, gpu::Format::Rgba8Unorm, {128, 127, 0, 255}, {0, 255, 0, 255}},
      {"the UI rendered again", 1, 0.5, {16, 16}, gpu::Format::Rgba8Unorm, {64, 191, 0, 255}, {0, 255, 0, 255}},
      {"a new size", 1, 0.5, {24, 20}, gpu::Format::Rgba8Unorm, {64, 191, 0, 255}, {0, 255, 0, 255}},
      {"another format", 1, 0.5, {24, 20}, gpu::Format::Bgra8Unorm, {64, 191, 0, 255}, {0, 255, 0, 255}},
  };
  auto near = [](testing::Rgba a, testing::Rgba b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a;
  };
  std::uint32_t copied = 0;
  std::vector<std::uint8_t> last;
  for (const State& st : states) {
    scene->setOpacity(st.opacity);
    window->size = st.size;
    std::vector<std::uint8_t> first;
    for (int n = 0; n < 3; ++n) {
      // A new target each time: the frame's every pixel comes from this call.
      auto target = rgba_target(d, st.size.width, st.size.height);
      auto enc = d.create_encoder();
      c.compose(FrameTarget{target, st.size.width, st.size.height, st.format}, *enc, plain_picture(st.colour));
      d.queue().submit(enc->finish());
      if (n == 2) ++copied;
      EXPECT_EQ(c.copied_frames(), copied) << st.name << " frame " << n;
      const auto img = read_texture(d, target);
      if (n == 0) {
        first = img;
        EXPECT_TRUE(near(pixel(img, st.size.width, 4, 4), st.in)) << st.name;
        EXPECT_TRUE(near(pixel(img, st.size.width, 12, 12), st.out)) << st.name;
      } else {
        EXPECT_EQ(img, first) << st.name << " frame " << n;
      }
    }
    last = first;
  }
  // The last state again, into a target that takes no copy.
  namespace tu = gpu::texture_usage;
  auto no_copy = d.create_texture({"drawn target", {24, 20}, gpu::Format::Rgba8Unorm,
                                   tu::RENDER_ATTACHMENT | tu::COPY_SRC | tu::SAMPLED});
  auto enc = d.create_encoder();
  c.compose(FrameTarget{no_copy, 24, 20, gpu::Format::Bgra8Unorm}, *enc, plain_picture(1));
  d.queue().submit(enc->finish());
  EXPECT_EQ(c.copied_frames(), copied + 1);
  EXPECT_EQ(read_texture(d, no_copy), last);
}

TEST(CompositorClassification, PageBeforeTab) {
  struct Case {
    const char* screen;
    std::optional<std::int64_t> tab;
    const char* last_screen;
    std::optional<std::int64_t> last_tab;
    const char* want;
  };
  const Case cases[] = {
      {"card", std::nullopt, "card", std::nullopt, "change"},
      {"settings", 2, "settings", 2, "change"},
      {"settings", 3, "settings", 2, "tab"},
      {"settings", 2, "settings", std::nullopt, "tab"},
      {"settings", std::nullopt, "settings", 1, "tab"},
      {"settings", 1, "card", std::nullopt, "view"},
      {"confirm", 4, "settings", 4, "view"},
      {"card", std::nullopt, "", std::nullopt, "view"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(classify_render(k.screen, k.tab, k.last_screen, k.last_tab), k.want) << k.screen << " after "
                                                                                   << k.last_screen;
  }
}

// The clock hands out the given instants in turn (each render reads it twice,
// each composite pass twice), then keeps the last.
struct ScriptedClock {
  std::deque<std::int64_t> us;
  std::int64_t last = 0;
  std::chrono::steady_clock::time_point operator()() {
    if (!us.empty()) {
      last = us.front();
      us.pop_front();
    }
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(last));
  }
};

TEST_F(Compositor, ASlowRenderIsOneOverEightMillisecondsAndTheSummaryComesWithTheSixtieth) {
  ASSERT_TRUE(load(HALF_RED, {16, 16}, 1));
  auto script = std::make_shared<ScriptedClock>();
  MarkupCompositor c(window, GpuHandles{shared_device()}, [script] { return (*script)(); });
  c.screen = "settings";
  c.tab = 1;
  auto frame = frame_of(blue_frame(16, 16));

  script->us = {1000, 1010, 2000, 2004};
  EXPECT_NE(composite_once(c, frame).find("markupui render: 10 us"), std::string::npos) << "the first always logs";
  script->us = {3000, 11000, 12000, 12000};
  window->request_redraw();
  EXPECT_EQ(composite_once(c, frame).find("markupui render"), std::string::npos) << "8000 us is not slow";
  script->us = {20000, 28001, 30000, 30002};
  window->request_redraw();
  c.tab = 2;
  const std::string slow = composite_once(c, frame);
  EXPECT_NE(slow.find("markupui render: 8001 us screen=settings tab=2 after=tab nth=3 "), std::string::npos) << slow;

  // Renders 4 to 59 log no summary; the 60th's composite does.
  for (int i = 4; i < 60; ++i) {
    script->us = {0, 2, 2, 3};
    window->request_redraw();
    ASSERT_EQ(composite_once(c, frame).find("markupui frame"), std::string::npos) << i;
  }
  script->us = {0, 2, 2, 3};
  window->request_redraw();
  const std::string summary = composite_once(c, frame);
  // 60 renders of 10 + 8000 + 8001 + 57 × 2 us; 60 composites of 4 + 0 + 2 + 57 × 1 us.
  EXPECT_NE(summary.find("markupui frame: 60 renders avg 268 us max 8001 us, 60 composites avg 1 us"),
            std::string::npos)
      << summary;
  window->request_redraw();
  script->us = {0, 2, 2, 3};
  EXPECT_EQ(composite_once(c, frame).find("markupui frame"), std::string::npos) << "the statistics start again";
}

TEST_F(Compositor, AfterAScaleChangeTheUploadedImageEqualsAFreshWindows) {
  ASSERT_TRUE(load(SCALED, {40, 40}, 1));
  MarkupCompositor c(window, GpuHandles{shared_device()});
  auto frame = frame_of(blue_frame(40, 40));
  composite_once(c, frame);
  window->scale_factor = 2;
  window->request_redraw();
  composite_once(c, frame);
  const auto changed = read_texture(*shared_device(), c.ui_target()->texture);

  QQmlEngine engine2;
  auto fresh = new_window();
  ASSERT_TRUE(fresh);
  fresh->size = {40, 40};
  fresh->scale_factor = 2;
  ASSERT_TRUE(testing::load_scene(engine2, *fresh, SCALED));
  MarkupCompositor c2(fresh, GpuHandles{shared_device()});
  composite_once(c2, frame);
  const auto expected = read_texture(*shared_device(), c2.ui_target()->texture);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(changed, expected);
}

}  // namespace
}  // namespace velk::markupui
