// The World the enemy targets play their inputs in, built once per process.
// A fresh World holds 480 enemies, 1,537 bullets, 256 lasers, 2,096 items and
// 653 effects, megabytes that no input can reach more than a few of; building
// and dropping them for every input was most of a target's time. The arena
// keeps one fresh copy and one live copy, and between inputs puts the live one
// back to exactly the fresh state, in place (no World, manager or record is
// built on the side, and nothing is allocated unless the input made the
// World hold something the fresh one does not):
//  - the pools hand out their entries in order from the first (the enemy and
//    laser pools take the first free entry, the bullet and item pools walk a
//    cursor that starts at the first), so an input changes a leading run of
//    entries; those are copied back, up to the first entry left as it was;
//  - every 256th reset compares every entry of every pool and the whole
//    bullet and enemy managers with the fresh ones, and stops the program if
//    anything was missed, so a pool that stops handing out entries in order
//    shows up as a crash instead of leaking one input into the next;
//  - everything else (the player, the effects, the rest of the World) is
//    assigned back whole, into the live records' own storage.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"

namespace velk::fuzz {

// The pool entries without a comparison of their own are plain bytes.
static_assert(std::is_trivially_copyable_v<core::Bullet> && std::is_trivially_copyable_v<core::Laser> &&
              std::is_trivially_copyable_v<core::Item>);

template <class T>
bool same_entry(const T& a, const T& b) {
  if constexpr (std::is_trivially_copyable_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

// An enemy that has played differs from a fresh entry in a field the whole
// comparison reaches late (its index, flags, position or script context come
// after three sprites); these are looked at first.
inline bool same_entry(const core::Enemy& a, const core::Enemy& b) {
  if (a.index != b.index || a.flags != b.flags || a.pos != b.pos || !(a.ecl == b.ecl)) return false;
  return a == b;
}

template <class T>
T& entry(T& e) {
  return e;
}
template <class T>
T& entry(core::Box<T>& e) {
  return *e;
}
template <class T>
const T& entry(const core::Box<T>& e) {
  return *e;
}

// Puts one entry back. An entry compared as plain bytes is copied as bytes:
// an assignment copies its members and may leave its padding as it was.
template <class T>
void put_back(T& live, const T& fresh) {
  if constexpr (std::is_trivially_copyable_v<T>) {
    std::memcpy(&live, &fresh, sizeof(T));
  } else {
    live = fresh;
  }
}

// Copies back the leading run of changed entries of `live`; returns how many.
template <class Pool>
std::size_t restore_leading(Pool& live, const Pool& fresh) {
  std::size_t i = 0;
  for (; i < live.size(); ++i) {
    auto& l = entry(live[i]);
    const auto& f = entry(fresh[i]);
    if (same_entry(l, f)) break;
    put_back(l, f);
  }
  return i;
}

// The first entry of `live` that differs from `fresh`, named.
template <class Pool>
std::optional<std::string> pool_difference(const Pool& live, const Pool& fresh, const char* name) {
  if (live.size() != fresh.size()) return std::string("the size of the ") + name + " pool";
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (!same_entry(entry(live[i]), entry(fresh[i]))) return std::string(name) + " entry " + std::to_string(i);
  }
  return std::nullopt;
}

// True when later frames of the manager reach nothing new: no enemy alive,
// no boss and no spell card, and every timeline cursor ended (past the
// script's end or on a record of negative time) or waits for a time beyond
// the `frames_left`. A cursor held by a waiting record counts as busy.
inline bool quiet(const core::EnemyManager& m, std::int64_t frames_left) {
  if (m.boss_present != 0 || m.spell_card) return false;
  for (std::size_t i = 0; i < m.live_end && i < m.enemies.size(); ++i) {
    if (m.enemies[i]->alive()) return false;
  }
  const std::span<const std::uint8_t> bytes = m.script.bytes();
  for (const core::TimelineCursor& c : m.cursors) {
    if (c.offset > 0xFFFFFFFFull || c.offset + 8 > bytes.size()) continue;
    std::int32_t t = 0;
    std::memcpy(&t, bytes.data() + c.offset, 4);
    if (t < 0 || std::int64_t{t} > std::int64_t{c.time} + frames_left) continue;
    return false;
  }
  return true;
}

// Placeholders the fresh manager keeps ready. A script's run parks a
// placeholder in its enemy's entry, taken from the manager's spare list or,
// when that is empty, newly made as a default enemy; with one ready the
// outermost run takes it instead of allocating one for every input, and
// plays the same. A run nested in another (a spawn from a script) still
// makes its own, so the making stays in play.
inline constexpr std::size_t SPARE_PLACEHOLDERS = 1;

class EnemyArena {
 public:
  explicit EnemyArena(std::size_t placeholders = SPARE_PLACEHOLDERS) {
    fresh_.player.emplace();
    fresh_.bullets.emplace();
    core::Player scratch = *fresh_.player;
    fresh_manager_ = core::EnemyManager(nullptr, scratch, 0);
    for (std::size_t i = 0; i < placeholders; ++i) fresh_manager_.spare.emplace_back().emplace(core::Enemy::make_default());
    live_.player.emplace();
    live_.bullets.emplace();
    reset();
    live_manager_ = fresh_manager_;
  }

  core::WorldState& world() { return live_; }
  core::EnemyManager& manager() { return live_manager_; }

  // The live World and a manager over `file` at `difficulty`, as the manager's
  // own constructor builds them on a fresh World.
  core::EnemyManager& start(std::shared_ptr<const formats::EclFile> file, std::int32_t difficulty) {
    reset();
    core::EnemyManager& m = live_manager_;
    core::Player& p = *live_.player;
    m.difficulty = difficulty;
    p.run.difficulty = difficulty;
    m.player_pos = p.pos;
    m.template_enemy->star_charge = p.star_threshold;
    m.script.file = std::move(file);
    if (m.script.file) {
      for (std::uint32_t offset : m.script.file->timelines) m.cursors.push_back(core::TimelineCursor{-999, 0.0f, 0, offset});
    }
    return m;
  }

  // Puts the live World and manager back to the fresh ones.
  void reset() {
    if (!live_manager_.enemies.empty()) restore_manager();
    restore_bullets();
    *live_.player = *fresh_.player;
    assign_rest();
    if (++resets_ % 256 == 0) check();
  }

  // The full comparison with the fresh state (every 256th reset, and the
  // tests): the first difference found, or nothing.
  std::optional<std::string> difference() const {
    // The manager's comparison takes in its pool; the entry is named when it differs.
    if (!(live_manager_ == fresh_manager_)) {
      if (auto d = pool_difference(live_manager_.enemies, fresh_manager_.enemies, "enemy")) return d;
      return "the enemy manager";
    }
    const core::BulletManager& b = *live_.bullets;
    const core::BulletManager& f = *fresh_.bullets;
    if (auto d = pool_difference(b.bullets, f.bullets, "bullet")) return d;
    if (auto d = pool_difference(b.lasers, f.lasers, "laser")) return d;
    if (auto d = pool_difference(b.items.items, f.items.items, "item")) return d;
    bool same = b.items.active == f.items.active && b.items.spawn_cursor == f.items.spawn_cursor &&
                b.items.live_count == f.items.live_count && b.items.collected == f.items.collected &&
                b.items.star_gauge_lock == f.items.star_gauge_lock && b.shared == f.shared &&
                b.live_count == f.live_count && b.spawn_cursor == f.spawn_cursor && b.spawn_calls == f.spawn_calls &&
                b.cancel_window == f.cancel_window && b.timer == f.timer && b.frame_count == f.frame_count &&
                b.boss_present == f.boss_present && b.spell_active == f.spell_active &&
                b.dialogue_active == f.dialogue_active;
    for (std::size_t i = 0; i < b.draw_lists.size(); ++i) {
      same = same && b.draw_lists[i].count == f.draw_lists[i].count && b.draw_lists[i].items == f.draw_lists[i].items;
    }
    if (!same) return "the bullet manager";
    return std::nullopt;
  }
  void check() const {
    if (auto d = difference()) base::panic("fuzz arena: " + *d + " was not put back");
  }

  const core::WorldState& fresh_world() const { return fresh_; }
  const core::EnemyManager& fresh_manager() const { return fresh_manager_; }

 private:
  // The rest of the World assigned from the fresh one around the two records
  // put back on their own. A throw halfway would leave the fresh World
  // without them, so it ends the program instead (noexcept), as a failed
  // input does.
  void assign_rest() noexcept {
    core::Box<core::Player> player = std::move(live_.player);
    core::Box<core::BulletManager> bullets = std::move(live_.bullets);
    core::Box<core::Player> fresh_player = std::move(fresh_.player);
    core::Box<core::BulletManager> fresh_bullets = std::move(fresh_.bullets);
    live_.assign(fresh_);
    fresh_.player = std::move(fresh_player);
    fresh_.bullets = std::move(fresh_bullets);
    live_.player = std::move(player);
    live_.bullets = std::move(bullets);
  }

  // The manager put back around its pool, its placeholders and its template,
  // which are copied into in place (a copy of the manager would allocate
  // them anew).
  void restore_manager() {
    core::EnemyManager& l = live_manager_;
    core::EnemyManager& f = fresh_manager_;
    // Every entry from `live_end` on must be free, or the frame's walk missed it.
    for (std::size_t i = l.live_end; i < l.enemies.size(); ++i) {
      if (l.enemies[i]->alive()) base::panic("fuzz arena: enemy entry " + std::to_string(i) + " is alive past the live end");
    }
    std::vector<core::Box<core::Enemy>> pool = std::move(l.enemies);
    std::vector<core::Box<core::Enemy>> spare = std::move(l.spare);
    core::Box<core::Enemy> templ = std::move(l.template_enemy);
    restore_leading(pool, f.enemies);
    // A run returns the placeholder it took, so the list is never shorter
    // than the fresh one; a longer one (a deeper nesting) is cut back.
    spare.resize(f.spare.size());
    for (std::size_t i = 0; i < spare.size(); ++i) {
      if (!spare[i]) spare[i].emplace();
      *spare[i] = *f.spare[i];
    }
    *templ = *f.template_enemy;
    std::vector<core::Box<core::Enemy>> fresh_pool = std::move(f.enemies);
    std::vector<core::Box<core::Enemy>> fresh_spare = std::move(f.spare);
    core::Box<core::Enemy> fresh_templ = std::move(f.template_enemy);
    l = f;
    f.enemies = std::move(fresh_pool);
    f.spare = std::move(fresh_spare);
    f.template_enemy = std::move(fresh_templ);
    l.enemies = std::move(pool);
    l.spare = std::move(spare);
    l.template_enemy = std::move(templ);
  }

  // The bullet manager put back around its three pools, whose changed
  // entries are copied back in place: the rest of the record is assigned
  // whole, so a field added to it is put back with the others. Noexcept as
  // assign_rest is.
  void restore_bullets() noexcept {
    core::BulletManager& b = *live_.bullets;
    core::BulletManager& f = *fresh_.bullets;
    restore_leading(b.bullets, f.bullets);
    restore_leading(b.lasers, f.lasers);
    restore_leading(b.items.items, f.items.items);
    BulletPools live(b);
    BulletPools fresh(f);
    b = f;
    fresh.put_back_into(f);
    live.put_back_into(b);
  }

  // A bullet manager's pools, moved out while the rest of it is assigned.
  struct BulletPools {
    explicit BulletPools(core::BulletManager& m) noexcept
        : bullets(std::move(m.bullets)), lasers(std::move(m.lasers)), items(std::move(m.items.items)) {}
    void put_back_into(core::BulletManager& m) noexcept {
      m.bullets = std::move(bullets);
      m.lasers = std::move(lasers);
      m.items.items = std::move(items);
    }
    core::PagePool<core::Bullet> bullets;
    core::PagePool<core::Laser> lasers;
    core::PagePool<core::Item> items;
  };

  core::WorldState fresh_;
  core::WorldState live_;
  core::EnemyManager fresh_manager_;
  core::EnemyManager live_manager_;
  std::uint64_t resets_ = 0;
};

// The arena of the interpreter's target, which its tests look into.
EnemyArena& eclvm_arena();

}  // namespace velk::fuzz
