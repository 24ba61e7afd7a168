// The fonts of the immediate-mode screens that draw galley text (the
// launcher, the port menu): one merged font per family and pixel size, each
// baked with only the glyphs the screens have asked for. A layout that meets
// a size or a character not baked yet notes it and measures with the nearest
// baked font; between frames `rebuild` bakes what was noted, and the screen
// paints again with the exact glyphs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velk/render/fonts.hpp"
#include "velk/render/paint_list.hpp"

struct ImFont;
struct ImFontAtlas;

namespace velk::render {

class UiFonts {
 public:
  // Where the Japanese font comes from when a text needs it.
  using JapaneseFont = std::function<std::optional<FontBytes>()>;

  // font_file: the user's Japanese font setting (the system's is looked for without it).
  explicit UiFonts(std::optional<std::string> font_file);
  // With the Japanese font taken from `japanese_font` rather than looked for.
  UiFonts(std::optional<std::string> font_file, JapaneseFont japanese_font);

  // Pixel sizes are kept to a quarter pixel.
  static std::uint32_t quarter_pixels(float pixels);

  // The font for the family at `pixels` (points × pixels per point) that can
  // show `text`: the exact one when it is baked with every glyph of the text;
  // else the nearest baked size of the family (or of any family), with the
  // size and the missing glyphs noted for the next rebuild. Null only before
  // the first rebuild.
  ImFont* font_for(TextFont family, float pixels, std::string_view text);

  // Whether anything was noted since the last rebuild.
  bool needs_rebuild() const { return dirty_; }
  // Bakes every noted size and glyph into the atlas (cleared first); true when
  // it rebuilt. Call between frames, never inside one. Always bakes at least
  // the proportional family at 14 px. Characters the built-in fonts lack come
  // from the Japanese font, merged into the sizes whose texts asked for one
  // (in any earlier frame). A Japanese font the glyph builder
  // rejects is left out (logged) and not tried again by these fonts, which
  // then draw with the built-in ones alone.
  bool rebuild(ImFontAtlas& atlas);

  // Whether the Japanese font was left out because the glyph builder rejected it.
  bool japanese_font_rejected() const { return japanese_rejected_; }

  std::size_t baked_fonts() const { return baked_.size(); }
  // The characters baked into every size (those of the CJK blocks go only to the sizes that asked).
  std::size_t glyph_count() const { return glyphs_.size(); }

 private:
  struct Key {
    TextFont family;
    std::uint32_t quarter_px;
    auto operator<=>(const Key&) const = default;
  };
  std::optional<std::string> font_file_;
  JapaneseFont japanese_font_;
  bool japanese_rejected_ = false;
  std::map<Key, ImFont*> baked_;
  std::set<Key> used_;  // asked for since the last rebuild
  std::set<char32_t> glyphs_;                          // baked into every size
  std::map<Key, std::set<char32_t>> wide_glyphs_;      // CJK characters, baked into the sizes that asked
  std::set<Key> japanese_keys_;  // sizes asked for a character the built-in fonts lack
  std::map<Key, std::vector<std::uint16_t>> ranges_;  // the atlas reads them while it builds
  bool dirty_ = true;
};

}  // namespace velk::render
