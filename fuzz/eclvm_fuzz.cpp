// Enemy scripts run by the interpreter: either a whole ECL file (its
// timelines spawn the enemies) or one sub assembled from the input (opcodes,
// operand words, parameter masks, rank masks, rank bits and difficulty),
// played under one timeline for at most 120 frames.
#include <bit>

#include "enemy_arena.hpp"
#include "fuzz.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/eclvm/eclvm.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/recording_enemy_services.hpp"

namespace {

using namespace velk;

// One instruction per 24 input bytes: opcode, rank mask, parameter mask,
// four operand words (register ids are likely: the low bits pick one).
std::vector<std::uint8_t> assemble(std::span<const std::uint8_t> data, std::int32_t& difficulty,
                                   std::uint8_t& rank_bits) {
  difficulty = data.size() > 1 ? data[1] % 6 : 1;
  rank_bits = data.size() > 2 ? static_cast<std::uint8_t>(data[2] & 0x60) : 0;
  testing::ByteWriter w;
  std::int32_t time = 0;
  for (std::size_t at = 3; at + 24 <= data.size(); at += 24) {
    const std::uint8_t* b = data.data() + at;
    auto word = [b](std::size_t k) {
      std::uint32_t v = 0;
      for (std::size_t j = 0; j < 4; ++j) v |= static_cast<std::uint32_t>(b[8 + 4 * k + j]) << (8 * j);
      return v;
    };
    const std::uint16_t opcode = static_cast<std::uint16_t>(b[0] % 190);
    time += b[1] & 3;
    const std::uint16_t mask = static_cast<std::uint16_t>(b[3] | (b[4] << 8));
    w.i32(time).u16(opcode).u16(static_cast<std::uint16_t>(12 + 4 * (b[5] % 9))).u8(0).u8(b[2]).u16(mask);
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t v = word(k);
      if ((b[6] >> k) & 1) v = 10000 + (v % 101);                           // an integer register id
      if ((b[7] >> k) & 1) v = std::bit_cast<std::uint32_t>(10000.0f + static_cast<float>(v % 101));  // a float one
      w.u32(v);
    }
  }
  w.i32(time + 1).u16(formats::ECL_END_OPCODE).u16(12).u32(0);
  return w.take();
}

// Instructions a script context may run in one frame here: the game allows
// 65,536, which a loop that never waits runs in full every frame it loops (a
// few milliseconds each under the sanitizers, and such loops are a common
// mutation). A loop the game would end within its limit ends here too as
// long as it needs at most this many; the limit's own path is the same.
constexpr std::uint32_t INSTRUCTION_BUDGET = 1024;

void play(formats::EclFile file, std::int32_t difficulty, std::uint8_t rank_bits) {
  fuzz::EnemyArena& arena = fuzz::eclvm_arena();
  core::EnemyManager& m = arena.start(std::make_shared<const formats::EclFile>(std::move(file)), difficulty);
  core::WorldState& s = arena.world();
  testing::RecordingEnemyServices services;
  services.record = false;  // the answers are all the play needs
  services.script = [&s, &services, rank_bits](core::EnemyManager& m, core::Enemy& e, std::uint16_t i,
                                               core::EclContext& c) {
    e.rank_bits = rank_bits;
    core::EclVm vm{m, s.anm, e, s, services, i, c.ip};
    vm.instruction_budget = INSTRUCTION_BUDGET;
    return vm.run(c);
  };
  // Two seconds of play, long enough for the waits and interpolations of a
  // short script; it stops once the enemies are gone and the timeline is done
  // (after the 16 frames whose counters differ from the later ones).
  constexpr int FRAMES = 120;
  for (int frame = 0; frame < FRAMES; ++frame) {
    m.update(s, services);
    s.se_queue.clear();
    m.hud_events.clear();
    if (frame >= 20 && fuzz::quiet(m, FRAMES - frame)) break;
  }
}

}  // namespace

velk::fuzz::EnemyArena& velk::fuzz::eclvm_arena() {
  static EnemyArena arena;
  return arena;
}

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if ((data[0] & 1) == 0) {
    auto file = formats::parse_ecl_file(std::vector<std::uint8_t>(data.begin() + 1, data.end()));
    if (file) play(std::move(*file), 1, 0);
    return;
  }
  std::int32_t difficulty = 1;
  std::uint8_t rank_bits = 0;
  testing::EclSpec spec;
  spec.subs.push_back(assemble(data, difficulty, rank_bits));
  spec.subs.push_back(spec.subs[0]);
  spec.timelines.push_back(testing::EclTimelineAssembler().at(0, 0, 0, {100.0f, 100.0f, 0.0f, 40, 0, 100}).end().take());
  auto file = formats::parse_ecl_file(testing::write_ecl(spec));
  if (file) play(std::move(*file), difficulty, rank_bits);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  auto whole = [](std::vector<std::uint8_t> f) {
    f.insert(f.begin(), 0);
    return f;
  };
  seeds.push_back(whole(sample_ecl()));
  // Every opcode once with register operands of both kinds.
  EclAssembler all;
  for (std::uint16_t op = 0; op < 186; ++op) {
    if (op == 1) continue;
    all.op(op, 0, {EclReg{10000 + op % 101}, EclFReg{10016.0f}, 2.0f, 3, 4, 5, 6, 7});
  }
  EclSpec spec{{all.end().take()}, {EclTimelineAssembler().at(0, 0, 0, {10.0f, 20.0f, 0.0f, 30, 0, 100}).end().take()}};
  seeds.push_back(whole(write_ecl(spec)));
  // Every opcode again, each in the sub of its own enemy, so that one that
  // ends, waits or jumps does not keep the rest of its group from running:
  // once with register operands and once with small literals, 8 opcodes a
  // file so that no input plays hundreds of enemies.
  constexpr std::uint16_t GROUP = 8;
  for (std::uint16_t first = 0; first < 186; first += GROUP) {
    EclSpec group;
    EclTimelineAssembler spawns;
    for (std::uint16_t op = first; op < first + GROUP && op < 186; ++op) {
      EclAssembler sub;
      sub.op(op, 0, {EclReg{10000 + op % 101}, EclFReg{10016.0f}, 2.0f, 3, 4, 5, 6, 7});
      sub.op(op, 1, {1, 0.5f, 2, 1.5f, 0, 3.0f, 1, 8});
      group.subs.push_back(sub.end().take());
      const auto id = static_cast<std::int32_t>(op - first);
      spawns.at(0, 0, id, {32.0f + 20.0f * static_cast<float>(id), 100.0f, 0.0f, 40, 0, 100});
    }
    group.timelines.push_back(spawns.end().take());
    seeds.push_back(whole(write_ecl(group)));
  }
  // The native routines, each kept running by its own enemy from the first
  // frame (opcode 137) after one direct call (opcode 136), as many a file.
  for (std::int32_t first = 0; first < 32; first += GROUP) {
    EclSpec natives;
    EclTimelineAssembler spawns;
    for (std::int32_t id = first; id < first + GROUP; ++id) {
      natives.subs.push_back(EclAssembler().op(136, 0, {id, 1}).op(137, 0, {id, 2}).end().take());
      spawns.at(0, 0, id - first, {32.0f + 40.0f * static_cast<float>(id - first), 120.0f, 0.0f, 40, 0, 100});
    }
    natives.timelines.push_back(spawns.end().take());
    seeds.push_back(whole(write_ecl(natives)));
  }
  // An assembled script: a same-time self jump, then arithmetic on registers.
  std::vector<std::uint8_t> raw = {1, 4, 0x20};
  for (int k = 0; k < 6; ++k) {
    std::vector<std::uint8_t> ins(24, 0);
    ins[0] = static_cast<std::uint8_t>(k == 0 ? 4 : 10 + k);
    ins[2] = 0xFF;
    ins[5] = 4;
    ins[6] = k == 0 ? 0 : 1;
    raw.insert(raw.end(), ins.begin(), ins.end());
  }
  seeds.push_back(raw);
  return seeds;
}
