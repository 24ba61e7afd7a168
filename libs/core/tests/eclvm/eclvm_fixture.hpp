// A script context run directly through the interpreter: a play state with a
// player and a bullet manager, an enemy manager over assembled subs, one
// enemy out of the pool and its main context started at sub 0.
#pragma once

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/recording_enemy_services.hpp"

namespace velk::core {

struct EclFixture {
  EclFixture(const EclFixture&) = delete;
  EclFixture& operator=(const EclFixture&) = delete;
  WorldState s;
  testing::RecordingEnemyServices svc;
  std::unique_ptr<EnemyManager> m;
  Enemy e;
  EclContext c;

  explicit EclFixture(std::vector<testing::Bytes> subs, std::int32_t difficulty = 1) {
    s.player.emplace();
    s.bullets.emplace();
    testing::EclSpec spec;
    spec.subs = std::move(subs);
    auto f = formats::parse_ecl_file(testing::write_ecl(spec));
    m = std::make_unique<EnemyManager>(f ? std::make_shared<const formats::EclFile>(std::move(*f)) : nullptr,
                                       *s.player, difficulty);
    e = *m->template_enemy;
    e.life = 100;
    // Enemies the script spawns run through the interpreter too.
    svc.script = [this](EnemyManager& mm, Enemy& en, std::uint16_t i, EclContext& cc) {
      EclVm vm{mm, s.anm, en, s, svc, i, cc.ip};
      return vm.run(cc);
    };
    start(0);
  }
  void start(std::int32_t sub) {
    if (auto off = m->script.sub_offset(sub)) c.start_sub(sub, *off);
  }
  std::uint8_t run() {
    EclVm vm{*m, s.anm, e, s, svc, 0, c.ip};
    return vm.run(c);
  }
  std::uint8_t frames(int n) {
    std::uint8_t r = 0;
    for (int k = 0; k < n && r == 0; ++k) r = run();
    return r;
  }
  std::int32_t var_i(std::size_t k) const { return std::bit_cast<std::int32_t>(c.vars[k]); }
  float var_f(std::size_t k) const { return std::bit_cast<float>(c.vars[k]); }
  // The word at byte `at` of sub `sub`.
  std::uint32_t word(std::int32_t sub, std::size_t at) const {
    const auto b = m->script.bytes();
    const std::size_t p = static_cast<std::size_t>(*m->script.sub_offset(sub)) + at;
    std::uint32_t w = 0;
    for (std::size_t j = 0; j < 4; ++j) w |= static_cast<std::uint32_t>(b[p + j]) << (8 * j);
    return w;
  }
};

}  // namespace velk::core
