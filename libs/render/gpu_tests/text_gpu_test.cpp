// Game text written into texture slots on llvmpipe: the slot holds exactly the
// composed image in its band, is drawn again at a new render scale, and the
// pack's fonts reach the chain through the mount.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::render::text_gpu_tests {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& warnings() {
  static std::vector<std::string> seen;
  base::log::set_record_hook([](base::log::Level, std::string_view, std::string_view message) {
    seen.push_back(std::string(message));
  });
  return seen;
}

// A box font: 'A' a 500 × 500 box advancing 600; written once to a file.
const std::vector<std::uint8_t>& font_bytes(std::uint16_t advance) {
  static std::map<std::uint16_t, std::vector<std::uint8_t>> fonts;
  auto& f = fonts[advance];
  if (f.empty()) {
    velk::testing::TestFont t;
    t.glyphs = {{500, {velk::testing::box_contour(0, 0, 250, 500)}},
                {advance, {velk::testing::box_contour(0, 0, 500, 500)}},
                {advance, {velk::testing::box_contour(0, 0, 300, 700)}}};
    t.cmap = {{U'A', 1}, {U'B', 2}};
    f = velk::testing::write_truetype(t);
  }
  return f;
}

const std::string& font_file() {
  struct Remover {
    std::string path;
    ~Remover() { std::error_code ec; fs::remove(path, ec); }
  };
  static const Remover file{[] {
    const auto p = fs::temp_directory_path() / ("velk-text-gpu-" + std::to_string(::getpid()) + ".ttf");
    const auto& b = font_bytes(600);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p.string();
  }()};
  return file.path;
}

output::SharedBytes flat(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
}

struct TextGpuTest : ::testing::Test {
  void SetUp() override {
    auto device = testing::shared_device();
    ASSERT_TRUE(device);
    gfx = std::make_unique<Gfx>(device, gpu::Format::Rgba8Unorm);
    gfx->headless_present = 1;
    gfx->font_candidates = {font_file()};
  }
  void TearDown() override { base::log::set_record_hook({}); }
  std::vector<std::uint8_t> slot_pixels(std::uint32_t id) {
    return testing::read_texture(gfx->device(), gfx->textures().at(id).texture);
  }
  output::DrawText request(output::TextureId slot, std::string sjis) {
    output::DrawText t;
    t.text = output::TextNode::plain(std::move(sjis));
    t.slot = slot;
    t.top = 8;
    t.band_width = 48;
    t.band_height = 16;
    t.left_x = 3;
    t.limit_x = 48;
    t.r = 255, t.g = 200, t.b = 40;
    return t;
  }
  // The image draw_text must write for "AB" at left_x 3 in a 48 × 16 band.
  static std::vector<std::uint8_t> expected(std::uint32_t s, std::uint32_t cut_w = 48, std::uint32_t cut_h = 16) {
    auto face = *FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(font_bytes(600)));
    const FontFace* faces[] = {face.get()};
    CoverageCanvas canvas = make_text_canvas(48, 16, s);
    const float fs = static_cast<float>(s);
    rasterize_line(faces, {"AB", 30 * fs, 1, 6 * fs, 0}, canvas);
    return compose_text_image_cut(canvas, 255, 200, 40, 48, 16, 0, s, cut_w, cut_h);
  }
  // Checks the slot: the image in the band's rectangle, `old` elsewhere.
  void expect_slot(output::TextureId id, std::uint32_t w, std::uint32_t h, std::uint32_t s,
                   const std::vector<std::uint8_t>& image, std::uint32_t iw, std::uint32_t ih,
                   std::array<std::uint8_t, 4> old) {
    const auto px = slot_pixels(id);
    ASSERT_EQ(px.size(), std::size_t{w} * s * h * s * 4);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < h * s; ++y) {
      for (std::uint32_t x = 0; x < w * s; ++x) {
        const std::uint8_t* got = &px[(std::size_t{y} * w * s + x) * 4];
        const bool in = x < iw * s && y >= 8 * s && y < 8 * s + ih * s;
        const std::uint8_t* want = in ? &image[(std::size_t{y - 8 * s} * iw * s + x) * 4] : old.data();
        if (!std::equal(got, got + 4, want)) {
          if (wrong < 5) {
            ADD_FAILURE() << "at " << x << "," << y << " got " << int(got[0]) << " " << int(got[1]) << " "
                          << int(got[2]) << " " << int(got[3]) << " want " << int(want[0]) << " " << int(want[1])
                          << " " << int(want[2]) << " " << int(want[3]);
          }
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  std::unique_ptr<Gfx> gfx;
  output::DrawList list;
};

TEST_F(TextGpuTest, TheSlotHoldsTheComposedImageInItsBandAndItsOldPixelsElsewhere) {
  const std::array<std::uint8_t, 4> old{10, 20, 30, 255};
  const auto tex = list.register_rgba(64, 32, output::SlotKind::Generated, nullptr, flat(64, 32, old));
  list.queue_texture_op(request(tex, "AB"));
  gfx->submit(list);
  const auto image = expected(1);
  EXPECT_GT(std::count_if(image.begin(), image.end(), [](std::uint8_t v) { return v != 0; }), 100);
  expect_slot(tex, 64, 32, 1, image, 48, 16, old);
  ASSERT_EQ(gfx->recipes()[tex]->texts.size(), 1u);

  // At render scale 2 the slot is rebuilt and its text drawn again at 2×,
  // not enlarged from the 1× pixels.
  gfx->render_scale = 2;
  list.push(output::Present{});
  gfx->submit(list);
  ASSERT_EQ(gfx->frame_scale(), 2u);
  const auto image2 = expected(2);
  expect_slot(tex, 64, 32, 2, image2, 48, 16, old);
}

TEST_F(TextGpuTest, ABandPastTheSlotsEdgesWritesOnlyWhatLandsInIt) {
  const std::array<std::uint8_t, 4> old{1, 2, 3, 4};
  const auto tex = list.register_rgba(40, 20, output::SlotKind::Generated, nullptr, flat(40, 20, old));
  list.queue_texture_op(request(tex, "AB"));  // 48 × 16 at row 8: 40 × 12 of it lands
  gfx->submit(list);
  expect_slot(tex, 40, 20, 1, expected(1, 40, 12), 40, 12, old);
}

TEST_F(TextGpuTest, WithoutFacesTheBandTurnsTransparentAndTheMissingFontIsToldOnce) {
  gfx->font_candidates = {"/nonexistent/velk/font.ttc"};
  auto& warned = warnings();
  warned.clear();
  const std::array<std::uint8_t, 4> old{90, 90, 90, 255};
  const auto tex = list.register_rgba(64, 32, output::SlotKind::Generated, nullptr, flat(64, 32, old));
  list.queue_texture_op(request(tex, "AB"));
  list.queue_texture_op(request(tex, "BA"));
  gfx->submit(list);
  expect_slot(tex, 64, 32, 1, std::vector<std::uint8_t>(48 * 16 * 4, 0), 48, 16, old);
  EXPECT_EQ(warned, std::vector<std::string>{"no Japanese font found (set VELK_FONT); dialogue text stays blank"});
}

TEST_F(TextGpuTest, RefusesBandsTallerThanTheCapAndSurvivesWildRequests) {
  auto& warned = warnings();
  warned.clear();
  const std::array<std::uint8_t, 4> old{5, 6, 7, 8};
  const auto tex = list.register_rgba(16, 16, output::SlotKind::Generated, nullptr, flat(16, 16, old));
  auto tall = request(tex, "AB");
  tall.top = 0;
  tall.band_height = 100000;
  list.queue_texture_op(tall);
  gfx->submit(list);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("taller than 256"), std::string::npos);
  EXPECT_TRUE(gfx->recipes()[tex]->texts.empty());
  expect_slot(tex, 16, 16, 1, {}, 0, 0, old);

  // Huge or non-finite positions, a band far wider than any slot, a top below
  // the slot, a missing slot: nothing overflows.
  for (float x : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto r = request(tex, "ABABAB");
    r.left_x = x, r.anchor_x = x, r.limit_x = -x;
    r.band_width = 0xFFFFFFFFu;
    r.top = 0;
    list.queue_texture_op(r);
  }
  auto below = request(tex, "AB");
  below.top = 0xFFFFFFF0u;
  list.queue_texture_op(below);
  list.queue_texture_op(request(999, "AB"));
  gfx->submit(list);
  EXPECT_EQ(slot_pixels(tex).size(), 16u * 16u * 4u);
}

TEST_F(TextGpuTest, MountingAPackReplacesTheRendererTextStateAndItsChain) {
  const auto tex = list.register_rgba(64, 32, output::SlotKind::Generated, nullptr, flat(64, 32, {0, 0, 0, 0}));
  list.queue_texture_op(request(tex, "AB"));
  gfx->submit(list);
  ASSERT_TRUE(gfx->font_chain());
  EXPECT_TRUE(gfx->font_chain()->pack_faces.empty());

  // Fonts and fit modes but no texts and no images: the renderer takes them,
  // the caller keeps nothing.
  auto pack = std::make_shared<formats::MountedPack>();
  pack->fonts = {font_bytes(900)};
  pack->targets = {{formats::PackTarget::Spell, formats::FitMode::Wrap}};
  EXPECT_EQ(mount_pack_for_renderer(pack, *gfx), nullptr);
  EXPECT_FALSE(gfx->font_chain());
  EXPECT_EQ(gfx->text_state().fonts.size(), 1u);
  EXPECT_EQ(gfx->text_state().fit_modes.at(formats::PackTarget::Spell), formats::FitMode::Wrap);
  list.queue_texture_op(request(tex, "AB"));
  gfx->submit(list);
  ASSERT_TRUE(gfx->font_chain());
  ASSERT_EQ(gfx->font_chain()->pack_faces.size(), 1u);
  EXPECT_EQ(gfx->font_chain()->pack_faces[0]->advance(1), 900);

  // A pack with texts is answered; a sink that is no renderer takes nothing.
  pack->texts["msg.1a.0.0"] = "x";
  EXPECT_EQ(mount_pack_for_renderer(pack, *gfx), pack);
  velk::testing::CaptureSink other;
  EXPECT_EQ(mount_pack_for_renderer(pack, other), pack);

  // No pack: the renderer forgets the last one (a window renderer outlives
  // its sessions) and builds its chain again without pack fonts.
  EXPECT_EQ(mount_pack_for_renderer(nullptr, *gfx), nullptr);
  EXPECT_TRUE(gfx->text_state().empty());
  EXPECT_FALSE(gfx->font_chain());

  // The dialogue font setting drops the chain too.
  list.queue_texture_op(request(tex, "AB"));
  gfx->submit(list);
  ASSERT_TRUE(gfx->font_chain());
  gfx->set_dialogue_font(std::nullopt);
  EXPECT_FALSE(gfx->font_chain());
}

}  // namespace
}  // namespace velk::render::text_gpu_tests
