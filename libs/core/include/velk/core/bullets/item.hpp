// Items: the pickups that enemies, cancelled bullets, grazes and the
// player's death leave behind. The pool lives in the bullet manager.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/page_pool.hpp"
#include "velk/core/world/timer.hpp"

namespace velk::core {

struct AnmManager;
struct GameRng;
struct EffectManager;

inline constexpr std::size_t ITEM_COUNT = 2096;
inline constexpr std::uint16_t ITEM_REMOVED = 0xFFFF;  // an `active` entry removed during the pass
inline constexpr std::uint64_t ITEM_SPRITE_SLOT = 6;
inline constexpr std::uint32_t ITEM_SCRIPT_BASE = 61;

enum class ItemKind : std::uint8_t {
  PowerSmall = 0,
  Point = 1,
  PowerLarge = 2,
  Bomb = 3,
  FullPower = 4,
  Extend = 5,
  Score = 6,
  Star = 7,
  PointSmall = 8,
  None9 = 9,
  GrazeStar = 10,  // becomes a launched Star at spawn
};

enum class ItemState : std::uint8_t {
  Falling = 0,
  Attracted = 1,
  ToTarget = 2,
  Rising = 3,
  Falling4 = 4,
  Launched = 5,
};

struct Item {
  AnmVm vm;
  std::array<float, 3> pos{};
  std::array<float, 3> velocity{};  // in ToTarget: the start position
  std::array<float, 3> target{};
  Timer timer;
  std::uint8_t alive = 0;
  std::uint8_t normal_sprite = 0;
  std::uint8_t full_value = 0;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

struct ItemManager {
  ItemManager() : items(ITEM_COUNT) { active.reserve(ITEM_COUNT); }

  // ITEM_COUNT slots; one nobody has used is all zero bytes (alive 0, free)
  // and costs no memory. A spawn writes the slot whole.
  PagePool<Item> items;
  std::vector<std::uint16_t> active;  // slots in spawn order
  std::uint64_t spawn_cursor = 0;
  std::uint64_t live_count = 0;
  std::uint64_t collected = 0;
  std::int32_t star_gauge_lock = 0;

  // At full power every other live power item becomes a small point item
  // (with a spark); `collecting` is the slot being collected.
  static void convert_power_items(ItemManager& items, AnmManager& anm, GameRng& rng, std::size_t collecting,
                                  EffectManager& effects);
};

// Places an item of `kind` at `pos` with launch mode `mode` (the player's
// state and power choose some remaps); nothing when x lies outside -64..448
// or no slot is free. Returns the item's slot.
std::optional<std::size_t> spawn_item(ItemManager& items, AnmManager& anm, GameRng& rng, std::uint8_t player_state,
                                      const std::array<float, 3>& pos, std::uint8_t kind, float power,
                                      std::uint8_t mode);

}  // namespace velk::core
