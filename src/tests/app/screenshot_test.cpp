/*
 * Saves small pictures into throwaway folders and reads the files back with libspng, so size,
 * colour type and pixels are judged apart from the code that wrote them. Dated shots are expected
 * as RGB under a name that gives way to files already there; tool shots are expected as RGBA at
 * one given path, which they replace. The encoder is also compared byte for byte with libspng's
 * own output on generated pictures. The tests share only the fixed time and the helpers, and each
 * test that writes a shot makes its own folder.
 */
#include "app/screenshot.hpp"

#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace velk::screenshot_tests {
namespace {

namespace fs = std::filesystem;

// What a PNG file turned out to hold. Size zero with empty pixels means that the header could not
// be read.
struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::uint8_t color_type = 0;
  std::vector<std::uint8_t> rgba;
};

// Pixels come back as RGBA whatever the file stores, so an RGB file shows 255 in each alpha byte;
// `color_type` is what tells the two kinds apart.
Decoded decode(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  Decoded d;
  spng_ctx* ctx = spng_ctx_new(0);
  // libspng reads from this buffer in place, so `bytes` has to outlive the context.
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) == 0) {
    d.width = ihdr.width;
    d.height = ihdr.height;
    d.color_type = ihdr.color_type;
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    d.rgba.resize(size);
    spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0);
  }
  spng_ctx_free(ctx);
  return d;
}

// A fresh folder for one test, removed with its contents when the test leaves the scope, also
// after a failed ASSERT.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string and not a literal.
    std::string t = (fs::temp_directory_path() / "velk-shot-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Year, month, day, hour, minute and second; the single digits show that the file name pads each
// part to two places: 3 becomes 03, and 7, 8, 9 become 070809.
const core::LocalTime AT{2026, 3, 5, 7, 8, 9};

TEST(Screenshot, RgbFileNamedByTheSecondNeverReplacesOne) {
  TempDir dir;
  // A transparent red pixel keeps its colour: alpha is dropped, not blended.
  const std::vector<std::uint8_t> px{255, 0, 0, 0, 0, 0, 255, 255};
  auto first = save_screenshot_png(px, 2, 1, dir.path, AT);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(fs::path(*first).filename(), "velk_2026-03-05_070809.png");
  // The same folder and the same second, so the plain name is taken: the second save gets -2 and
  // the third -3.
  auto second = save_screenshot_png(px, 2, 1, dir.path, AT);
  auto third = save_screenshot_png(px, 2, 1, dir.path, AT);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(fs::path(*second).filename(), "velk_2026-03-05_070809-2.png");
  EXPECT_EQ(fs::path(*third).filename(), "velk_2026-03-05_070809-3.png");
  const Decoded d = decode(*first);
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
  // The source alphas were 0 and 255; both read back as 255 because the file holds no alpha.
  EXPECT_EQ(d.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(Screenshot, FailuresNameWhatFailed) {
  // Sixteen bytes are exactly 2 x 2 pixels of four bytes. The 4 x 4 call below would need 64, so
  // the size check has to refuse it.
  const std::vector<std::uint8_t> px(16, 0);
  EXPECT_EQ(save_screenshot_png(px, 2, 2, std::nullopt, AT).error(), "no save folder");
  EXPECT_EQ(save_screenshot_png(px, 4, 4, fs::path("/tmp"), AT).error(), "bad frame size");
  TempDir dir;
  // A plain file where the save folder should be: no `screenshots` folder can be made below it,
  // whatever rights the user running the test has.
  std::ofstream(dir.path / "file") << "x";
  const auto blocked = save_screenshot_png(px, 2, 2, dir.path / "file", AT);
  ASSERT_FALSE(blocked);
  // rfind with position 0 asks whether the text starts with the path; what follows the colon is
  // left open because it may differ between systems.
  EXPECT_EQ(blocked.error().rfind((dir.path / "file" / "screenshots").string() + ": ", 0), 0u) << blocked.error();
}

TEST(Screenshot, ToolShotReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  TempDir dir;
  const fs::path victim = dir.path / "victim";
  std::ofstream(victim) << "keep";
  const fs::path target = dir.path / "velk_shot.png";
  // The target is a link to another file. Opening it for writing would follow the link and
  // overwrite `victim`, so the shot must replace the link itself.
  fs::create_symlink(victim, target);
  const std::vector<std::uint8_t> px{1, 2, 3, 4};
  ASSERT_TRUE(write_tool_shot(px, 1, 1, target));
  EXPECT_FALSE(fs::is_symlink(target));
  std::ifstream in(victim);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  const Decoded d = decode(target);
  EXPECT_EQ(d.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(d.rgba, px);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 2);
}

// The library encoder with the settings each kind of shot asks for: its
// defaults for the tool shot, zlib's level 1 with every row filter tried for
// F12's.
std::vector<std::uint8_t> library_png(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
                                      PngColor color) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // For RGB each fourth byte, the alpha, is left out: bytes 3, 7, 11 and so on.
    if (color == PngColor::Rgba || i % 4 != 3) pixels.push_back(rgba[i]);
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (color == PngColor::Rgb) {
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  }
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = color == PngColor::Rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_FMT_PNG takes the pixels in the layout the header declares, without conversion, and the
  // finalize flag writes the end chunk that completes the buffer.
  spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  // The finished buffer now belongs to the caller, hence the std::free after copying it.
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<std::uint8_t> out(buf, buf + size);
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

// The rows are filtered on several threads: pictures tall enough for several
// bands, noise (every filter loses to none, many IDAT chunks), gradients and
// sparse dots (each filter wins somewhere), and the smallest picture.
TEST(Screenshot, EncodesTheSameBytesAsTheLibraryEncoderWithTheSameSettings) {
  struct Case {
    std::uint32_t w, h;
    int kind;
  };
  for (const Case c : {Case{320, 240, 0}, Case{640, 480, 1}, Case{97, 301, 2}, Case{3, 300, 1}, Case{1, 1, 2}}) {
    std::vector<std::uint8_t> rgba(std::size_t{c.w} * c.h * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      // The product wraps modulo 2^32, which is well defined for unsigned numbers. With a fixed
      // seed the noise is the same in each run.
      seed = seed * 1103515245u + 12345u;
      const std::size_t x = (i / 4) % c.w, y = (i / 4) / c.w;
      if (c.kind == 0) rgba[i] = static_cast<std::uint8_t>(seed >> 16);
      // For example pixel (2, 1), channel 1 gives 6 + 5 + 40 = 51; larger sums wrap at 256.
      if (c.kind == 1) rgba[i] = static_cast<std::uint8_t>(x * 3 + y * 5 + (i % 4) * 40);
      // Roughly one byte in 40 is noise; the rest is a chequerboard of 8-pixel squares, 0 at x =
      // 0, y = 0 and 200 at x = 8, y = 0.
      if (c.kind == 2) rgba[i] = (seed >> 16) % 40 == 0 ? static_cast<std::uint8_t>(seed >> 8) : (x / 8 + y / 8) % 2 * 200;
    }
    for (const PngColor color : {PngColor::Rgb, PngColor::Rgba}) {
      auto ours = encode_png(rgba, c.w, c.h, color);
      ASSERT_TRUE(ours) << ours.error();
      EXPECT_TRUE(*ours == library_png(rgba, c.w, c.h, color))
          << c.w << "x" << c.h << " kind " << c.kind << (color == PngColor::Rgb ? " rgb" : " rgba");
    }
  }
}

// The shot written on a thread of its own is whole once waited for, and also
// when the pending shot is dropped unawaited; a failure is its outcome.
TEST(Screenshot, APendingToolShotIsWholeWhenWaitedForOrDropped) {
  TempDir dir;
  std::vector<std::uint8_t> px(64 * 48 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  {
    PendingToolShot shot(px, 64, 48, dir.path / "waited.png");
    EXPECT_TRUE(shot.wait());
    // Waiting again must give the same outcome, not block or fail because the thread was joined
    // already.
    EXPECT_TRUE(shot.wait());
    EXPECT_EQ(decode(dir.path / "waited.png").rgba, px);
  }
  { PendingToolShot dropped(px, 64, 48, dir.path / "dropped.png"); }
  // Nothing waited for this shot, so its destructor must have finished the write before this line
  // reads the file.
  EXPECT_EQ(decode(dir.path / "dropped.png").rgba, px);
  PendingToolShot failed(px, 64, 48, dir.path / "missing" / "shot.png");
  ASSERT_FALSE(failed.wait());
  EXPECT_NE(failed.wait().error().find((dir.path / "missing").string()), std::string::npos) << failed.wait().error();
  // Two files, waited.png and dropped.png: the failed shot neither made the missing folder nor
  // left anything behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 2);
}

// Users keep the fixed file; an empty variable is no choice.
TEST(Screenshot, TheToolShotGoesToTheChosenFileElseTheFixedOne) {
  EXPECT_EQ(tool_shot_path(nullptr), fs::path("/tmp/velk_shot.png"));
  EXPECT_EQ(tool_shot_path(""), fs::path("/tmp/velk_shot.png"));
  EXPECT_EQ(tool_shot_path("/work/run 1/shot.png"), fs::path("/work/run 1/shot.png"));
}

}  // namespace
}  // namespace velk::screenshot_tests
