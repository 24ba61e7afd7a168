// velk-text: draws one game text the way the renderer does (a DrawText
// request played through a headless renderer) and writes the texture band as
// a PNG; or, with --phrases, prints how the UI line breaking cuts a text.
#include <spng.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "velk/base/file.hpp"
#include "velk/base/sjis.hpp"
#include "velk/base/text.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/ui/wrap.hpp"

using namespace velk;

namespace {

// The bytes \xc2\xb7 are the UTF-8 form of the middle dot that print_phrases writes for a word
// joiner, so the two places have to change together.
constexpr const char* USAGE =
    "usage: velk-text [OPTIONS] --text TEXT OUT.png\n"
    "       velk-text --phrases TEXT\n"
    "\n"
    "Draws TEXT as the game draws its texts into a texture band and writes the\n"
    "band as a PNG (over dark grey unless --transparent).\n"
    "\n"
    "  --text TEXT         the game's own text (UTF-8; drawn as its Shift-JIS form)\n"
    "  --pack-text TEXT    a translation pack's text for it (makes it translated)\n"
    "  --font FILE         the dialogue font (default: the system's Japanese font)\n"
    "  --pack-font FILE    a pack font, first in the chain (repeatable)\n"
    "  --fit MODE          clip, shrink (default), squeeze or wrap\n"
    "  --align A           left (default), centre or right\n"
    "  --band WxH          band width and height in texture pixels (default 384x16)\n"
    "  --left X --limit X --anchor X   text positions (defaults 0, band width, band width / 2)\n"
    "  --scale S           render scale 1, 2 or 3 (default 1)\n"
    "  --colour RRGGBB     text colour (default ffffff)\n"
    "  --shade N           -1 for the thin outline and light shading (default 0)\n"
    "  --transparent       keep the band's alpha instead of drawing it over grey\n"
    "  --phrases TEXT      print the phrase segments and the text with break marks\n"
    "                      ('|' a zero-width space, '\xc2\xb7' a word joiner) and exit\n";

// Does not return, which lets number() and the option parsing go on without an error path. Status
// 2 marks a bad command line; failures in the work itself end with 1.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "velk-text: %s\n\n%s", message.c_str(), USAGE);
  std::exit(2);
}

// The whole text has to be used up: "16" gives 16, while "16px" stops at the p and is refused, as
// are an empty text, a leading space and a value out of range for T. A minus sign is accepted for
// signed and floating types only.
template <class T>
T number(const std::string& opt, const std::string& text) {
  T v{};
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) usage_error(opt + ": not a number: " + text);
  return v;
}

std::vector<std::uint8_t> read_font(const std::string& path) {
  auto bytes = base::read_file(path, std::uint64_t(128) << 20);
  if (!bytes) {
    std::fprintf(stderr, "velk-text: %s\n", bytes.error().display().c_str());
    std::exit(1);
  }
  // The explicit move hands the font's bytes over without a copy, since *bytes is not itself a
  // local variable that would be moved implicitly.
  return std::move(*bytes);
}

// Shows the line breaking twice: the segments in square brackets, then the text with its invisible
// break characters made visible.
int print_phrases(const std::string& text) {
  std::string segs;
  for (auto s : ui::split_phrases(text)) segs += "[" + std::string(s) + "]";
  std::string marks;
  const std::string broken = ui::insert_phrase_breaks(text);
  // utf8_next moves pos past one character, which is what drives the loop; start keeps where that
  // character began.
  for (std::size_t pos = 0; pos < broken.size();) {
    const std::size_t start = pos;
    const char32_t c = base::utf8_next(broken, pos);
    if (c == U'\u200B') {
      marks += "|";
    } else if (c == U'\u2060') {
      marks += "\xc2\xb7";
    } else {
      // Copies the character's bytes unchanged, so one of three bytes starting at 6 is appended as
      // bytes 6 to 8 and stays whole.
      marks.append(broken, start, pos - start);
    }
  }
  std::printf("segments: %s\nbreaks:   %s\n", segs.c_str(), marks.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> text, pack_text, font, out, phrases;
  std::vector<std::string> pack_fonts;
  formats::FitMode fit = formats::FitMode::Shrink;
  output::DrawText req;
  req.band_width = 384, req.band_height = 16;
  // Kept empty until the options are all read, because their defaults depend on the band width and
  // --band may come after them.
  std::optional<float> limit, anchor;
  std::uint32_t scale = 1;
  std::uint32_t colour = 0xFFFFFF;
  bool transparent = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i so that the loop skips the value. The value is taken without a look at its first
    // character, so "--shade -1" and "--left -4" work. The returned reference stays valid because
    // args does not change after it is filled.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage_error(a + " needs a value");
      return args[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--text") {
      text = value();
    } else if (a == "--pack-text") {
      pack_text = value();
    } else if (a == "--font") {
      font = value();
    } else if (a == "--pack-font") {
      // Repeats add up in the order given, whereas a repeated --text or --font replaces the
      // earlier value.
      pack_fonts.push_back(value());
    } else if (a == "--phrases") {
      phrases = value();
    } else if (a == "--fit") {
      const std::string& v = value();
      if (v == "clip") fit = formats::FitMode::Clip;
      else if (v == "shrink") fit = formats::FitMode::Shrink;
      else if (v == "squeeze") fit = formats::FitMode::Squeeze;
      else if (v == "wrap") fit = formats::FitMode::Wrap;
      else usage_error("--fit: unknown mode " + v);
    } else if (a == "--align") {
      const std::string& v = value();
      // Words map to 0, 1 and 2; anything else has to be a number and is passed on as it stands.
      if (v == "left") req.align = 0;
      else if (v == "centre" || v == "center") req.align = 1;
      else if (v == "right") req.align = 2;
      else req.align = number<std::uint32_t>(a, v);
    } else if (a == "--band") {
      const std::string& v = value();
      // Splits at the first x: "384x16" gives "384" and "16". A second x stays in the height part,
      // where number() refuses it.
      const auto x = v.find('x');
      if (x == std::string::npos) usage_error("--band: expected WxH, got " + v);
      req.band_width = number<std::uint32_t>(a, v.substr(0, x));
      req.band_height = number<std::uint32_t>(a, v.substr(x + 1));
    } else if (a == "--left") {
      req.left_x = number<float>(a, value());
    } else if (a == "--limit") {
      limit = number<float>(a, value());
    } else if (a == "--anchor") {
      anchor = number<float>(a, value());
    } else if (a == "--scale") {
      scale = number<std::uint32_t>(a, value());
      if (scale < 1 || scale > 3) usage_error("--scale: 1, 2 or 3");
    } else if (a == "--colour" || a == "--color") {
      const std::string& v = value();
      if (v.size() != 6) usage_error("--colour: expected RRGGBB");
      // All six characters have to be hex digits: "ff8000" gives 0xff8000, but "0xff00" stops at
      // the x and is refused.
      const auto [p, ec] = std::from_chars(v.data(), v.data() + 6, colour, 16);
      if (ec != std::errc() || p != v.data() + 6) usage_error("--colour: expected RRGGBB");
    } else if (a == "--shade") {
      req.shade = number<std::int32_t>(a, value());
    } else if (a == "--transparent") {
      transparent = true;
    } else if (!a.empty() && a[0] == '-') {
      // Reached only when no known option matched, so an output name that starts with a dash has
      // to be written with a path, such as ./-a.png.
      usage_error("unknown option " + a);
    } else if (!out) {
      out = a;
    } else {
      usage_error("more than one output file");
    }
  }
  // Comes before the check for --text and the output file, which this mode does not need, and
  // before a GPU device is opened.
  if (phrases) return print_phrases(*phrases);
  if (!text || !out) usage_error("--text and an output file are needed");
  if (req.band_width == 0 || req.band_height == 0 || req.band_width > 4096) usage_error("--band: 1..4096 x 1..256");

  // Has to be set before the device is created. The last argument 0 keeps a value the user already
  // has in the environment.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    std::fprintf(stderr, "velk-text: no headless GPU device: %s\n", device.error().message.c_str());
    return 1;
  }
  render::Gfx gfx(*device, render::gpu::Format::Rgba8Unorm);
  gfx.headless_present = 1;
  gfx.render_scale = scale;
  gfx.set_dialogue_font(font);
  render::PackTextState pack;
  for (const auto& f : pack_fonts) pack.fonts.push_back(read_font(f));
  // The same origin goes into the pack's key and into the request's text node below; it is what
  // ties the --pack-text translation to the drawn text.
  const output::MsgOrigin origin{0, 0, 0};
  if (pack_text) pack.texts[*output::text_origin_key(origin)] = *pack_text;
  // The mode is stored per target, so req.target below has to name Dialogue too for --fit to
  // apply.
  pack.fit_modes[formats::PackTarget::Dialogue] = fit;
  gfx.set_text_state(std::move(pack));

  // A Present first brings the frame, and so every new slot, to the scale.
  output::DrawList list;
  list.push(output::Present{});
  gfx.submit(list);
  const std::uint32_t W = req.band_width, H = req.band_height;
  // The slot starts as zeroed, fully transparent pixels, 384 * 16 * 4 = 24576 bytes by default. W
  // is widened first so that the product is not computed in 32 bits.
  const auto slot = list.register_rgba(W, H, output::SlotKind::Generated, nullptr,
                                       std::make_shared<const std::vector<std::uint8_t>>(std::size_t{W} * H * 4, 0));
  req.text = output::TextNode::with_origin(base::sjis_encode(*text), origin);
  req.slot = slot;
  // Without options a 384 wide band gets a limit of 384 and an anchor of 192.
  req.limit_x = limit.value_or(static_cast<float>(W));
  req.anchor_x = anchor.value_or(static_cast<float>(W) / 2);
  req.target = static_cast<std::uint8_t>(formats::PackTarget::Dialogue);
  // The casts keep the low byte: 0xff8040 >> 8 is 0xff80, which becomes 0x80 for green.
  req.r = static_cast<std::uint8_t>(colour >> 16), req.g = static_cast<std::uint8_t>(colour >> 8);
  req.b = static_cast<std::uint8_t>(colour);
  // The request has to be complete here, with slot, text and colour filled in; the submit after it
  // does the drawing that is read back.
  list.queue_texture_op(req);
  gfx.submit(list);
  auto enc = gfx.device().create_encoder();
  auto img = gfx.read_back_texture(*enc, gfx.textures().at(slot).texture);
  if (!img) {
    std::fprintf(stderr, "velk-text: %s\n", img.error().message.c_str());
    return 1;
  }
  if (!transparent) {
    for (std::size_t i = 0; i < img->pixels.size(); i += 4) {
      // The band's colours are not divided by alpha: over grey (40) they add up.
      const std::uint32_t a = img->pixels[i + 3];
      for (int c = 0; c < 3; ++c) {
        // Alpha 0 gives plain 40 and alpha 255 adds nothing. For a colour of 100 at alpha 128, 40
        // * 127 / 255 is 19, giving 119. The minimum stops a sum above 255 from wrapping in the
        // byte.
        img->pixels[i + c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, img->pixels[i + c] + 40 * (255 - a) / 255));
      }
      img->pixels[i + 3] = 255;
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  // The size comes from the image read back, not from W and H, as the texture can be larger than
  // the band at a render scale above 1.
  ihdr.width = img->width;
  ihdr.height = img->height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_FMT_PNG says the pixels are already laid out as the header describes, so the header has
  // to stay 8-bit RGBA like the buffer.
  int err = spng_encode_image(ctx, img->pixels.data(), img->pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  // The buffer passes to the caller, so it outlives the context freed next and has to be released
  // with std::free. err holds the failure of whichever step went wrong.
  auto* buf = err == 0 ? static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &err)) : nullptr;
  spng_ctx_free(ctx);
  if (!buf) {
    std::fprintf(stderr, "velk-text: PNG encoding failed: %s\n", spng_strerror(err));
    return 1;
  }
  auto written = base::write_file_synced(*out, std::span<const std::uint8_t>(buf, size));
  // Freed before the result is checked, so both outcomes release it.
  std::free(buf);
  if (!written) {
    std::fprintf(stderr, "velk-text: %s\n", written.error().display().c_str());
    return 1;
  }
  std::printf("%s: %ux%u\n", out->c_str(), img->width, img->height);
  return 0;
}
