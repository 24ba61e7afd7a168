// The enemy group: the running enemy's sprites, features and flags, drops,
// effects, afterimages, layer and invulnerability; child and free enemies;
// sounds; events for the HUD.
#include <algorithm>
#include <cmath>

#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy_services.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/session/stage.hpp"

namespace velk::core::ecl_detail {

namespace {

// Carries out the opcodes that act on the running enemy itself, start other enemies and effects,
// and queue sounds and HUD events. exec_enemy switches on the opcode and changes the enemy in
// place, leaving the longer jobs to the helpers above it. spawn_child builds an enemy, runs its
// script at once and, for three of its five kinds, links it to its parent. spawn_linked ties an
// effect to an enemy by slot number. Such a number can outlast its effect, so the code here checks
// alive before changing one.
constexpr std::size_t LINKED_FIRST = 512;
// One past the last slot: linked effects are sought in 512 to 639.
constexpr std::size_t LINKED_END = 640;
constexpr std::uint32_t SPRITE_FLAG_17 = 1u << 17;

Player& need_player(WorldState& w) {
  if (!w.player) base::panic("no player in this Sys");
  return *w.player;
}

// Reads the flag that set_stage_sprites writes, so an opcode must set the flag before it asks for
// the slot.
std::uint64_t sprite_slot(const Enemy& e) { return (e.flags2 & enemy_flag2::STAGE_SPRITES) != 0 ? 8 : 7; }

void set_stage_sprites(Enemy& e, bool on) {
  if (on) e.flags2 |= enemy_flag2::STAGE_SPRITES;
  else e.flags2 &= ~enemy_flag2::STAGE_SPRITES;
}

void set_bit(std::uint32_t& word, std::uint32_t bit, bool on) {
  if (on) word |= bit;
  else word &= ~bit;
}

// Feature k of the feature mask, turned on or off.
void apply_feature(Enemy& e, unsigned k, bool on) {
  // Features 3 to 5 are kept as flags of the opposite sense, so turning one on clears its bit:
  // feature 3 on clears NO_SPRITE. Callers pass k from 0 to 5, so the default is feature 5.
  switch (k) {
    case 0: set_bit(e.flags, enemy_flag::SHOOTABLE, on); break;
    case 1: set_bit(e.flags, enemy_flag::HURTS_PLAYER, on); break;
    case 2: set_bit(e.flags, enemy_flag::DAMAGEABLE, on); break;
    case 3: set_bit(e.flags, enemy_flag::NO_SPRITE, !on); break;
    case 4: set_bit(e.flags, enemy_flag::KEEP_OFFSCREEN, !on); break;
    default: set_bit(e.flags2, enemy_flag2::CANCEL_PROOF, !on); break;
  }
}

// Gives null for -1, the mark of no linked effect, and for an index past the pool. It does not
// look at alive; that is left to the caller.
Effect* effect_at(WorldState& w, std::int64_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= w.effects.effects.size()) return nullptr;
  return &w.effects.effects[static_cast<std::size_t>(i)];
}

// The first free slot of the linked range, also held within the pool's real size, or -1 when all
// are taken.
std::int64_t free_linked_slot(const WorldState& w) {
  for (std::size_t i = LINKED_FIRST; i < LINKED_END && i < w.effects.effects.size(); ++i)
    if (w.effects.effects[i].alive == 0) return static_cast<std::int64_t>(i);
  return -1;
}

// The linked effect of `e`: kind `kind` at `at`, shown by the player's phase.
void spawn_linked(EclVm& vm, Enemy& e, std::uint8_t kind, std::array<float, 3> at) {
  const std::int64_t slot = free_linked_slot(vm.world);
  if (slot >= 0) {
    EffectSpawn sp;
    sp.pos = at;
    sp.kind = kind;
    sp.colour = 0xFFFFFFFFu;
    sp.flag = 1;
    vm.services.spawn_effect(static_cast<std::uint64_t>(slot), sp);
    Effect& fx = vm.world.effects.effects[static_cast<std::size_t>(slot)];
    fx.vm.pending_interrupt = 0;
    // Spawning need not leave a live effect, so the entry is checked before it is set up.
    if (fx.alive != 0) {
      fx.vm.pending_interrupt = vm.manager.player_phase == 0 ? 1 : 2;
      // Enemies with an odd index get the opposite spin.
      if ((e.index & 1u) != 0) fx.vm.angular_velocity[2] = -fx.vm.angular_velocity[2];
    }
  }
  // Stores -1 when no slot was free, which later reads as no linked effect.
  e.linked_effect = slot;
}

// k is the opcode less 90. Kinds 0 to 2 make children tied to this enemy; 3 and 4 make free
// enemies and take a z operand as well. The position is absolute for 0 and 3, relative to draw_pos
// for 1 and to pos for 4; kind 2 keeps it as an offset from the parent.
void spawn_child(Exec& x, std::uint32_t k) {
  EclVm& vm = x.vm;
  Enemy& self = vm.enemy;
  EnemyManager& m = vm.manager;
  std::size_t a = 0;
  const std::int32_t sub = x.i(a++);
  std::array<float, 2> p{};
  p[0] = x.f(a++);
  p[1] = x.f(a++);
  // The extra z shifts what follows: life is operand 3 for kinds 0 to 2 and operand 4 for kinds 3
  // and 4.
  float z = k >= 3 ? x.f(a++) : 0.0f;
  const std::int32_t life = x.i(a++);
  const std::int32_t item = x.i(a++);
  const std::int32_t score = x.i(a++);
  if (k == 1) {
    p[0] += self.draw_pos[0];
    p[1] += self.draw_pos[1];
  } else if (k == 4) {
    p[0] += self.pos[0];
    p[1] += self.pos[1];
    z += self.pos[2];
  }
  // The running enemy must be reached through self: the manager's entry at its index is a
  // placeholder meanwhile.
  auto get = [&](std::uint16_t i) -> Enemy& { return i == vm.enemy_index ? self : m.at(i); };
  std::uint16_t anchor = vm.enemy_index;
  if (k <= 2 && !self.parent) {
    // Finds the end of the chain of children, where the new one is hung. The limit of 480 steps
    // ends the walk even if the links form a ring.
    for (std::size_t s = 0; s < 480; ++s) {
      const auto n = get(anchor).next;
      if (!n || *n >= m.enemies.size()) break;
      anchor = *n;
    }
  }
  // Claimed only after the operands are read; with no free slot the opcode changes nothing on the
  // parent.
  const std::optional<std::uint16_t> slot = m.claim_free();
  if (!slot) return;
  const std::uint16_t index = *slot;
  {
    Enemy& c = *m.enemies[index];
    c = *m.template_enemy;
    // The template's copy overwrote the index, so it is set again.
    c.index = index;
    c.flags &= ~enemy_flag::MIRRORED;
    if (life >= 0) c.life = life;
    c.pos = {p[0], p[1], z};
    if (const auto off = m.script.sub_offset(sub)) c.ecl.start_sub(sub, *off);
    // The child starts with the calling context's variables; they must be in place before its
    // first run below.
    c.ecl.vars = x.ctx.vars;
  }
  // The child's script runs at once. If it ends the child, the removal happens before any link is
  // made, so the parent's chain is untouched.
  if (m.run_enemy(index, vm.world, vm.services) != 0) {
    m.remove_enemy(index, vm.world, vm.services);
    return;
  }
  Enemy& c = m.at(index);
  c.saved_colour = static_cast<std::int32_t>(c.vm.color);
  c.drop_item = static_cast<std::int8_t>(static_cast<std::uint8_t>(item));
  if (score >= 0) c.score = score;
  // Given again because the first run may have changed it. A negative operand keeps whatever the
  // template or that run left, and the maximum follows from the result.
  if (life >= 0) c.life = life;
  c.max_life = c.life;
  c.mark_base_life = c.life;
  // Free enemies stop here, without a parent, phases or a linked effect.
  if (k >= 3) return;
  c.flags |= enemy_flag::PHASES;
  set_bit(c.flags, enemy_flag::PHASED_OUT, m.player_phase != 0);
  c.layer = m.player_phase == 0 ? 2 : 0;
  if (k == 2) {
    // pos is now an offset: a parent at (100, 50) and a pos of (10, 0) draw the child at (110,
    // 50).
    c.origin = self.pos;
    for (int j = 0; j < 3; ++j) c.draw_pos[j] = c.origin[j] + c.pos[j];
  }
  c.flags &= ~enemy_flag::HURTS_PLAYER;
  // The child's own first run may already have made a linked effect with opcode 174, which is then
  // kept.
  if (c.linked_effect == -1) {
    spawn_linked(vm, c, 32, k == 2 ? c.draw_pos : c.pos);
    if (c.linked_effect >= 0) {
      Effect& fx = vm.world.effects.effects[static_cast<std::size_t>(c.linked_effect)];
      if (fx.alive != 0) fx.vm.flags &= ~SPRITE_FLAG_17;
    }
  }
  if (k == 2) c.flags |= enemy_flag::FOLLOWS_PARENT;
  // If enemy 3 already has child 7, a new child 9 gets parent 3 and prev 7, and 7 gets next 9.
  c.parent = vm.enemy_index;
  c.prev = anchor;
  get(anchor).next = index;
  if (anchor == vm.enemy_index) m.at(anchor).next = index;  // the placeholder too
  self.child_count = base::wrapping_add(self.child_count, 1);
}

// Scatters items around the enemy. The player is looked up first, so a missing one panics even for
// a count of 0.
void drop_burst(Exec& x, std::int32_t n, bool points) {
  EclVm& vm = x.vm;
  const Player& pl = need_player(vm.world);
  if (n <= 0) return;
  if (!vm.world.bullets) {
    for (int d = 0; d < 4; ++d) vm.world.rng.next_u16();
    base::panic("no bullet manager in this Sys");
  }
  const Enemy& e = vm.enemy;
  // A burst places at most a pool's worth of items. The count is a script
  // word: a damaged script's count of billions would hold the frame for
  // minutes, every item past a full pool searching all of it in vain.
  n = std::min(n, static_cast<std::int32_t>(ITEM_COUNT));
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint32_t u = vm.world.rng.next_u32();
    const std::uint32_t v = vm.world.rng.next_u32();
    const float fu = static_cast<float>(static_cast<double>(u));
    const float fv = static_cast<float>(static_cast<double>(v));
    // Each draw is scaled to a shift from -64 to 64: 0 gives -64 and 0x80000000 gives 0.
    const std::array<float, 3> at = {e.pos[0] + (fu * 0x1p-32f * 128.0f - 64.0f),
                                     e.pos[1] + (fv * 0x1p-32f * 128.0f - 64.0f), e.pos[2]};
    std::int32_t kind = 1;
    // Below 128 power a plain burst gives one item of kind 2, then kind 0 for the rest; at full
    // power, or for opcode 168, every item is of kind 1.
    if (!points && pl.run.power < 128.0f) kind = k == 0 ? 2 : 0;
    vm.services.spawn_item(at, kind, 0);
  }
}

// ex takes three more operands as the effect's parameters and clears flag, which the plain form
// sets to 1.
void spawn_effects(Exec& x, bool ex) {
  const std::int32_t kind = x.i(0);
  std::int32_t count = x.i(1);
  const std::int32_t colour = x.i(2);
  EffectSpawn sp;
  sp.pos = x.vm.enemy.draw_pos;
  sp.kind = static_cast<std::uint8_t>(kind);
  sp.colour = static_cast<std::uint32_t>(colour);
  if (ex) {
    sp.param = {x.f(3), x.f(4), x.f(5)};
    sp.flag = 0;
  } else {
    sp.flag = 1;
  }
  // A count of 0 or below never counts down to zero: every free entry met
  // within the probes gets an effect.
  std::uint32_t tries = EFFECT_RING_TRIES;
  // The probes are one budget for the whole burst, so a crowded pool can end it before the count
  // is reached.
  while (tries > 0) {
    const auto slot = x.vm.services.find_ring_slot(tries);
    if (!slot) break;
    x.vm.services.spawn_effect(*slot, sp);
    count = base::wrapping_sub(count, 1);
    if (count == 0) break;
  }
}

// Sound position from x: 0 gives -1000, 192 gives 0 and 384 gives 1000. Positions further out go
// beyond that range.
std::int32_t pan(float x) { return base::saturating_cast<std::int32_t>((x - 192.0f) * 1000.0f / 192.0f); }

}  // namespace

// Operands read with x.i or x.f may name variables, while x.word takes the literal word, so
// swapping them changes what a script means. Unknown opcodes do nothing, and each one moves on to
// the next instruction.
Flow exec_enemy(Exec& x) {
  EclVm& vm = x.vm;
  Enemy& e = vm.enemy;
  EnemyManager& m = vm.manager;
  const std::uint16_t op = x.in.opcode;
  switch (op) {
    case 54: case 58: {
      const std::int32_t n = x.i(0);
      set_stage_sprites(e, op == 58);
      e.set_main_sprite(vm.anm, vm.world.rng, n);
      break;
    }
    case 55: case 59: {
      const std::int32_t n = x.i(0);
      set_stage_sprites(e, op == 59);
      // Six scripts in a row: 20 fills the table with 20 to 25.
      for (std::size_t k = 0; k < 6; ++k) e.dir_scripts[k] = base::wrapping_add(n, static_cast<std::int32_t>(k));
      e.dir_state = 255;
      break;
    }
    case 56: case 60: {
      std::array<std::int32_t, 6> s{};
      for (std::size_t k = 0; k < 6; ++k) s[k] = x.i(k);
      set_stage_sprites(e, op == 60);
      e.dir_scripts = s;
      e.dir_state = 255;
      break;
    }
    case 57: case 61: {
      const std::int32_t k = x.i(0);
      const std::int32_t n = x.i(1);
      // Must come before set_script, whose sprite_slot argument depends on this flag.
      set_stage_sprites(e, op == 61);
      AnmVm& v = e.vm_extra[k > 0 ? 1 : 0];
      // A negative script number empties the extra sprite instead of loading one.
      if (n < 0) {
        v = AnmVm{};
        v.reset();
      } else {
        v.set_script(vm.anm, vm.world.rng, sprite_slot(e), static_cast<std::uint64_t>(n));
      }
      break;
    }
    // Shows the last of the six direction scripts: after opcode 55 with 20, that is 25.
    case 62: e.set_main_sprite(vm.anm, vm.world.rng, e.dir_scripts[5]); break;
    case 79: {
      const std::int32_t mask = x.i(0);
      // Sets all six features at once, and a set bit turns its feature off: mask 5 switches off 0
      // and 2 and switches on the other four.
      for (unsigned k = 0; k < 6; ++k) apply_feature(e, k, ((static_cast<std::uint32_t>(mask) >> k) & 1u) == 0);
      break;
    }
    case 80: case 81: {
      const bool on = op == 81;
      const auto mask = static_cast<std::uint32_t>(x.i(0));
      // Unlike opcode 79, only the features named in the mask change.
      for (unsigned k = 0; k < 6; ++k)
        if (((mask >> k) & 1u) != 0) apply_feature(e, k, on);
      // Bit 1 is HURTS_PLAYER. The linked effect's flag follows it, just as spawn_child clears
      // both for a new child.
      if ((mask & 2u) != 0)
        if (Effect* fx = effect_at(vm.world, e.linked_effect); fx && fx->alive != 0)
          set_bit(fx->vm.flags, SPRITE_FLAG_17, on);
      break;
    }
    case 83: set_bit(e.flags2, enemy_flag2::PARTICLE_TRAIL, (x.i(0) & 1) != 0); break;
    case 90: case 91: case 92: {
      // A dead or chain-killed enemy makes no child and sets pool_full instead; the sound below
      // plays either way.
      if (e.life <= 0 || (e.flags & enemy_flag::CHAIN_KILLED) != 0) m.pool_full = 1;
      else spawn_child(x, op - 90u);
      play_se(vm.world.se_queue, 36, pan(e.pos[0]));
      break;
    }
    case 93: case 94:
      if (e.life > 0) spawn_child(x, op - 90u);
      break;
    case 124: {
      const std::int32_t id = x.i(0);
      play_se(vm.world.se_queue, static_cast<std::uint32_t>(id), pan(e.draw_pos[0]));
      break;
    }
    case 128: {
      const std::uint32_t p1 = static_cast<std::uint32_t>(x.word(1).value);
      const std::uint32_t p2 = static_cast<std::uint32_t>(x.word(2).value);
      const std::uint32_t p3 = static_cast<std::uint32_t>(x.word(3).value);
      e.aura_scale = x.word_f(4);
      std::uint32_t tries = EFFECT_RING_TRIES;
      const auto slot = vm.services.find_ring_slot(tries);
      if (!slot) break;
      EffectSpawn sp;
      sp.pos = e.pos;
      sp.kind = 13;
      sp.colour = 0xFF6060D0u;
      sp.flag = 1;
      vm.services.spawn_effect(*slot, sp);
      // The parameters are put in after spawning, as raw bits read as floats, without looking up
      // variables.
      if (Effect* fx = effect_at(vm.world, static_cast<std::int64_t>(*slot)); fx && fx->alive != 0)
        fx->param = {std::bit_cast<float>(p1), std::bit_cast<float>(p2), std::bit_cast<float>(p3)};
      e.owned_effects.push_back(*slot);
      break;
    }
    case 138: {
      // Three signed bytes in one word: 0x030201 gives effects 1, 2 and 3, and a byte of 0xFF
      // gives -1.
      const auto w = static_cast<std::uint32_t>(x.word(0).value);
      e.death_effect = static_cast<std::int8_t>(w & 0xFFu);
      e.death_effect2 = static_cast<std::int8_t>((w >> 8) & 0xFFu);
      e.death_effect3 = static_cast<std::int8_t>((w >> 16) & 0xFFu);
      break;
    }
    case 139: spawn_effects(x, false); break;
    case 140: spawn_effects(x, true); break;
    case 141: {
      const std::int32_t kind = x.i(0);
      vm.services.spawn_item(e.pos, kind, 0);
      break;
    }
    case 142: drop_burst(x, x.i(0), false); break;
    case 168: drop_burst(x, x.i(0), true); break;
    case 143: e.drop_item = x.i(0); break;
    case 144: {
      const std::int32_t a = x.i(0);
      e.drop_points = a;
      e.drop_extra = x.i(1);
      break;
    }
    // Only the low byte of the literal word counts, so 256 means off; opcodes 151 and 156 read it
    // the same way.
    case 145: set_bit(e.flags, enemy_flag::TRAIL_ROTATES, (x.word(0).value & 0xFF) != 0); break;
    case 151: set_bit(e.flags, enemy_flag::NO_CALL_STACK, (x.word(0).value & 0xFF) != 0); break;
    case 156:
      set_bit(e.flags, enemy_flag::GRAZABLE, (x.word(0).value & 0xFF) != 0);
      // The layer becomes 2 even when the flag is being cleared.
      e.layer = 2;
      break;
    case 148:
      m.hud_value2 = x.i(0);
      m.hud_events.push_back(148);
      break;
    case 149: e.vm.pending_interrupt = static_cast<std::int16_t>(static_cast<std::uint16_t>(x.i(0))); break;
    case 150: {
      const auto k = static_cast<std::uint32_t>(x.word(0).value);
      // k is unsigned, so a negative word also fails this test and is ignored.
      if (k < 2) e.vm_extra[k].pending_interrupt = static_cast<std::int16_t>(static_cast<std::uint16_t>(x.word(1).value));
      break;
    }
    case 157: {
      const std::int32_t f = x.word(0).value;
      const std::int32_t len = x.i(1);
      const std::int32_t w = x.i(2);
      const std::int32_t step = x.i(3);
      e.trail_flags = f & 0xFF;
      e.trail_len = static_cast<std::int16_t>(static_cast<std::uint16_t>(len));
      e.trail_width = w;
      e.trail_step = static_cast<std::int16_t>(static_cast<std::uint16_t>(step));
      break;
    }
    case 159: e.layer = static_cast<std::uint8_t>(x.i(0)); break;
    case 160: e.invulnerable = Timer::at(x.i(0)); break;
    case 163: m.hud_value = x.i(0); break;
    case 165:
      e.vm.rotation[2] = x.f(0);
      e.vm.flags |= 1u << 2;
      break;
    case 173: set_bit(e.flags, enemy_flag::FREEZE_WITH_PLAYER, x.i(0) != 0); break;
    case 174: {
      const std::int32_t n = x.i(0);
      // The old effect is ended first, which frees its slot for the search in spawn_linked.
      if (Effect* fx = effect_at(vm.world, e.linked_effect); fx && fx->alive != 0) fx->alive = 0;
      // The kind is 32 plus the operand's low byte: 3 gives 35.
      spawn_linked(vm, e, static_cast<std::uint8_t>(32u + (static_cast<std::uint32_t>(n) & 0xFFu)), e.draw_pos);
      break;
    }
    case 175: m.spawn_block = x.i(0); break;
    case 177: e.mark_base_life = x.i(0); break;
    case 179: m.hud_events.push_back(179); break;
    case 180: m.hud_events.push_back(180); break;
    case 181: {
      Player& p = need_player(vm.world);
      // At 12 steps the opcode does nothing more: no sound, no count and no HUD event.
      if (p.clock_steps < 12) {
        play_se(vm.world.se_queue, 45, 0);
        p.clock_steps += 1;
        m.hud_events.push_back(181);
      }
      break;
    }
    case 182: set_bit(e.flags2, enemy_flag2::SHARED_OFFSET, x.i(0) != 0); break;
    case 183: set_bit(e.flags, enemy_flag::NO_COLLISION_IN_BOMB, x.i(0) != 0); break;
    case 147: {
      const std::int32_t n = x.i(0);
      // Without a stage the signal is dropped, though its operand has been read.
      if (vm.world.stage) vm.world.stage->pending_signal = n;
      break;
    }
    default: break;
  }
  return Flow::Next;
}

}  // namespace velk::core::ecl_detail
