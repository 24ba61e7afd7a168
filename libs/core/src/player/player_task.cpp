// Task kind 6: the player's calc around Player::update, its two draw entries
// (placing the shots, the bomb's sprites and tint, the player and its
// options for the emitter) and its removal.
#include <algorithm>
#include <cmath>

#include "player_internal.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

using namespace player_detail;

namespace {

// Runs the player once a frame and readies its sprites for drawing. Each calc or draw call takes
// the Player out of the world, works on it and puts it back. Calc updates it from the input and
// then turns its one-shot requests into world changes; draw shifts field positions by these
// offsets to screen positions and sets tints. Draw sub 1 handles shots in state 2, and the other
// entry handles shots in state 1, then the bomb, the player and the options.
constexpr float SCREEN_X = 32.0f;
constexpr float SCREEN_Y = 16.0f;
constexpr std::uint32_t HIT_TINT = 0xFF4040u;

void place(AnmVm& vm, float x, float y, float z = 0.0f) { vm.position = {x + SCREEN_X, y + SCREEN_Y, z}; }

// The changed flag is raised only when the angle really differs, so an unchanged sprite keeps its
// flags.
void set_rotation(AnmVm& vm, float angle) {
  if (vm.rotation[2] != angle) {
    vm.rotation[2] = angle;
    vm.flags |= anm_flag::ROTATION_CHANGED;
  }
}

std::uint8_t channel(std::uint32_t c, int shift) { return static_cast<std::uint8_t>((c >> shift) & 0xFFu); }

}  // namespace

// Each colour byte starts at the neutral 128, reaches its target over the first 60 frames, holds,
// and returns over the last 60: a target of 64 gives 96 at n = 30. The top byte of colour is
// ignored. In a bomb shorter than 120 frames the opening ramp takes precedence.
void tint_background_for_bomb(std::int32_t duration, std::int32_t n, AnmManager& anm, std::uint32_t colour) {
  anm.tint = ANM_NEUTRAL_TINT;
  anm.tint_on = 0;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::int32_t b = channel(colour, shift);
    std::int32_t v = b;
    if (n < 60) {
      v = 128 + (b - 128) * n / 60;
    } else if (n >= duration - 60) {
      v = 128 + (b - 128) * (duration - n) / 60;
    }
    out |= (static_cast<std::uint32_t>(v) & 0xFFu) << shift;
  }
  // A request already pending is averaged with the new one rather than replaced. The top byte
  // becomes half the old one plus 64, so 0x80 stays 0x80.
  if (anm.tint_request) {
    const std::uint32_t old = *anm.tint_request;
    std::uint32_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      mixed |= ((std::uint32_t{channel(old, shift)} + channel(out, shift)) / 2) << shift;
    }
    mixed |= ((std::uint32_t{channel(old, 24)} / 2 + 64) & 0xFFu) << 24;
    out = mixed;
  } else {
    out |= 0x80000000u;
  }
  anm.tint_request = out;
  anm.keep_tint = 1;
}

void place_bomb_objects(Player& p, std::size_t count, bool rotated) {
  count = std::min(count, BOMB_OBJECTS);
  for (std::size_t k = 0; k < count; ++k) {
    BombObject& o = p.bomb_objects[k];
    if (o.state == 0) continue;
    if (rotated) set_rotation(o.vm, datan2(o.step[1], o.step[0]));
    place(o.vm, o.pos[0] + o.draw_offset[0], o.pos[1] + o.draw_offset[1]);
  }
}

// pass is matched against shot_state. In pass 2 only a gauge_mark of 1 tints the shot, in pass 1
// any nonzero mark does. The colour bytes are copied to spare after that tint but before the
// high-gauge one below, so spare never holds the latter.
void prepare_shots(Player& p, AnmManager& anm, std::uint8_t pass) {
  for (PlayerShot& s : p.shots) {
    if (s.shot_state != pass || !s.vm.script) continue;
    // A sprite whose owner-option word is set turns with the shot.
    if (s.vm.layer != 0 && s.vm.rotation[2] != s.angle) {
      s.vm.rotation[2] = s.angle;
      s.vm.flags |= anm_flag::ROTATION_CHANGED;
    }
    const bool hit = pass == 2 ? s.gauge_mark == 1 : s.gauge_mark != 0;
    if (hit) s.vm.color = (s.vm.color & 0xFF000000u) | HIT_TINT;
    place(s.vm, s.pos[0], s.pos[1]);
    if (pass == 2) {
      s.vm.update_matrix(anm, 2);
      continue;
    }
    s.spare = {channel(s.vm.color, 16), channel(s.vm.color, 8), channel(s.vm.color, 0)};
    if (s.kept != 1) continue;
    // The sprite goes to the last segment set in an unbroken run from the first: with beam_areas 4
    // the search ends at index 3 or just before the first unset entry. If segment 0 is unset the
    // shot's own position stands.
    const std::size_t last = static_cast<std::size_t>(std::clamp(std::max(s.beam_areas, 1) - 1, 0, 31));
    if (s.segments[0][0] != PLAYER_UNSET) {
      std::size_t end = 0;
      while (end < last && s.segments[end + 1][0] != PLAYER_UNSET) ++end;
      place(s.vm, s.segments[end][0], s.segments[end][1], s.segments[end][2]);
    }
    if (p.run.gauge >= p.run.gauge_range_2.second) s.vm.color = (s.vm.color & 0xFF000000u) | HIT_TINT;
  }
}

void prepare_bomb(Player& p, AnmManager& anm) {
  const std::int32_t n = p.bomb_timer.current;
  const std::int32_t d = p.bomb_duration;
  const bool db = (p.bomb_kind & 2) != 0;
  if (p.bomb_kind == bomb_kind::DISSOLVE) {
    if (n < 60) {
      tint_background_for_bomb(d, n, anm, 0x80404040u);
    } else {
      // The grey climbs from 64 at n = 60 to 237 at n = 119. Frame 120 would give 240 and panic,
      // so this bomb has to end before then.
      const std::int32_t v = 64 + 176 * (n - 60) / 60;
      if (v > 237) base::panic("dissolve bomb grey past its ramp");
      const std::uint32_t g = static_cast<std::uint32_t>(v);
      tint_background_for_bomb(d, n, anm, 0x80000000u | g << 16 | g << 8 | g);
    }
    return;
  }
  switch (p.bomb_character) {
    case 0:
      tint_background_for_bomb(d, n, anm, db ? 0x802020D0u : 0x80404040u);
      place_bomb_objects(p, db ? 128 : 16, false);
      break;
    case 1:
      tint_background_for_bomb(d, n, anm, db ? 0x802020D0u : 0x80404040u);
      if (db) {
        for (std::size_t i = 0; i < 2; ++i) {
          AnmVm& vm = p.bomb_vms[i];
          place(vm, p.bomb_objects[0].pos[0] + vm.position2[0], p.bomb_objects[0].pos[1] + vm.position2[1]);
        }
      }
      break;
    case 2: {
      tint_background_for_bomb(d, n, anm, 0x80404040u);
      static constexpr std::array<float, 5> ANGLES = {-1.9896754f, -1.7802359f, -1.5707964f, -1.3613569f,
                                                      -1.1519173f};
      // Fans five sprites 12 degrees apart around straight up. Each is set half its scaled length
      // out from the player along its own angle.
      for (std::size_t k = 0; k < 5; ++k) {
        AnmVm& vm = p.bomb_vms[k];
        const float half = vm.sprite_size[0] * vm.scale[0] * 0.5f;
        place(vm, p.pos[0] + dcos(ANGLES[k]) * half, p.pos[1] + dsin(ANGLES[k]) * half);
        set_rotation(vm, ANGLES[k]);
      }
      break;
    }
    case 3:
      if (!db) {
        tint_background_for_bomb(d, n, anm, 0x80404040u);
      } else if (n < 90 || n > 220) {
        tint_background_for_bomb(d, n, anm, 0x802020D0u);
      } else if (n <= 120) {
        // Over frames 90 to 120 c0 runs from 32 to 240 and c2 from 208 to 249. Frames 121 to 220
        // request no tint.
        const std::int32_t q = 208 * (n - 90) / 30;
        const std::uint32_t c0 = static_cast<std::uint32_t>(q + 32);
        const std::uint32_t c2 = static_cast<std::uint32_t>(208 + q * 13120 / 65536) & 0xFFu;
        tint_background_for_bomb(d, n, anm, 0x80000000u | c2 << 16 | c0 << 8 | c0);
      }
      break;
    case 4:
      tint_background_for_bomb(d, n, anm, db ? 0x80202080u : 0x80404040u);
      for (std::size_t k = 0; k < 96; ++k) {
        BombObject& o = p.bomb_objects[k];
        if (o.state == 0) continue;
        set_rotation(o.vm, o.angle);
        place(o.vm, o.pos[0] + o.draw_offset[0], o.pos[1] + o.draw_offset[1]);
      }
      break;
    case 5: tint_background_for_bomb(d, n, anm, db ? 0x80F00000u : 0x80D02020u); break;
    case 6:
      tint_background_for_bomb(d, n, anm, 0x80404040u);
      // The second call mixes with the first one's request: at full strength, with nothing pending
      // before, 0x404040 and 0x000030 average to 0x202038.
      if (n >= 70) tint_background_for_bomb(d, n, anm, 0x80000030u);
      break;
    default:
      tint_background_for_bomb(d, n, anm, db ? 0x80802020u : 0x80404040u);
      place_bomb_objects(p, db ? 128 : 96, true);
      break;
  }
}

// The tint state is read before prepare_bomb because the bomb's tinting clears it; saved_tint_on
// is 1 only when the bomb switched an active tint off. On game over the player's sprite is not
// placed, but its options still are.
void prepare_player_frame(Player& p, AnmManager& anm, bool game_over) {
  prepare_shots(p, anm, 1);
  const std::uint8_t tint_on = anm.tint_on;
  const std::uint32_t tint = anm.tint;
  if (p.bombing != 0) prepare_bomb(p, anm);
  p.saved_tint_on = (tint_on != 0 && anm.tint_on == 0) ? 1 : 0;
  p.saved_tint = tint;
  if (!game_over && p.vm.script) place(p.vm, p.pos[0], p.pos[1]);
  for (PlayerOption& o : p.options) {
    if (o.option_state != 0 && o.vm.script) place(o.vm, o.option_pos[0], o.option_pos[1]);
  }
}

namespace {

// Ownership passes to the caller, who has to put the player back before returning, or the next
// call panics.
std::unique_ptr<Player> take_player(World& w) {
  if (!w.state.player) base::panic("player");
  return w.state.player.take();
}

}  // namespace

void install_player_tasks(TaskTable& t) {
  KindCode& k = t[TaskKind::Player];
  k.calc = [](World& w, TaskKey, std::uint8_t) {
    std::unique_ptr<Player> p = take_player(w);
    WorldState& s = w.state;
    p->stage_frame = static_cast<std::int32_t>(s.globals.game_frame);
    // Without enemies bomb_blocked keeps its last value.
    if (s.enemies) {
      const DialogueBox* box = s.dialogue_box.get();
      p->bomb_blocked = (box != nullptr && box->running()) ? 1 : 0;
    }
    PlayerContext ctx = PlayerContext::of(s);
    p->update(static_cast<std::uint16_t>(s.replay_input), static_cast<std::uint16_t>(s.replay_input_prev), ctx);
    // The request is cleared even when there are no bullets to act on. Removed or outside indices
    // are skipped, as are items already in state 1, whose velocity is left alone.
    if (p->collect_all_items != 0) {
      p->collect_all_items = 0;
      if (s.bullets) {
        ItemManager& items = s.bullets->items;
        for (std::uint16_t i : items.active) {
          if (i == ITEM_REMOVED || i >= ITEM_COUNT) continue;
          Item& it = items.items[i];
          if (it.alive != 1 || it.state == 1) continue;
          it.state = 1;
          it.velocity = {0.0f, -0.5f, 0.0f};
        }
      }
    }
    s.effects.stage_view.player = p->pos;
    // Passed on once: the draw entry reads continue_menu as its game_over argument.
    if (p->game_over != 0) {
      p->game_over = 0;
      s.globals.continue_menu = true;
    }
    s.player.put(std::move(p));
    return TaskStatus::Next;
  };
  k.draw = [](World& w, TaskKey, std::uint8_t sub) {
    std::unique_ptr<Player> p = take_player(w);
    if (sub == 1) {
      prepare_shots(*p, w.state.anm, 2);
    } else {
      prepare_player_frame(*p, w.state.anm, w.state.globals.continue_menu);
    }
    w.state.player.put(std::move(p));
    return TaskStatus::Next;
  };
  // Acts for the calc chain only, so removing the draw entries does not repeat the cleanup. Scenes
  // 3, 11 and 12 leave the gauge and marker sprites uninterrupted, but the player's sprite slot is
  // unloaded whichever scene follows.
  k.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    if (chain != Chain::Calc) return;
    const std::int32_t scene = w.state.globals.next_scene;
    if (scene != 3 && scene != 11 && scene != 12) {
      AsciiLayer& a = w.state.ascii_layer;
      a.gauge_state = 99;
      for (std::size_t i = 0; i < std::min<std::size_t>(a.gauge_vms.size(), 4); ++i) a.gauge_vms[i].pending_interrupt = 99;
      for (std::size_t i = 0; i < std::min<std::size_t>(a.marker_vms.size(), 3); ++i) a.marker_vms[i].pending_interrupt = 99;
    }
    w.state.anm.unload(w.draw_list, PLAYER_SPRITE_SLOT);
  };
}

}  // namespace velk::core
