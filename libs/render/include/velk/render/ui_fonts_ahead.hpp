// Fonts for the immediate-mode screens baked ahead: baked on a worker thread
// into an atlas of their own and handed to the thread that draws with them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "velk/base/channel.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk::render {

// Fonts baked into an atlas of their own, which can be baked on one thread
// and drawn on another and outlive the contexts that draw with it.
struct BakedUiFonts {
  std::unique_ptr<UiFonts> fonts;
  std::shared_ptr<ImFontAtlas> atlas;
  std::optional<std::string> font_file;  // the font file setting they were made with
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
  // file. A deadline already past only looks whether the bake is done.
  std::optional<BakedUiFonts> take(Clock::time_point deadline, const std::optional<std::string>& font_file);

  // Keeps fonts after use for the next taker.
  void keep(BakedUiFonts fonts);

  bool holds_kept() const { return kept_.has_value(); }
  // A bake was started and its answer is not taken yet.
  bool baking() const { return channel_ && !answered_; }

 private:
  using Channel = base::Channel<std::optional<BakedUiFonts>>;
  std::shared_ptr<Channel> channel_;
  bool answered_ = false;  // the worker's answer was received
  std::optional<BakedUiFonts> kept_;
  std::jthread worker_;  // the last member: joined before the others go
};

}  // namespace velk::render
