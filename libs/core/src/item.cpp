/*
 * Claims a slot for a new item in a fixed ring and sets its starting motion and sprite. The spawn
 * first settles kind, mode and how many slots it may try, then searches from the shared cursor,
 * resets the slot it finds and lists it as active. Random draws come from the caller's generator,
 * so their number and order per spawn affect every later draw from it.
 */
#include "velk/core/item.hpp"

#include "velk/core/anm_manager.hpp"
#include "velk/core/rng.hpp"

namespace velk::core {
namespace {

float random_fraction(GameRng& rng) {
  return static_cast<float>(static_cast<double>(rng.next_u32()) * (1.0 / 4294967296.0));
}

}  // namespace

std::optional<std::size_t> spawn_item(ItemManager& items, AnmManager& anm, GameRng& rng, std::uint8_t player_state,
                                      const std::array<float, 3>& pos, std::uint8_t kind, float power,
                                      std::uint8_t mode) {
  // Only x is checked, and a rejected spawn moves neither the cursor nor the generator.
  if (pos[0] < -64.0f || pos[0] > 448.0f) return std::nullopt;
  std::size_t search = ITEM_COUNT;
  if ((kind == 0 || kind == 2) && power >= 128.0f) {
    kind = static_cast<std::uint8_t>(ItemKind::PointSmall);
  } else if (kind == static_cast<std::uint8_t>(ItemKind::Star)) {
    mode = 3;
    // With one try, a busy slot at the cursor means no item, though the cursor still moves on.
    search = 1;
  } else if (kind == static_cast<std::uint8_t>(ItemKind::GrazeStar)) {
    kind = static_cast<std::uint8_t>(ItemKind::Star);
    mode = 5;
    search = 1;
  }
  std::optional<std::size_t> slot;
  for (std::size_t tries = 0; tries < search; ++tries) {
    const std::size_t i = static_cast<std::size_t>(items.spawn_cursor % ITEM_COUNT);
    items.spawn_cursor = (i + 1) % ITEM_COUNT;
    if (items.items[i].alive == 0) {
      slot = i;
      break;
    }
  }
  if (!slot) return std::nullopt;
  Item& it = items.items[*slot];
  it = Item{};
  it.alive = 1;
  it.normal_sprite = 1;
  it.full_value = 0;
  it.kind = kind;
  it.state = mode;
  it.pos = pos;
  it.velocity = {0.0f, -2.2f, 0.0f};
  it.target = {};
  it.timer = Timer::at(0);
  if (mode == 2) {
    const float r1 = random_fraction(rng);
    const float r2 = random_fraction(rng);
    it.target = {48.0f + 288.0f * r1, -64.0f + 192.0f * r2, 0.0f};
    // In mode 2 velocity holds the starting position, not a speed; the target falls in x 48 to 336
    // and y -64 to 128.
    it.velocity = pos;
  } else if (mode == 3 || mode == 5) {
    // Both numbers are drawn before the player state is tested, so that state never changes how
    // many draws are used.
    const float r = random_fraction(rng);
    const float r2 = random_fraction(rng);
    it.velocity = {(2.0f * r2 - 1.0f) * 0.6f, -2.0f - 0.2f * r, 0.0f};
    if (player_state == 2) {
      it.state = 0;
      it.velocity = {0.0f, -0.9f, 0.0f};
    }
  }
  it.vm.set_script(anm, rng, ITEM_SPRITE_SLOT, ITEM_SCRIPT_BASE + kind);
  it.vm.color = 0xFFFFFFFFu;
  items.active.push_back(static_cast<std::uint16_t>(*slot));
  return slot;
}

}  // namespace velk::core
