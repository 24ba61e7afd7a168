// The fonts of the immediate-mode screens that draw galley text (the
// launcher, the port menu): one merged font per family and pixel size, each
// baked with only the glyphs the screens have asked for. A layout that meets
// a size or a character not baked yet notes it and measures with the nearest
// baked font; between frames `rebuild` bakes what was noted, and the screen
// paints again with the exact glyphs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velk/base/channel.hpp"
#include "velk/render/paint_list.hpp"

struct ImFont;
struct ImFontAtlas;

namespace velk::render {

class UiFonts {
 public:
  // font_file: the user's Japanese font setting (the system's is looked for without it).
  explicit UiFonts(std::optional<std::string> font_file);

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
  // the proportional family at 14 px.
  bool rebuild(ImFontAtlas& atlas);

  std::size_t baked_fonts() const { return baked_.size(); }
  std::size_t glyph_count() const { return glyphs_.size(); }
  const std::optional<std::string>& font_file() const { return font_file_; }

 private:
  struct Key {
    TextFont family;
    std::uint32_t quarter_px;
    auto operator<=>(const Key&) const = default;
  };
  std::optional<std::string> font_file_;
  std::map<Key, ImFont*> baked_;
  std::set<Key> used_;  // asked for since the last rebuild
  std::set<char32_t> glyphs_;
  std::vector<std::uint16_t> ranges_;  // the atlas reads them while it builds
  bool dirty_ = true;
};

// Fonts baked into an atlas of their own, which can be baked on one thread
// and drawn on another and outlive the contexts that draw with it.
struct BakedUiFonts {
  std::unique_ptr<UiFonts> fonts;
  std::shared_ptr<ImFontAtlas> atlas;
};

// An empty atlas that is freed under the toolkit's lock (its memory goes
// through the toolkit's allocator, which reads the current context).
std::shared_ptr<ImFontAtlas> new_shared_atlas();

// Fonts baked ahead on a worker thread and handed to the thread that draws
// with them, once; fonts given back after use are kept for the next taker.
class UiFontsAhead {
 public:
  using Bake = std::function<std::optional<BakedUiFonts>()>;
  using Clock = std::chrono::steady_clock;

  // Nothing baking, nothing kept.
  UiFontsAhead() = default;
  // Runs the bake on a worker thread of its own; a bake that throws counts
  // as one that baked nothing.
  static UiFontsAhead start(Bake bake);

  UiFontsAhead(UiFontsAhead&&) noexcept = default;
  UiFontsAhead& operator=(UiFontsAhead&&) noexcept = default;
  // Waits for a bake still running.
  ~UiFontsAhead() = default;

  // The fonts for a user with the font file setting: those given back, else
  // the worker's, waited for until the deadline at the latest (a bake that
  // ends later is the next taker's). None when there is nothing, the bake
  // failed or was taken already, or the fonts were made for another font
  // file.
  std::optional<BakedUiFonts> take(Clock::time_point deadline, const std::optional<std::string>& font_file);

  // Keeps fonts after use for the next taker.
  void keep(BakedUiFonts fonts);

  bool holds_kept() const { return kept_.has_value(); }

 private:
  using Channel = base::Channel<std::optional<BakedUiFonts>>;
  std::shared_ptr<Channel> channel_;
  bool answered_ = false;  // the worker's answer was received
  std::optional<BakedUiFonts> kept_;
  std::jthread worker_;  // the last member: joined before the others go
};

}  // namespace velk::render
