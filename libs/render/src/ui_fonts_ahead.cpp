#include "velk/render/ui_fonts_ahead.hpp"

#include <imgui.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <mutex>
#include <variant>

#include "velk/base/log.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {

namespace {
constexpr std::string_view LOG = "velk_render::text";

// The bake's scratch memory (the font files' tables, the glyph bitmaps before
// packing, a whole never-shown menu) is about ten times what it keeps. The
// allocator gives this thread an arena of its own and keeps the freed pages
// of it resident, and a later thread inherits the arena as it is, so the
// pages are handed back to the system once the bake is done.
void return_freed_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
}  // namespace

std::shared_ptr<ImFontAtlas> new_shared_atlas() {
  return std::shared_ptr<ImFontAtlas>(new ImFontAtlas(), [](ImFontAtlas* atlas) {
    std::lock_guard lock(imgui_context_lock());
    delete atlas;
  });
}

UiFontsAhead UiFontsAhead::start(Bake bake) {
  UiFontsAhead ahead;
  ahead.channel_ = std::make_shared<Channel>();
  ahead.worker_ = std::jthread([bake = std::move(bake), channel = ahead.channel_] {
    std::optional<BakedUiFonts> fonts;
    try {
      fonts = bake();
    } catch (const std::exception& e) {
      base::log::warn(LOG, "fonts not baked ahead: {}", e.what());
    } catch (...) {
      base::log::warn(LOG, "fonts not baked ahead");
    }
    return_freed_pages();
    channel->send(std::move(fonts));
  });
  return ahead;
}

std::optional<BakedUiFonts> UiFontsAhead::take(Clock::time_point deadline,
                                               const std::optional<std::string>& font_file) {
  std::optional<BakedUiFonts> out;
  const bool waits = deadline > Clock::now();
  if (kept_) {
    out = std::move(kept_);
    kept_.reset();
  } else if (channel_ && !answered_) {
    auto got = channel_->recv_until(deadline);
    if (auto* fonts = std::get_if<std::optional<BakedUiFonts>>(&got)) {
      answered_ = true;
      out = std::move(*fonts);
    } else if (std::holds_alternative<base::RecvClosed>(got)) {
      answered_ = true;
    } else if (waits) {
      base::log::info(LOG, "fonts still baking ahead at their use");
    }
  }
  if (out && (!out->fonts || !out->atlas || out->font_file != font_file)) out.reset();
  return out;
}

void UiFontsAhead::keep(BakedUiFonts fonts) {
  if (fonts.fonts && fonts.atlas) kept_ = std::move(fonts);
}

}  // namespace velk::render
