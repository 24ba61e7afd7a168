// The game session's files of the synthetic game folder: the loading-screen
// sprites, the logo picture, the first stage's background with
// its camera script, and the enemy sprites.
#include <turbojpeg.h>

#include <bit>

#include "velk/base/panic.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/picture.hpp"
#include "velk/testing/std_writer.hpp"

namespace velk::testing {
namespace {

// A baseline JPEG of a vertical gradient, encoded by libjpeg-turbo.
Bytes gradient_jpeg(int width, int height, std::uint8_t tint) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
      p[0] = static_cast<std::uint8_t>(y * 255 / height);
      p[1] = tint;
      p[2] = static_cast<std::uint8_t>(x * 255 / width);
    }
  }
  tjhandle h = tjInitCompress();
  if (h == nullptr) base::panic("jpeg encoder");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0) != 0) {
    base::panic("jpeg encoder");
  }
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return bytes;
}

// A 16x16 sheet of two sprites of one colour, and scripts that each show a
// sprite and wait for an interrupt (script k shows sprite k modulo 2).
AnmEntrySpec sprite_sheet(const std::string& name, int scripts, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  AnmEntrySpec e;
  e.name = name;
  e.width = 16;
  e.height = 16;
  e.sprites = {{0, 0.0f, 0.0f, 16.0f, 16.0f}, {1, 0.0f, 0.0f, 8.0f, 8.0f}};
  for (int k = 0; k < scripts; ++k) {
    e.scripts.push_back({k, AnmAssembler().op(3, 0, {k % 2}).op(20, 0).end().take()});
  }
  Picture pic(16, 16, {r, g, b, 255});
  e.texture = AnmTextureSpec{1, 16, 16, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// The same sheet over a picture of its own.
AnmEntrySpec sprite_sheet(const std::string& name, int scripts, const Picture& pic) {
  AnmEntrySpec e = sprite_sheet(name, scripts, 0, 0, 0);
  e.texture = AnmTextureSpec{1, 16, 16, encode_vktx_pixels(1, pic.rgba())};
  return e;
}

// The first stage's ground: grass tiles with a darker seam, so that the road
// and the trees show their depth as the camera moves.
Picture ground_tile() {
  Picture pic(16, 16, {70, 140, 70, 255});
  pic.box(0.0f, 0.0f, 8.0f, 8.0f, {90, 170, 90, 255});
  pic.box(8.0f, 8.0f, 8.0f, 8.0f, {90, 170, 90, 255});
  pic.box(0.0f, 0.0f, 16.0f, 1.0f, {40, 90, 40, 255});
  pic.box(0.0f, 0.0f, 1.0f, 16.0f, {40, 90, 40, 255});
  return pic;
}

// An enemy: a body with two wings and an eye (sprite 1, the top-left
// quarter, shows the wing tip).
Picture enemy_picture() {
  Picture pic(16, 16);
  pic.polygon({{1.0f, 3.0f}, {7.0f, 7.0f}, {2.0f, 12.0f}}, {255, 170, 220, 220});
  pic.polygon({{15.0f, 3.0f}, {9.0f, 7.0f}, {14.0f, 12.0f}}, {255, 170, 220, 220});
  pic.disc(8.0f, 8.0f, 4.5f, 5.5f, {220, 60, 120, 255});
  pic.disc(8.0f, 7.0f, 1.5f, 1.5f, {255, 255, 255, 255});
  return pic;
}

// The first stage: a road and trees along the camera's path; the script sets
// the fog, the background colour, the camera and one stage sprite, then moves
// the camera forward and waits.
Bytes stage1_std() {
  StdSpec s = sample_std_spec();
  auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  // The road's band runs along the road, 32 wide.
  s.objects[0].quads[1] = {1, std_quad1(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, bits(256.0f), 32.0f)};
  s.script = {
      std_record(0, 1, {0xFF202040u, bits(300.0f), bits(1200.0f)}),           // fog
      std_record(0, 13, {0xFF102030u, 0, 0}),                                  // background colour
      std_record(0, 5, {bits(0.0f), bits(-300.0f), bits(-400.0f)}),           // position
      std_record(0, 7, {bits(0.0f), bits(0.3f), bits(1.0f)}),                  // facing
      std_record(0, 29, {0, 0, 0}),                                            // stage sprite 0
      std_record(60, 5, {bits(0.0f), bits(-300.0f), bits(400.0f)}),           // the next target
      std_record(60, 6, {600, 0, 0}),                                          // moved there over 600 frames
      std_record(120, 2, {120, 0, 0}),                                         // the fog fades toward itself
      std_record(700, 3, {0, 0, 0}),                                           // wait
  };
  return write_std(s);
}

}  // namespace

void add_session_files(std::vector<GameFile>& files) {
  put_game_file(files, "nowloading.anm", write_anm({sprite_sheet("data/nowloading.png", 3, 200, 200, 255)}));
  put_game_file(files, "velklogo.jpg", gradient_jpeg(640, 480, 64));
  put_game_file(files, "stg1bg.anm", write_anm({sprite_sheet("data/stg1bg.png", 4, ground_tile())}));
  put_game_file(files, "enemy.anm", write_anm({sprite_sheet("data/enemy.png", 4, enemy_picture())}));
  put_game_file(files, "stage1.std", stage1_std());
}

}  // namespace velk::testing
