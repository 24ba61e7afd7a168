// The script registers 10000-10100: what each names (a context cell, an enemy
// field, a shared cell, a computed or random value), its type, and the rules
// for reading and storing operands, including the patching of literal words.
#include <bit>
#include <cmath>

#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core {

using namespace ecl_detail;

namespace {

// What stands behind a register.
enum class Reg : std::uint8_t {
  None,
  Var,        // context cell `idx`
  EnemyInt,   // enemy `int_vars`
  EnemyFloat, // enemy `float_vars`
  Global,     // manager `global_vars`
  Rand31, RandFrac, Rand32, RandSigned, RandAngle,
  Difficulty, Rank, Pos, PlayerPos, AimAngle, ScriptInt, PlayerDistance, Life, WorldFlag,
  Angle, AngularVelocity, Speed, Acceleration, OrbitRadius, MoveStart, OrbitAngle, OrbitAngularVelocity, MoveDelta,
  LastDamage, BossSlot, LastMove, LifeMark, DropItem, Score, ChainLength, PlayerPhase, ItemTest, SpellByte, SpellTimer,
};

// The defaults describe an id that is no register: type None and not writable, so the type checks
// in the operand readers and in both write functions turn it away.
struct RegRow {
  Reg reg = Reg::None;
  std::uint8_t idx = 0;
  EclRegType type = EclRegType::None;
  bool writable = false;
};

constexpr std::int32_t REG_FIRST = 10000;
constexpr std::int32_t REG_COUNT = 101;

// Built at compile time and indexed by id - 10000, so a lookup is one array access. The set calls
// cover all 101 ids. Context cells are handed out as 0-7 int, 8-15 float, 16-19 int, 20-21 float,
// 22-25 int and 26-29 float; a new register must not reuse a cell with another type, since cells
// hold raw bits.
constexpr std::array<RegRow, REG_COUNT> REGS = [] {
  std::array<RegRow, REG_COUNT> t{};
  auto set = [&t](std::int32_t id, Reg r, std::uint8_t idx, EclRegType ty, bool w) {
    t[static_cast<std::size_t>(id - REG_FIRST)] = {r, idx, ty, w};
  };
  constexpr auto I = EclRegType::Int;
  constexpr auto F = EclRegType::Float;
  for (std::uint8_t k = 0; k < 8; ++k) {
    set(10000 + k, Reg::Var, k, I, true);
    set(10008 + k, Reg::EnemyInt, k, I, true);
    set(10016 + k, Reg::Var, static_cast<std::uint8_t>(8 + k), F, true);
    set(10024 + k, Reg::EnemyFloat, k, F, true);
  }
  set(10032, Reg::Rand31, 0, I, false);
  set(10033, Reg::RandFrac, 0, F, false);
  set(10034, Reg::Rand32, 0, I, false);
  set(10035, Reg::RandSigned, 0, F, false);
  for (std::uint8_t k = 0; k < 4; ++k) set(10036 + k, Reg::Var, static_cast<std::uint8_t>(16 + k), I, true);
  set(10040, Reg::Difficulty, 0, I, true);
  set(10041, Reg::Rank, 0, I, true);
  for (std::uint8_t k = 0; k < 3; ++k) {
    set(10042 + k, Reg::Pos, k, F, true);
    set(10045 + k, Reg::PlayerPos, k, F, true);
    set(10074 + k, Reg::MoveStart, k, F, true);
    set(10079 + k, Reg::MoveDelta, k, F, true);
    set(10085 + k, Reg::LastMove, k, F, false);
  }
  set(10048, Reg::AimAngle, 0, F, false);
  set(10049, Reg::ScriptInt, 0, I, true);
  set(10050, Reg::PlayerDistance, 0, F, false);
  set(10051, Reg::Life, 0, I, true);
  set(10052, Reg::WorldFlag, 0, I, false);
  for (std::uint8_t k = 0; k < 4; ++k) {
    set(10053 + k, Reg::Var, static_cast<std::uint8_t>(22 + k), I, true);
    set(10057 + k, Reg::Var, static_cast<std::uint8_t>(26 + k), F, true);
    set(10061 + k, Reg::Global, k, I, true);
    set(10065 + k, Reg::Global, static_cast<std::uint8_t>(4 + k), F, true);
    set(10088 + k, Reg::LifeMark, k, F, false);
  }
  set(10069, Reg::Angle, 0, F, true);
  set(10070, Reg::AngularVelocity, 0, F, true);
  set(10071, Reg::Speed, 0, F, true);
  set(10072, Reg::Acceleration, 0, F, true);
  set(10073, Reg::OrbitRadius, 0, F, true);
  set(10077, Reg::OrbitAngle, 0, F, true);
  set(10078, Reg::OrbitAngularVelocity, 0, F, true);
  set(10082, Reg::RandAngle, 0, F, false);
  set(10083, Reg::LastDamage, 0, F, false);
  set(10084, Reg::BossSlot, 0, F, false);
  set(10092, Reg::DropItem, 0, I, true);
  set(10093, Reg::Score, 0, I, true);
  set(10094, Reg::Var, 20, F, true);
  set(10095, Reg::Var, 21, F, true);
  set(10096, Reg::ChainLength, 0, F, false);
  set(10097, Reg::PlayerPhase, 0, F, false);
  set(10098, Reg::ItemTest, 0, I, false);
  set(10099, Reg::SpellByte, 0, F, false);
  set(10100, Reg::SpellTimer, 0, I, false);
  return t;
}();

// Both results refer to static storage, so callers may keep the reference. An id outside
// 10000-10100 gets the empty row instead of an index out of bounds.
const RegRow& row(std::int32_t id) {
  static constexpr RegRow NONE{};
  if (id < REG_FIRST || id >= REG_FIRST + REG_COUNT) return NONE;
  return REGS[static_cast<std::size_t>(id - REG_FIRST)];
}

float frac32(std::uint32_t u) { return static_cast<float>(u) * 0x1p-32f; }

float aim_angle(const Enemy& e, const EnemyManager& m) {
  const float dx = m.player_pos[0] - e.draw_pos[0];
  const float dy = m.player_pos[1] - e.draw_pos[1];
  // With the player exactly on the enemy there is no direction to measure, so a fixed quarter turn
  // (pi/2) is returned.
  if (dx == 0.0f && dy == 0.0f) return 1.5707964f;
  return atan2_f(dy, dx);
}

// Links counted from the enemy (or its parent) along `next`.
float chain_length(const EclVm& vm) {
  const EnemyManager& m = vm.manager;
  // The running enemy is read through vm.enemy and not through the manager's table, even when the
  // chain leads back to its index.
  auto get = [&](std::uint16_t i) -> const Enemy& { return i == vm.enemy_index ? vm.enemy : m.at(i); };
  const Enemy* start = &vm.enemy;
  if (vm.enemy.parent) {
    start = &get(*vm.enemy.parent);
    // Only one level of parent is followed: an enemy whose parent has a parent itself gets 0.
    if (start->parent) return 0.0f;
  }
  if (!start->next) return 0.0f;
  std::int32_t n = 0;
  std::optional<std::uint16_t> at = start->next;
  while (at) {
    // The cap ends the walk even if the links form a loop; a chain of more than 480 links reports
    // 481.
    if (n >= 480) return 481.0f;
    // An index beyond the table ends the chain and is not counted.
    if (*at >= m.enemies.size()) break;
    ++n;
    at = get(*at).next;
  }
  return static_cast<float>(n);
}

// Adds the stars of the stage, the bonus rate if a bonus is pending, and one for each live item of
// kind 7, then answers 2 when the sum reaches the quota and 0 when it does not. The sum is 64 bits
// wide, so these additions do not overflow an int.
std::int32_t item_test(const EclVm& vm) {
  const Player& p = need_player(vm.world);
  if (!vm.world.bullets) base::panic("bullet manager");
  std::int64_t a = p.run.stage_stars;
  if (vm.manager.pending_bonus != 0) a += vm.manager.pending_bonus_rate;
  for (const Item& it : vm.world.bullets->items.items.taken())
    if (it.alive != 0 && it.kind == 7) ++a;
  return a >= p.run.star_quota ? 2 : 0;
}

float load_float(EclVm& vm, EclContext& ctx, const RegRow& r, bool pos_as_stored);

// Integer sources are answered here and the rest are handed to load_float, whose default case
// hands integer sources back. The pair ends because each real register has a case in one of them.
// Reg::None has a case in neither and would recurse without end, so callers must filter it out
// first.
std::int32_t load_int(EclVm& vm, EclContext& ctx, const RegRow& r) {
  Enemy& e = vm.enemy;
  EnemyManager& m = vm.manager;
  GameRng& rng = vm.world.rng;
  switch (r.reg) {
    case Reg::Var:
      if (r.type != EclRegType::Int) break;
      return std::bit_cast<std::int32_t>(ctx.vars[r.idx]);
    case Reg::EnemyInt: return e.int_vars[r.idx];
    case Reg::Global:
      if (r.type != EclRegType::Int) break;
      return std::bit_cast<std::int32_t>(m.global_vars[r.idx]);
    case Reg::Rand31: {
      // The high half is drawn in its own statement to fix the order of the two draws. Masking it
      // to 15 bits keeps the sign bit clear, so the result runs from 0 to 0x7FFFFFFF.
      const std::uint32_t hi = rng.next_u16() & 0x7FFFu;
      return static_cast<std::int32_t>((hi << 16) | rng.next_u16());
    }
    case Reg::Rand32: return std::bit_cast<std::int32_t>(rng.next_u32());
    case Reg::Difficulty: return m.difficulty;
    case Reg::Rank: return vm.world.rank.value;
    case Reg::ScriptInt: return e.script_int;
    case Reg::Life: return e.life;
    case Reg::WorldFlag: return m.world_flag_copy;
    case Reg::DropItem: return e.drop_item;
    case Reg::Score: return e.score;
    case Reg::ItemTest: return item_test(vm);
    case Reg::SpellTimer: return m.spell_timer.current;
    default: break;
  }
  return base::saturating_cast<std::int32_t>(load_float(vm, ctx, r, false));
}

// The last argument picks which position registers 10042-10044 show: the stored pos for operands
// read through cur_f, or draw_pos for read_float and load_int.
float load_float(EclVm& vm, EclContext& ctx, const RegRow& r, bool pos_as_stored) {
  Enemy& e = vm.enemy;
  EnemyManager& m = vm.manager;
  GameRng& rng = vm.world.rng;
  switch (r.reg) {
    case Reg::Var:
      // Cells hold raw 32-bit patterns, so the row's type decides whether the bits are a float
      // already or an integer that must be converted.
      return r.type == EclRegType::Float ? std::bit_cast<float>(ctx.vars[r.idx])
                                         : static_cast<float>(std::bit_cast<std::int32_t>(ctx.vars[r.idx]));
    case Reg::EnemyFloat: return e.float_vars[r.idx];
    case Reg::Global:
      return r.type == EclRegType::Float ? std::bit_cast<float>(m.global_vars[r.idx])
                                         : static_cast<float>(std::bit_cast<std::int32_t>(m.global_vars[r.idx]));
    case Reg::Rand32: return static_cast<float>(std::bit_cast<std::int32_t>(rng.next_u32()));
    case Reg::RandFrac: return frac32(rng.next_u32());
    // Scales 32 random bits onto -1 to 1: a draw of 0 gives -1 and a draw of 2^31 gives 0.
    case Reg::RandSigned: return static_cast<float>(rng.next_u32()) * 0x1p-31f - 1.0f;
    case Reg::RandAngle: return frac32(rng.next_u32()) * 6.2831855f - 3.1415927f;
    case Reg::Pos: return pos_as_stored ? e.pos[r.idx] : e.draw_pos[r.idx];
    case Reg::PlayerPos: return m.player_pos[r.idx];
    case Reg::AimAngle: return aim_angle(e, m);
    case Reg::PlayerDistance: {
      const float dx = m.player_pos[0] - e.draw_pos[0];
      const float dy = m.player_pos[1] - e.draw_pos[1];
      return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    case Reg::Angle: return e.angle;
    case Reg::AngularVelocity: return e.angular_velocity;
    case Reg::Speed: return e.speed;
    case Reg::Acceleration: return e.acceleration;
    case Reg::OrbitRadius: return e.orbit_radius;
    case Reg::MoveStart: return e.move_start[r.idx];
    case Reg::OrbitAngle: return e.orbit_angle;
    case Reg::OrbitAngularVelocity: return e.orbit_angular_velocity;
    case Reg::MoveDelta: return e.move_delta[r.idx];
    case Reg::LastDamage: return static_cast<float>(e.last_damage);
    case Reg::BossSlot: return static_cast<float>(e.boss_slot);
    case Reg::LastMove: return e.last_move[r.idx];
    case Reg::LifeMark: return static_cast<float>(e.life_marks[r.idx]);
    case Reg::ChainLength: return chain_length(vm);
    case Reg::PlayerPhase: return static_cast<float>(m.player_phase);
    case Reg::SpellByte: {
      // The byte comes from the running spell card, or from the last remembered value when there
      // is none. It is read as signed, so 0xFF becomes -1.
      const std::uint8_t b = m.spell_card ? m.spell_card->possible : m.last_possible;
      return static_cast<float>(static_cast<std::int8_t>(b));
    }
    default: return static_cast<float>(load_int(vm, ctx, r));
  }
}

}  // namespace

EclRegType ecl_register_type(std::int32_t id) { return row(id).type; }

std::int32_t EclVm::read_int(EclContext& ctx, std::int32_t id) {
  const RegRow& r = row(id);
  // An id that names no register is a plain number and comes back unchanged, so 5 reads as 5. Ids
  // 10079-10082 are also taken as numbers here, although read_float loads them as registers.
  if (r.reg == Reg::None || (id >= 10079 && id <= 10082)) return id;
  return load_int(*this, ctx, r);
}

float EclVm::read_float(EclContext& ctx, std::int32_t id) {
  const RegRow& r = row(id);
  // Ids 10098 and 10100 read as the plain numbers 10098.0 and 10100.0 here, while read_int loads
  // their registers.
  if (r.reg == Reg::None || id == 10098 || id == 10100) return static_cast<float>(id);
  return load_float(*this, ctx, r, false);
}

bool EclVm::write_int(EclContext& ctx, std::int32_t id, std::int32_t v) {
  const RegRow& r = row(id);
  // A wrong type or a read-only register is refused without any change. There is no conversion
  // between the types: the false result lets store_i fall back to patching the script word.
  if (r.type != EclRegType::Int || !r.writable) return false;
  switch (r.reg) {
    case Reg::Var: ctx.vars[r.idx] = std::bit_cast<std::uint32_t>(v); break;
    case Reg::EnemyInt: enemy.int_vars[r.idx] = v; break;
    case Reg::Global: manager.global_vars[r.idx] = std::bit_cast<std::uint32_t>(v); break;
    case Reg::Difficulty: manager.difficulty = v; break;
    case Reg::Rank: world.rank.value = v; break;
    case Reg::ScriptInt: enemy.script_int = v; break;
    case Reg::Life: enemy.life = v; break;
    case Reg::DropItem: enemy.drop_item = v; break;
    case Reg::Score: enemy.score = v; break;
    default: return false;
  }
  return true;
}

bool EclVm::write_float(EclContext& ctx, std::int32_t id, float v) {
  const RegRow& r = row(id);
  if (r.type != EclRegType::Float || !r.writable) return false;
  Enemy& e = enemy;
  switch (r.reg) {
    case Reg::Var: ctx.vars[r.idx] = std::bit_cast<std::uint32_t>(v); break;
    case Reg::EnemyFloat: e.float_vars[r.idx] = v; break;
    case Reg::Global: manager.global_vars[r.idx] = std::bit_cast<std::uint32_t>(v); break;
    // Writes go to pos only; draw_pos, which aiming and distance use, is not touched here.
    case Reg::Pos: e.pos[r.idx] = v; break;
    case Reg::PlayerPos: manager.player_pos[r.idx] = v; break;
    case Reg::Angle: e.angle = v; break;
    case Reg::AngularVelocity: e.angular_velocity = v; break;
    case Reg::Speed: e.speed = v; break;
    case Reg::Acceleration: e.acceleration = v; break;
    case Reg::OrbitRadius: e.orbit_radius = v; break;
    case Reg::MoveStart: e.move_start[r.idx] = v; break;
    case Reg::OrbitAngle: e.orbit_angle = v; break;
    case Reg::OrbitAngularVelocity: e.orbit_angular_velocity = v; break;
    case Reg::MoveDelta: e.move_delta[r.idx] = v; break;
    default: return false;
  }
  return true;
}

namespace ecl_detail {

std::int32_t Exec::cur_i(std::size_t k) {
  const formats::EclOperand o = word(k);
  if (o.var) {
    const RegRow& r = row(o.value);
    // Only writable integer registers are looked up. For any other operand the word itself is the
    // value, so a flagged 10032, which is read-only, yields 10032 and draws no random number.
    if (r.type == EclRegType::Int && r.writable) return load_int(vm, ctx, r);
  }
  return o.value;
}

float Exec::cur_f(std::size_t k) {
  const formats::EclOperand o = word(k);
  const float w = std::bit_cast<float>(o.value);
  if (o.var) {
    // A float operand carries its register id as a float, so the word for 10016.0 is turned back
    // into 10016 before the lookup. Unlike cur_i, read-only registers are loaded too.
    const RegRow& r = row(base::saturating_cast<std::int32_t>(w));
    if (r.type == EclRegType::Float) return load_float(vm, ctx, r, true);
  }
  return w;
}

// Overwrites operand k inside the script data, so the new value stays there after this
// instruction. Operands start 12 bytes into the instruction: k = 2 lies at offset 20. A word that
// would reach past the instruction or the script bytes is dropped silently, and the sums are
// 64-bit so the checks do not wrap.
void Exec::patch(std::size_t k, std::uint32_t bits) {
  const std::uint64_t at = static_cast<std::uint64_t>(in.position) + 12 + 4 * k;
  if (at + 4 > static_cast<std::uint64_t>(in.position) + in.size) return;
  if (at + 4 > bytes().size()) return;
  formats::EclFile& f = vm.manager.script.make_mut();
  for (std::size_t j = 0; j < 4; ++j)
    f.data[static_cast<std::size_t>(at) + j] = static_cast<std::uint8_t>(bits >> (8 * j));  // little-endian words
}

void Exec::store_i(std::size_t k, std::int32_t v) {
  const formats::EclOperand o = word(k);
  // The register is tried first. If the operand is a literal, or the register refuses the write,
  // the operand word is replaced by the value, including any register id it held.
  if (o.var && vm.write_int(ctx, o.value, v)) return;
  patch(k, std::bit_cast<std::uint32_t>(v));
}

void Exec::store_f(std::size_t k, float v) {
  const formats::EclOperand o = word(k);
  if (o.var && vm.write_float(ctx, base::saturating_cast<std::int32_t>(std::bit_cast<float>(o.value)), v)) return;
  patch(k, std::bit_cast<std::uint32_t>(v));
}

}  // namespace ecl_detail
}  // namespace velk::core
