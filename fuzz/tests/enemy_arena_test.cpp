// The reused World of the enemy targets: after any input the reset leaves it
// equal to a fresh one, a start builds what the manager's constructor builds,
// and an input plays the same whatever ran before it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "enemy_arena.hpp"
#include "fuzz.hpp"
#include "velk/testing/ecl_writer.hpp"

namespace velk::fuzz {
namespace {

// The target's seeds and byte-flipped copies of them, always the same.
std::vector<std::vector<std::uint8_t>> inputs() {
  std::vector<std::vector<std::uint8_t>> out = velk_fuzz_seeds();
  std::mt19937 gen(66);
  const std::size_t seeds = out.size();
  for (int n = 0; n < 120; ++n) {
    std::vector<std::uint8_t> v = out[static_cast<std::size_t>(n) % seeds];
    const int flips = 1 + static_cast<int>(gen() % 8);
    for (int k = 0; k < flips && v.size() > 1; ++k) v[1 + gen() % (v.size() - 1)] ^= static_cast<std::uint8_t>(1u << (gen() % 8));
    out.push_back(std::move(v));
  }
  return out;
}

TEST(EnemyArena, ResetLeavesTheWorldFreshAfterAnyInput) {
  EnemyArena& arena = eclvm_arena();
  int changed = 0;
  const auto all = inputs();
  for (std::size_t i = 0; i < all.size(); ++i) {
    velk_fuzz_one(all[i]);
    if (arena.difference()) ++changed;
    arena.reset();
    const auto d = arena.difference();
    ASSERT_FALSE(d) << "input " << i << ": " << *d;
  }
  // The inputs do spawn enemies and bullets, so the resets had work to do.
  EXPECT_GT(changed, 20);
}

TEST(EnemyArena, StartBuildsWhatTheManagerConstructorBuilds) {
  EnemyArena& arena = eclvm_arena();
  auto file = formats::parse_ecl_file(testing::sample_ecl());
  ASSERT_TRUE(file);
  const auto shared = std::make_shared<const formats::EclFile>(std::move(*file));
  for (std::int32_t difficulty : {0, 3}) {
    velk_fuzz_one(velk_fuzz_seeds()[1]);  // leaves the arena played
    core::EnemyManager& m = arena.start(shared, difficulty);
    core::Player p = *arena.fresh_world().player;
    core::EnemyManager built(shared, p, difficulty);
    // Beside it the arena keeps placeholders ready, each the default enemy a
    // run would otherwise make.
    ASSERT_EQ(m.spare.size(), SPARE_PLACEHOLDERS);
    for (const auto& s : m.spare) EXPECT_TRUE(*s == core::Enemy::make_default());
    built.spare = m.spare;
    EXPECT_TRUE(m == built) << "difficulty " << difficulty;
    EXPECT_EQ(arena.world().player->run.difficulty, difficulty);
  }
}

// What an input leaves behind, to compare runs of the same input.
struct Outcome {
  core::EnemyManager manager;
  core::PagePool<core::Bullet> bullets;
  std::uint16_t rng = 0;
  std::array<float, 3> player_pos{};
  std::vector<std::uint8_t> script;
  bool operator==(const Outcome& o) const {
    return manager == o.manager && script == o.script && rng == o.rng && player_pos == o.player_pos && bullets.size() == o.bullets.size() &&
           std::memcmp(bullets.data(), o.bullets.data(), bullets.size() * sizeof(core::Bullet)) == 0;
  }
};

Outcome outcome_of(const std::vector<std::uint8_t>& input) {
  velk_fuzz_one(input);
  EnemyArena& arena = eclvm_arena();
  Outcome o{arena.manager(), arena.world().bullets->bullets, arena.world().rng.state, arena.world().player->pos, {}};
  // Each run parses its own copy of the script: the bytes are compared, not the handle.
  o.script = o.manager.script.file->data;
  o.manager.script.file.reset();
  return o;
}

TEST(EnemyArena, AnInputPlaysAlikeWhateverRanBefore) {
  const auto all = inputs();
  const auto& input = all[1];  // every opcode once
  const Outcome first = outcome_of(input);
  EXPECT_TRUE(eclvm_arena().difference());  // the input did change the World
  for (std::size_t before : {std::size_t{0}, std::size_t{2}, all.size() - 1, std::size_t{1}}) {
    velk_fuzz_one(all[before]);
    EXPECT_TRUE(outcome_of(input) == first) << "after input " << before;
  }
}

}  // namespace
}  // namespace velk::fuzz
