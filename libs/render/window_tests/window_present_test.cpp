// The renderer presenting into a real X window on llvmpipe, read back from the
// X server. Run under scripts/with-xvfb.sh (ctest does so by itself).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/pipelines.hpp"
#include "velk/render/gpu/surface.hpp"

// Last: Xlib's macros (None, Always, Status ...) would rename names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velk::render {
namespace {

using output::Rgba8;

struct XWindow {
  Display* display = nullptr;
  Window window = 0;
  XWindow(unsigned w, unsigned h) {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, w, h, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent e;
    do XNextEvent(display, &e);
    while (e.type != MapNotify);
  }
  ~XWindow() {
    if (!display) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  void resize(unsigned w, unsigned h) {
    XResizeWindow(display, window, w, h);
    XSync(display, False);
  }
  // 0xRRGGBB of the window's pixel as the X server holds it.
  unsigned long pixel(int x, int y) {
    XSync(display, False);
    XImage* img = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xDEADBEEF;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
};

std::shared_ptr<const std::vector<std::uint8_t>> flat(std::uint32_t w, std::uint32_t h, Rgba8 c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
}

struct WindowPresent : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "these tests need an X server: run them as scripts/with-xvfb.sh " << "build/default/libs/render/"
        << "velk-render-window-tests (ctest does that by itself)";
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    win = std::make_unique<XWindow>(640, 480);
    ASSERT_NE(win->display, nullptr) << "cannot open the X display";
    auto instance = gpu::create_gles_x11_instance(win->display);
    ASSERT_TRUE(instance) << instance.error().message;
    auto g = Gfx::create_for_window(std::move(*instance), {{win->window}, 640, 480}, false);
    ASSERT_TRUE(g) << g.error();
    gfx = std::move(*g);
  }
  // A red top half from a texture of its own and a blue bottom half.
  void draw() {
    if (!tex) tex = list.register_rgba(4, 4, output::SlotKind::AnmTexture, nullptr, flat(4, 4, {255, 0, 0, 255}));
    list.push(output::TexRect{*tex, 0, 0, 640, 240, 0, 0, 1, 1, {255, 255, 255, 255}, 0});
    list.push(output::TexRect{0, 0, 240, 640, 240, 0, 0, 1, 1, {0, 0, 255, 255}, 0});
    list.push(output::Present{});
    gfx->submit(list);
  }
  std::unique_ptr<XWindow> win;
  std::unique_ptr<Gfx> gfx;
  output::DrawList list;
  std::optional<output::TextureId> tex;
};

TEST_F(WindowPresent, TheFrameReadsBackRightSideUpAndTheAdapterIsNamed) {
  const gpu::AdapterInfo a = gfx->adapter_info();
  EXPECT_NE(a.name.find("llvmpipe"), std::string::npos) << a.name;
  EXPECT_EQ(a.type, gpu::AdapterInfo::Type::Cpu);
  draw();
  EXPECT_EQ(win->pixel(320, 20), 0xFF0000u);
  EXPECT_EQ(win->pixel(320, 460), 0x0000FFu);
  // Presenting again without a game frame shows the same picture.
  EXPECT_TRUE(gfx->present_window_frame());
  EXPECT_EQ(win->pixel(320, 20), 0xFF0000u);
}

// A pass that samples a green texel over the window through a viewport and
// a scissor of its own, both given with rows counted from the top.
struct GreenCornerPass final : OverlayPass {
  gpu::Viewport viewport;
  gpu::PixelRect scissor;
  void render(gpu::CommandEncoder& encoder, const OverlayTarget& target) override {
    gpu::Device& device = target.device;
    auto texel = device.create_texture({"green", {1, 1}, gpu::Format::Rgba8Unorm,
                                        gpu::texture_usage::SAMPLED | gpu::texture_usage::COPY_DST});
    const std::uint8_t green[4] = {0, 255, 0, 255};
    target.queue.write_texture(*texel, {0, 0}, {1, 1}, green, 4);
    const gpu::BindGroupLayout layout{{{gpu::BindingKind::TextureSampler, "t"}}};
    auto sampler = device.create_sampler({});
    auto group = device.create_bind_group(layout, {{texel, sampler, nullptr}});
    gpu::PipelineDesc d;
    d.label = "green corner";
    d.shader = fullscreen_texture_shader();
    d.groups = {layout};
    d.color_format = target.format;
    auto pipeline = device.create_pipeline(d);
    auto pass = encoder.begin_render_pass(
        {{target.view, gpu::LoadOp::Load, gpu::StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
    pass->set_viewport(viewport);
    pass->set_scissor(scissor);
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->draw(3);
    pass->end();
  }
  std::any as_any() override { return this; }
  void reset() override {}
};

// A pass into the window places its viewport and scissor as it would in a
// texture: measured from the top, not turned over by the window's rows.
TEST_F(WindowPresent, APassPlacesItsViewportAndScissorFromTheTop) {
  auto* corner = new GreenCornerPass;
  corner->viewport = {0, 0, 320, 480, 0, 1};  // the left half
  corner->scissor = {0, 0, 640, 100};         // the top 100 rows
  gfx->overlays[0].reset(corner);
  draw();
  EXPECT_EQ(win->pixel(100, 20), 0x00FF00u);   // inside both
  EXPECT_EQ(win->pixel(500, 20), 0xFF0000u);   // right of the viewport
  EXPECT_EQ(win->pixel(100, 200), 0xFF0000u);  // below the scissor
  EXPECT_EQ(win->pixel(100, 460), 0x0000FFu);
  corner->viewport = {0, 240, 640, 240, 0, 1};  // the bottom half
  corner->scissor = {320, 380, 320, 100};      // the bottom-right corner
  ASSERT_TRUE(gfx->present_window_frame());
  EXPECT_EQ(win->pixel(500, 460), 0x00FF00u);
  EXPECT_EQ(win->pixel(100, 460), 0x0000FFu);
  EXPECT_EQ(win->pixel(500, 300), 0x0000FFu);
  EXPECT_EQ(win->pixel(500, 20), 0xFF0000u);
}

// A pass that counts its renders.
struct CountingPass final : OverlayPass {
  int renders = 0;
  void render(gpu::CommandEncoder&, const OverlayTarget&) override { ++renders; }
  std::any as_any() override { return this; }
  void reset() override {}
};

// Presenting again without a game frame (a paused game) draws every overlay
// slot a game frame draws, the hitbox view among them.
TEST_F(WindowPresent, PresentingAgainDrawsEveryOverlaySlotAsAGameFrameDoes) {
  auto* touch = new CountingPass;
  auto* hud = new CountingPass;
  gfx->overlays[0].reset(touch);
  gfx->overlays[1].reset(hud);
  gfx->set_hitbox_pass(2);
  auto* hitboxes = overlay_cast<HitboxPass>(*gfx->overlays[2]);
  ASSERT_NE(hitboxes, nullptr);
  // One bullet box from (100, 300) to (140, 340) in the play area: the
  // window's picture is 640 x 480 at 1x, the play area from (32, 16).
  hitboxes->shapes.push_back({{100, 300, 140, 300, 140, 340, 100, 340}, hitbox_kind::BULLET});
  draw();
  EXPECT_EQ(touch->renders, 1);
  EXPECT_EQ(hud->renders, 1);
  EXPECT_EQ(hitboxes->frames_run(), 1u);
  const unsigned long boxed = win->pixel(32 + 120, 16 + 320);
  EXPECT_NE(boxed, 0x0000FFu);  // the box's fill over the blue half
  ASSERT_TRUE(gfx->present_window_frame());
  EXPECT_EQ(touch->renders, 2);
  EXPECT_EQ(hud->renders, 2);
  EXPECT_EQ(hitboxes->frames_run(), 2u);
  EXPECT_EQ(win->pixel(32 + 120, 16 + 320), boxed);
  EXPECT_EQ(win->pixel(320, 20), 0xFF0000u);
}

TEST_F(WindowPresent, AForcedDeviceLossRebuildsAndTheSamePictureComesBack) {
  draw();
  gfx->force_loss_frame = gfx->frame_count() + 1;
  draw();  // presented, then the device is destroyed
  EXPECT_TRUE(gfx->lost());
  draw();  // rebuilt first: the texture comes back from its recipe
  EXPECT_FALSE(gfx->lost());
  EXPECT_EQ(gfx->device_generation(), 1u);
  EXPECT_EQ(win->pixel(320, 20), 0xFF0000u);
  EXPECT_EQ(win->pixel(320, 460), 0x0000FFu);
}

TEST_F(WindowPresent, AResizeLetterboxesAndANewSurfaceShowsTheSamePicture) {
  win->resize(1000, 600);
  gfx->resize_surface(1000, 600);
  draw();
  // 1000×600 holds 800×600 at x = 100.
  EXPECT_EQ(win->pixel(50, 300), 0x000000u);
  EXPECT_EQ(win->pixel(500, 100), 0xFF0000u);
  EXPECT_EQ(win->pixel(500, 500), 0x0000FFu);
  // The surface given up and made again for the same window (a resume).
  gfx->release_surface();
  EXPECT_FALSE(gfx->present_window_frame());
  ASSERT_TRUE(gfx->attach_window({{win->window}, 1000, 600}));
  draw();
  EXPECT_EQ(win->pixel(500, 100), 0xFF0000u);
  EXPECT_EQ(win->pixel(50, 300), 0x000000u);
}

}  // namespace
}  // namespace velk::render
