// The player's emitter (task kind 6): sub 0 draws the shots in flight (with
// their trails), the running bomb and the player with its options; sub 1
// draws the shots in their hit phase above the player.
#include <algorithm>

#include "emit/families.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// Filters the player's shots, bomb objects and options by their state fields and hands each
// survivor's VM to the shared quad emitters. emit_player is the entry: it sets the play-area
// viewport first, then takes one of two passes by sub. The main pass sends shots with kept at 1
// through emit_trail_shot and a running bomb to emit_bomb, which picks objects, VMs or a play-area
// fill by bomb_character. The player is read and not changed; a VM that needs another place or
// colour is copied first.
constexpr std::uint32_t TRAIL_HIT_RGB = 0xFF4040u;

std::uint32_t with_rgb(std::uint32_t colour, std::uint32_t rgb) { return (colour & 0xFF000000u) | (rgb & 0xFFFFFFu); }
std::uint32_t with_alpha(std::uint32_t colour, std::uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | (std::min<std::uint32_t>(alpha, 255) << 24);
}

// Draws the shot's head, then its anchor at segments[0], then fading copies at the even segments.
// Positions are in play-area coordinates, so 32 and 16 are added to reach the screen. PLAYER_UNSET
// in a point's first coordinate marks it as unused: an unset anchor is skipped, while an unset
// trail point ends the trail.
void emit_trail_shot(const AnmManager& anm, output::DrawList& list, const Player& p, const PlayerShot& s) {
  const bool tint = p.saved_tint_on != 0;
  const std::uint32_t rgb = std::uint32_t{s.spare[0]} << 16 | std::uint32_t{s.spare[1]} << 8 | s.spare[2];
  AnmVm copy = s.vm;
  copy.position = {s.pos[0] + 32.0f, s.pos[1] + 16.0f, 0.0f};
  copy.color = with_rgb(copy.color, rgb);
  emit_vm_with_colour(anm, list, copy, 2, tint, p.saved_tint, 0.4f);

  const std::uint32_t a0 = s.vm.color >> 24;
  // Once the gauge reaches gauge_range_2.second the anchor and trail turn to TRAIL_HIT_RGB; the
  // head above keeps the shot's own rgb.
  const std::uint32_t point_rgb = p.run.gauge >= p.run.gauge_range_2.second ? TRAIL_HIT_RGB : rgb;
  const std::int32_t n = s.beam_areas;
  // Two segments per area, held to 32 so that k stops at 30. With n = 4 the loop visits segments
  // 2, 4 and 6.
  const std::int32_t steps = std::min(2 * std::max(n, 1), 32);
  const auto& anchor = s.segments[0];
  if (anchor[0] != PLAYER_UNSET) {
    AnmVm a = s.vm;
    a.position = {anchor[0] + 32.0f, anchor[1] + 16.0f, anchor[2]};
    a.color = with_alpha(with_rgb(a.color, point_rgb), a0);
    emit_vm_with_colour(anm, list, a, 2, tint, p.saved_tint, anchor[2]);
  }
  if (n < 2) return;
  const std::int32_t d = 2 * static_cast<std::int32_t>(3 * a0 / 8);
  std::int32_t j = 1;
  for (std::int32_t k = 2; k < steps; k += 2, ++j) {
    const auto& pt = s.segments[static_cast<std::size_t>(k)];
    if (pt[0] == PLAYER_UNSET) break;
    // An integer fade from three quarters of the shot's alpha towards zero. For a0 = 255 and n =
    // 4, d is 190 and the copies get 191 - 47 = 144, 191 - 95 = 96 and 191 - 142 = 49.
    const std::int32_t alpha = std::clamp(static_cast<std::int32_t>(3 * a0 / 4) - j * d / n, 0, 255);
    AnmVm c = s.vm;
    c.position = {pt[0] + 32.0f, pt[1] + 16.0f, pt[2]};
    c.color = with_alpha(with_rgb(c.color, point_rgb), static_cast<std::uint32_t>(alpha));
    emit_vm_with_colour(anm, list, c, 2, tint, p.saved_tint, pt[2]);
  }
}

void emit_first_objects(const AnmManager& anm, output::DrawList& list, const Player& p, std::size_t n, std::int64_t mode) {
  n = std::min(n, BOMB_OBJECTS);
  for (std::size_t k = 0; k < n; ++k) {
    const BombObject& o = p.bomb_objects[k];
    if (o.state != 0) emit_vm_quad(anm, list, o.vm, mode, anm.draw_offset, 0.0f);
  }
}

// Bit 1 of bomb_kind selects the second variant. For characters 1 and 3 it is the one that draws
// anything; for others it changes the object count or the fill.
void emit_bomb(const AnmManager& anm, output::DrawList& list, const Player& p) {
  const bool second = (p.bomb_kind & 2) != 0;
  const std::int32_t t = p.bomb_timer.current;
  switch (p.bomb_character) {
    case 0: emit_first_objects(anm, list, p, second ? 128 : 16, 0); break;
    case 1:
      if (second) {
        emit_vm_quad(anm, list, p.bomb_vms[0], 2, anm.draw_offset, 0.01f);
        emit_vm_quad(anm, list, p.bomb_vms[1], 2, anm.draw_offset, 0.0f);
      }
      break;
    case 2:
      for (const AnmVm& vm : p.bomb_vms) emit_vm_quad(anm, list, vm, 2, anm.draw_offset, 0.0f);
      break;
    case 3:
      if (!second) break;
      if (t >= 90 && t <= 120) {
        // Ramps from 0 at t = 90 through 127 at t = 105 to 255 at t = 120. The bounds on t keep
        // the numerator within 0 to 7650, so the 16-bit cast loses nothing.
        const auto alpha = static_cast<std::uint16_t>(static_cast<std::uint16_t>(255 * t - 22950) / 30);
        emit_play_area_flash(list, alpha);
      } else if (t >= 121 && t <= 220) {
        list.push_fill_rect(argb_to_rgba(0x70FFFFFFu), PLAY_AREA.x, PLAY_AREA.y, PLAY_AREA.w, PLAY_AREA.h);
      }
      break;
    case 4: emit_first_objects(anm, list, p, 96, 2); break;
    case 5: break;
    case 6:
      if (t >= 70 && t <= 159) {
        // Full until t = 100, then falling: 128 at t = 130 and 5 at t = 159, the last tick drawn.
        const std::int32_t alpha = t <= 100 ? 255 : 255 - (255 * t - 25500) / 60;
        if (second) {
          const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
          list.push_fill_rect(argb_to_rgba(a << 24 | 0xFFu), PLAY_AREA.x, PLAY_AREA.y, PLAY_AREA.w, PLAY_AREA.h);
        } else {
          emit_play_area_flash(list, static_cast<std::uint32_t>(std::max(alpha, 0)));
        }
      }
      break;
    default: emit_bombs(p.bomb_objects, anm, list, second ? 128 : 96); break;
  }
}

}  // namespace

// Caps n at the span's length, so a count larger than the array reads nothing past its end.
void emit_bombs(std::span<const BombObject> bombs, const AnmManager& manager, output::DrawList& list, std::size_t n) {
  n = std::min(n, bombs.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (bombs[k].state != 0) emit_vm_quad(manager, list, bombs[k].vm, 2, manager.draw_offset, 0.0f);
  }
}

void emit_player(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  const Player& p = *world.state.player;
  const AnmManager& anm = world.state.anm;
  list.push_viewport(PLAY_AREA);
  if (sub == 1) {
    for (const PlayerShot& s : p.shots) {
      // These shots use their VM's own draw_mode, where the main pass forces mode 2.
      if (s.shot_state == 2) emit_vm_quad(anm, list, s.vm, s.vm.draw_mode, anm.draw_offset, 0.2f);
    }
    return;
  }
  for (const PlayerShot& s : p.shots) {
    if (s.shot_state != 1) continue;
    if (s.kept == 1) {
      emit_trail_shot(anm, list, p, s);
    } else {
      emit_vm_with_colour(anm, list, s.vm, 2, p.saved_tint_on != 0, p.saved_tint, 0.4f);
    }
  }
  if (p.bomb_kind != bomb_kind::DISSOLVE && p.bombing != 0) emit_bomb(anm, list, p);
  // The continue menu hides the player's own VM, while shots and options are still drawn.
  if (p.vm.script && !world.state.globals.continue_menu) emit_vm_quad(anm, list, p.vm, 0, anm.draw_offset, 0.1f);
  for (const PlayerOption& o : p.options) {
    if (o.option_state != 0 && o.vm.script) emit_vm_quad(anm, list, o.vm, 2, anm.draw_offset, 0.49f);
  }
}

}  // namespace velk::core
