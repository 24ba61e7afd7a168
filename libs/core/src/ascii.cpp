// The ascii manager's set-up.
//
// Minimal until the in-game overlays land: the manager is built and its
// task registered at its priorities; the menus and popups are theirs.
#include "velk/core/ascii.hpp"

#include <tuple>

#include "velk/core/ascii_layer.hpp"
#include "velk/core/run_state.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

Expected<void, Error> AsciiManager::create(World& world) {
  world.state.ascii.emplace();
  for (auto [chain, priority, phase] : {std::tuple{Chain::Calc, 1, 0}, std::tuple{Chain::Draw, 14, 0}, std::tuple{Chain::Draw, 20, 1}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), static_cast<std::uint8_t>(phase), TaskKind::Ascii);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}

void AsciiManager::init_text_vm(GaugeRecord& gauge, AnmManager&, GameRng&, std::pair<std::int32_t, std::int32_t> range) {
  gauge.minimum = range.first;
  gauge.maximum = range.second;
}

// Minimal popups, written for the bullets and items until the overlays
// take them over: the slot is filled, nothing moves or expires yet.
PopupGlyphs number_glyphs(std::int32_t n) {
  PopupGlyphs g;
  if (n < 0) {
    g.glyphs[0] = 10;
    g.count = 1;
    return g;
  }
  auto v = static_cast<std::uint32_t>(n);
  do {
    g.glyphs[g.count++] = static_cast<std::uint8_t>(v % 10);
    v /= 10;
  } while (v != 0 && g.count < POPUP_GLYPHS);
  return g;
}

namespace {
void fill_popup(std::optional<Popup>& slot, std::int32_t value, std::uint32_t colour, float x, float y) {
  const PopupGlyphs g = number_glyphs(value);
  Popup p;
  p.digits = g.glyphs;
  p.digit_count = g.count;
  p.x = x + 32.0f;
  p.y = y + 16.0f;
  p.colour = colour;
  slot = p;
}
}  // namespace

void AsciiLayer::popup_small(std::int32_t value, std::uint32_t colour, float x, float y) {
  const std::uint32_t slot = small_cursor % POPUP_SMALL_COUNT;
  small_cursor = (slot + 1) % POPUP_SMALL_COUNT;
  if (slot < popups.size()) fill_popup(popups[slot], value, colour, x, y);
}

void AsciiLayer::popup_large(std::int32_t value, std::uint32_t colour, float x, float y) {
  const std::uint32_t slot = large_cursor % POPUP_LARGE_COUNT;
  large_cursor = (slot + 1) % POPUP_LARGE_COUNT;
  if (POPUP_SMALL_COUNT + slot < popups.size()) fill_popup(popups[POPUP_SMALL_COUNT + slot], value, colour, x, y);
}

}  // namespace velk::core
