// Task kind 2: the ascii manager's frame. The calc ages the popups and runs
// the gauge and marker sprites (or one of the in-game menus); the two draw
// entries lay out the gauge, the boss markers, the circle around the player
// and the frame's text lines for the emitter.
#include "velk/core/overlays/ascii.hpp"

#include <cmath>
#include <tuple>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/overlays/ascii_layer.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/session/run_state.hpp"
#include "velk/core/world/world.hpp"
#include "front_end/pause_menu.hpp"
#include "world/text_pool.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

using overlay::ASCII_SLOT;
using overlay::CAPTURE_SLOT;
inline constexpr std::uint64_t CIRCLE_SLOT = 6;
inline constexpr std::uint32_t NO_POPUP_AGEING = 0x400;

AsciiManager& manager_of(World& w) {
  if (!w.state.ascii) base::panic("no ascii manager");
  return *w.state.ascii;
}

using overlay::run_if_scripted;

// A popup without glyphs counts as a free slot, so resetting the glyphs is what ends it. The first
// group drifts up by half a unit per unit of speed and ends at timer 61; the ring popups stay in
// place and end at 91.
void age_popups(AsciiLayer& layer, float speed) {
  for (Popup& p : layer.popups) {
    if (!p.glyphs) continue;
    p.y -= 0.5f * speed;
    p.timer.step(speed);
    if (p.timer.current >= 61) p.glyphs.reset();
  }
  for (RingPopup& p : layer.ring) {
    if (!p.glyphs) continue;
    p.timer.step(speed);
    if (p.timer.current >= 91) p.glyphs.reset();
  }
}

// The gauge's zone colour for the value g.
std::uint32_t zone_colour(std::int32_t g, const Player& p) {
  // The order of the tests matters: the gauge_range_2 bounds come before those of gauge_range_3 on
  // each side, so a value past both gets the stronger colour. The bounds themselves count as
  // inside the zone.
  if (g <= p.run.gauge_range_2.first) return 0x7070FF;
  if (g <= p.run.gauge_range_3.first) return 0xB0B0FF;
  if (g >= p.run.gauge_range_2.second) return 0xFF7070;
  if (g >= p.run.gauge_range_3.second) return 0xFFB0B0;
  return 0xFFFFFF;
}

// Works out the gauge's needle, digits and value text from the bar's position, so it relies on
// ascii_calc having run the sprite scripts. When the sprites are not set up or the bar is hidden,
// the digits are dropped so that old ones do not linger.
void lay_out_gauge(AsciiManager& m, AsciiLayer& layer, const Player& p) {
  if (layer.gauge_vms.size() < GAUGE_VM_COUNT || (layer.gauge_vms[0].flags & anm_flag::VISIBLE) == 0) {
    m.gauge_digits.reset();
    return;
  }
  AnmVm& bar = layer.gauge_vms[0];
  AnmVm& needle = layer.gauge_vms[3];
  const std::int32_t g = p.run.gauge;
  const std::uint32_t zone = zone_colour(g, p);
  bar.color = (bar.color & 0xFF000000u) | zone;
  const float bx = bar.position[0];
  // The needle travels 56 units either side of its centre: a gauge of 10000 puts it at bx + 120,
  // and -10000 at bx + 8.
  needle.position[0] = bx + 64.0f + static_cast<float>(g) * 56.0f / 10000.0f;

  GaugeDigits digits;
  std::uint32_t v = p.run.point_value > 0 ? static_cast<std::uint32_t>(p.run.point_value) : 0u;
  // Capped at eight digits, the size of the buffer below.
  if (v > 99999999u) v = 99999999u;
  std::array<std::uint8_t, 8> reversed{};
  std::uint8_t n = 0;
  // Digits come out lowest first and the next loop turns them round: 120 is stored as 0, 2, 1 and
  // laid out as 1, 2, 0 at bx + 48, 55 and 62. Testing at the end gives zero its single digit.
  do {
    reversed[n++] = static_cast<std::uint8_t>(v % 10);
    v /= 10;
  } while (v != 0 && n < reversed.size());
  for (std::uint8_t i = 0; i < n; ++i) {
    digits.glyphs[i] = GaugeGlyph{reversed[n - 1 - i], bx + 48.0f + 7.0f * static_cast<float>(i), bar.position[1] + 11.0f};
  }
  digits.count = n;
  m.gauge_digits = digits;

  // The text moves only 40 units for the needle's 56, so at 10000 it sits at bx + 104 while the
  // needle is at bx + 120.
  m.gauge_text_x = bx + 64.0f + static_cast<float>(g) * 40.0f / 10000.0f;
  m.gauge_text_y = needle.position[1] - 7.0f;
  m.gauge_value = g;
  const AnmVm& stamp = layer.gauge_vms[4];
  // Opacity follows the fifth gauge sprite, while the colour matches the bar's zone.
  m.gauge_colour = (stamp.color & 0xFF000000u) | zone;
}

// Restyles the boss markers after their scripts have run. Markers outside x 56 to 392 are skipped
// and keep the sprite and colour they already have.
void place_markers(AsciiLayer& layer, const Player* player) {
  for (std::size_t i = 0; i < layer.marker_vms.size() && i < MARKER_COUNT; ++i) {
    AnmVm& vm = layer.marker_vms[i];
    const float x = vm.position[0];
    if (!(x >= 56.0f && x <= 392.0f)) continue;
    vm.sprite = 157;
    // Marker x includes the 32 unit left margin and the player's does not, so it is taken off
    // first. With no player the distance counts as zero.
    const float d = player != nullptr ? std::fabs(x - 32.0f - player->pos[0]) : 0.0f;
    // Markers fade as the player nears: 96 right above the player, 128 at 32 units away, and 160
    // from 64 units on.
    const std::uint32_t alpha = d < 64.0f ? static_cast<std::uint32_t>(base::saturating_cast<std::int32_t>(d + 96.0f)) : 160u;
    vm.color = (alpha << 24) | 0xFFFFFFu;
    const std::uint8_t s = layer.marker_states[i];
    if (s == 1) {
      vm.color = 0x80FF4040u;
    } else if (s >= 2 && s <= 4) {
      // Higher states flash faster: state 2 gives mask 7, one frame in 8; state 3 gives mask 3,
      // one in 4; state 4 gives mask 1, one in 2.
      const auto mask = static_cast<std::uint32_t>((32 >> s) - 1);
      if ((static_cast<std::uint32_t>(layer.frames) & mask) == 0) {
        vm.sprite = 158;
        vm.color = 0xFFFFFFFFu;
      }
    }
  }
}

// The gauge and marker scripts run even while a menu is open, but popups age only when neither
// menu is. The pause menu wins if both are set. Scene 0 skips everything, the frame count
// included.
TaskStatus ascii_calc(World& w) {
  WorldState& s = w.state;
  AsciiManager& m = manager_of(w);
  if (s.globals.current_scene == 0) return TaskStatus::Next;
  AsciiLayer& layer = s.ascii_layer;
  for (AnmVm& vm : layer.gauge_vms) run_if_scripted(vm, s.anm, s.rng);
  for (AnmVm& vm : layer.marker_vms) run_if_scripted(vm, s.anm, s.rng);
  if (s.globals.pause_menu != 0) {
    run_pause_menu(w, m);
  } else if (s.globals.continue_menu) {
    run_continue_menu(w, m);
  } else {
    m.continue_open = 0;
    m.menu_mode = 0;
    if ((s.globals.flags & NO_POPUP_AGEING) == 0) age_popups(layer, s.anm.speed);
  }
  // The wrap does not disturb the marker flashing, which looks only at the lowest bits.
  layer.frames = base::wrapping_add(layer.frames, 1);
  return TaskStatus::Next;
}

// The fallback is static because a reference to it is returned and must outlive the call.
const Player& gauge_source(const WorldState& s) {
  static const Player fallback{};
  return s.player ? *s.player : fallback;
}

// Phase 0 prepares the circle, the gauge and text layer 0; phase 1 prepares text layer 1 and the
// markers.
TaskStatus ascii_draw(World& w, std::uint8_t phase) {
  WorldState& s = w.state;
  AsciiManager& m = manager_of(w);
  AsciiLayer& layer = s.ascii_layer;
  if (phase == 0) {
    if (layer.circle_alpha >= 1) {
      layer.vm.set_script(s.anm, s.rng, CIRCLE_SLOT, 105);
      // The circle is at its natural scale at size 63, so 126 doubles it. Scale, position and
      // colour are written after the script starts, so these values stand.
      const float k = layer.circle_size / 63.0f;
      layer.vm.scale = {k, k};
      const auto& at = s.effects.stage_view.player;
      layer.vm.position = {at[0] + 32.0f, at[1] + 16.0f, at[2]};
      layer.vm.color = (layer.vm.color & 0x00FFFFFFu) | (static_cast<std::uint32_t>(layer.circle_alpha & 0xFF) << 24);
    }
    // The offset is handed over to the manager and then cleared, so it must be copied before the
    // reset.
    m.shake = s.anm.draw_offset;
    s.anm.draw_offset = {0.0f, 0.0f};
    lay_out_gauge(m, layer, gauge_source(s));
    text_pool::give_back(m.text_layers[0]);
    TextList::split_layers(m.text_layers[0], s.text_list, 0);
  } else {
    text_pool::give_back(m.text_layers[1]);
    TextList::split_layers(m.text_layers[1], s.text_list, 1);
    place_markers(layer, s.player.get());
  }
  return TaskStatus::Next;
}

}  // namespace

// The manager is put in place before its tasks are registered, because both task functions panic
// without one.
Expected<void, Error> AsciiManager::create(World& world) {
  world.state.ascii.emplace();
  for (auto [chain, priority, phase] : {std::tuple{Chain::Calc, 1, 0}, std::tuple{Chain::Draw, 14, 0}, std::tuple{Chain::Draw, 20, 1}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), static_cast<std::uint8_t>(phase), TaskKind::Ascii);
    if (!r) return fail(Error(r.error().display()));
  }
  return {};
}

void install_ascii_tasks(TaskTable& t) {
  KindCode& k = t[TaskKind::Ascii];
  k.on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // The manager registers one calc and two draw entries; reacting to calc alone keeps the set-up
    // from running three times.
    if (chain != Chain::Calc) return {};
    WorldState& s = w.state;
    if (w.content) {
      for (auto [slot, name] : {std::pair{ASCII_SLOT, "ascii.anm"}, std::pair{CAPTURE_SLOT, "capture.anm"}}) {
        auto r = s.anm.load(w.draw_list, w.content->source, w.content->overrides.get(), slot, name);
        if (!r) return fail(TaskError{r.error().display()});
      }
    }
    // This comes after the loading because it starts scripts from the ascii slot. The limits match
    // the needle's travel of 56 units each way.
    s.ascii_layer.setup_gauge(s.anm, s.rng, -10000, 10000);
    return {};
  };
  k.calc = [](World& w, TaskKey, std::uint8_t) { return ascii_calc(w); };
  k.draw = [](World& w, TaskKey, std::uint8_t phase) { return ascii_draw(w, phase); };
}

}  // namespace velk::core
