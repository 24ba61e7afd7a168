#include "velk/render/ui_fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"
#include "velk/render/fonts.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {

namespace {

constexpr std::string_view UI_FONTS_LOG = "velk_render::text";
constexpr float BASE_PIXELS = 14.0f;
// The most quarter pixels a size may have (512 px): a larger one is baked at this.
constexpr std::uint32_t MAX_QUARTER_PX = 512 * 4;
// Characters from the CJK blocks on (kana, kanji, full-width forms) are baked
// only into the sizes whose texts asked for them: each takes room in the
// atlas, and a font's glyph index spans up to its highest character (six
// bytes an entry, for each size). Those below are baked into every size.
constexpr char32_t WIDE_FROM = 0x2E80;

void add_source(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, std::string_view name, float px,
                const ImWchar* ranges, bool merge) {
  // The bytes are built in, or cached for the process, and outlive the
  // atlas. The toolkit copies font data it does not own at every add (for the
  // Japanese font, megabytes per family and size at each rebuild), so it is
  // handed the bytes as its own and then told they are not, which keeps it
  // from freeing them.
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = true;
  cfg.MergeMode = merge;
  cfg.SizePixels = px;
  const std::size_t n = std::min(name.size(), sizeof cfg.Name - 1);
  std::copy_n(name.data(), n, cfg.Name);
  cfg.Name[n] = 0;
  const int before = atlas.ConfigData.Size;
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), px, &cfg,
                             ranges);
  if (atlas.ConfigData.Size > before) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

// The characters the built-in fonts draw in every family: the UI font's
// (merged into each family), and those of the Latin fonts that both the
// proportional and the monospace Latin font hold.
const std::set<char32_t>& builtin_characters() {
  static const std::set<char32_t> chars = [] {
    auto of = [](std::span<const std::uint8_t> bytes) {
      std::set<char32_t> out;
      auto face = FontFace::parse(std::make_shared<const FontData>(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
      if (face) {
        for (char32_t c : (*face)->characters()) out.insert(c);
      }
      return out;
    };
    std::set<char32_t> all = of(builtin_font_ui_sans());
    const std::set<char32_t> mono = of(builtin_font_latin_mono());
    for (char32_t c : of(builtin_font_latin())) {
      if (mono.count(c) != 0) all.insert(c);
    }
    return all;
  }();
  return chars;
}

}  // namespace

UiFonts::UiFonts(std::optional<std::string> font_file)
    : UiFonts(font_file, [font_file] { return find_japanese_font(font_file); }) {}

UiFonts::UiFonts(std::optional<std::string> font_file, JapaneseFont japanese_font)
    : font_file_(std::move(font_file)), japanese_font_(std::move(japanese_font)) {
  for (char32_t c = 0x20; c < 0x7F; ++c) glyphs_.insert(c);
  glyphs_.insert(U'\u2026');  // the ellipsis of shortened texts
}

std::uint32_t UiFonts::quarter_pixels(float pixels) {
  if (!(pixels > 0.25f)) return 1;
  const float q = std::round(pixels * 4.0f);
  return q >= static_cast<float>(MAX_QUARTER_PX) ? MAX_QUARTER_PX : static_cast<std::uint32_t>(q);
}

ImFont* UiFonts::font_for(TextFont family, float pixels, std::string_view text) {
  const Key key{family, quarter_pixels(pixels)};
  bool beyond_builtin = false;
  std::set<char32_t>* wide = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    if (c < 0x20 || c > 0xFFFF) continue;  // the atlas holds the basic plane
    if (c >= WIDE_FROM) {
      if (!wide) wide = &wide_glyphs_[key];
      if (wide->insert(c).second) dirty_ = true;
    } else if (glyphs_.insert(c).second) {
      dirty_ = true;
    }
    // The built-in fonts hold every ASCII character.
    if (c >= 0x80 && !beyond_builtin) beyond_builtin = builtin_characters().count(c) == 0;
  }
  if (beyond_builtin && japanese_keys_.insert(key).second) dirty_ = true;
  used_.insert(key);
  if (auto it = baked_.find(key); it != baked_.end()) return it->second;
  dirty_ = true;
  // The nearest baked size, of the same family when there is one.
  ImFont* best = nullptr;
  std::uint32_t best_gap = std::numeric_limits<std::uint32_t>::max();
  bool best_same = false;
  for (const auto& [k, f] : baked_) {
    const bool same = k.family == family;
    const std::uint32_t gap = k.quarter_px > key.quarter_px ? k.quarter_px - key.quarter_px : key.quarter_px - k.quarter_px;
    if ((same && !best_same) || (same == best_same && gap < best_gap)) {
      best = f;
      best_gap = gap;
      best_same = same;
    }
  }
  return best;
}

bool UiFonts::rebuild(ImFontAtlas& atlas) {
  if (!dirty_ && !baked_.empty()) return false;
  // The sizes asked for since the last rebuild; a size no screen asked for
  // in that time is dropped, so the atlas does not grow with every zoom.
  std::set<Key> keys = used_;
  if (keys.empty())
    for (const auto& [k, f] : baked_) keys.insert(k);
  keys.insert(Key{TextFont::Proportional, quarter_pixels(BASE_PIXELS)});
  baked_.clear();

  // Each size's ranges: the shared characters, then its own wide ones (all
  // above the shared ones, so the list stays in order).
  ranges_.clear();
  static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));
  for (const Key& k : keys) {
    std::vector<std::uint16_t>& r = ranges_[k];
    auto add = [&r](char32_t c) {
      const auto w = static_cast<std::uint16_t>(c);
      if (!r.empty() && r.back() + 1 == w) {
        r.back() = w;
      } else {
        r.push_back(w);
        r.push_back(w);
      }
    };
    for (char32_t c : glyphs_) add(c);
    if (auto it = wide_glyphs_.find(k); it != wide_glyphs_.end())
      for (char32_t c : it->second) add(c);
    r.push_back(0);
  }

  // The system's Japanese font (megabytes, slow to open) is added only while
  // a text asks for a character the built-in fonts lack, so a menu whose texts
  // they cover opens without it; and only to the sizes whose texts asked for
  // one, since the glyph builder opens it once per size it joins (about a
  // megabyte each for the length of the build).
  const bool beyond_builtin = std::any_of(keys.begin(), keys.end(), [&](const Key& k) {
    return japanese_keys_.count(k) != 0;
  });
  std::optional<FontBytes> cjk =
      beyond_builtin && !japanese_rejected_ && japanese_font_ ? japanese_font_() : std::nullopt;
  std::vector<Key> order(keys.begin(), keys.end());
  auto add_sources = [&] {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    for (const Key& k : order) {
      const float px = static_cast<float>(k.quarter_px) / 4.0f;
      const auto* ranges = reinterpret_cast<const ImWchar*>(ranges_.at(k).data());
      auto add_cjk = [&] {
        if (cjk && japanese_keys_.count(k) != 0)
          add_source(atlas, {(*cjk)->data(), (*cjk)->size()}, FONT_CJK, px, ranges, true);
      };
      switch (k.family) {
        case TextFont::Proportional:
          add_source(atlas, builtin_font_ui_sans(), FONT_UI_SANS, px, ranges, false);
          add_source(atlas, builtin_font_latin(), FONT_LATIN, px, ranges, true);
          add_cjk();
          break;
        case TextFont::Monospace:
          add_source(atlas, builtin_font_latin_mono(), FONT_LATIN_MONO, px, ranges, false);
          add_source(atlas, builtin_font_ui_sans(), FONT_UI_SANS, px, ranges, true);
          add_cjk();
          break;
        case TextFont::Serif:
          add_source(atlas, builtin_font_serif(), FONT_SERIF, px, ranges, false);
          add_source(atlas, builtin_font_ui_sans(), FONT_UI_SANS, px, ranges, true);
          add_source(atlas, builtin_font_latin(), FONT_LATIN, px, ranges, true);
          add_cjk();
          break;
      }
    }
    return atlas.Build();
  };
  bool built = add_sources();
  if (!built && cjk) {
    // A failed build leaves every font of the atlas without glyphs; the
    // built-in fonts are baked again without the rejected one.
    base::log::error(UI_FONTS_LOG, "the Japanese font {} is rejected by the glyph builder; the menus draw without it",
                    font_file_ ? *font_file_ : std::string("(the system's)"));
    japanese_rejected_ = true;
    cjk.reset();
    built = add_sources();
  }
  if (!built) base::panic("the built-in UI fonts do not build");
  // The glyphs are in the atlas now: the Japanese font is not read again
  // until the next bake, and the megabyte or two of it the bake touched
  // (character map, glyph outlines) need not stay resident until then.
  if (cjk) (*cjk)->release_resident_pages();
  forget_atlas_texture(atlas);
  // One font per key, in the order they were added.
  for (std::size_t i = 0; i < order.size() && i < static_cast<std::size_t>(atlas.Fonts.Size); ++i)
    baked_[order[i]] = atlas.Fonts[static_cast<int>(i)];
  used_.clear();
  dirty_ = false;
  return true;
}

}  // namespace velk::render
