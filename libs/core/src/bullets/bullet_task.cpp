// Task kind 7: the bullet manager's calc (its frame, then the spell-card
// bonus fed by the stars collected), its draw preparation (items, lasers,
// bullets) and its removal.
#include <algorithm>

#include "bullet_internal.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

using namespace bullet_detail;

namespace {

// Supplies the bullet manager's task handlers and turns what its update leaves behind into sprite
// positions, colours and scales. Calc and draw both move the manager out of the world state, work
// on it and put it back, so a second take in between would panic. Draw shows the slots that the
// last update listed. The player's star counter links item collection to the enemy manager's bonus
// gauges.
constexpr std::uint32_t RED_TINT = 0xFFF01010u;
constexpr std::uint32_t FLAG_RED_TINT = 0x400u;
constexpr std::uint32_t STAR_BONUS = 8000;
constexpr std::int32_t STAR_BONUS_STEP = 66;

std::unique_ptr<BulletManager> take_bullets(World& w) {
  if (!w.state.bullets) base::panic("bullet manager");
  return w.state.bullets.take();
}

// One star's worth of bonus on a card's gauge: the bonus grows by 8000 and,
// while below the maximum, its decrement grows by 66; otherwise it is capped.
void feed_gauge(std::int32_t& bonus, std::int32_t maximum, std::int32_t& step) {
  // The sum is unsigned, so it can't overflow as a signed value. With a maximum of 107000, a bonus
  // of 100000 gives 108000 and lands on 107000 with the step unchanged.
  const std::uint32_t sum = static_cast<std::uint32_t>(bonus) + STAR_BONUS;
  if (sum < static_cast<std::uint32_t>(maximum)) {
    bonus = static_cast<std::int32_t>(sum);
    step = base::wrapping_add(step, STAR_BONUS_STEP);
  } else {
    bonus = maximum;
  }
}

void feed_stars(EnemyManager& e, std::int32_t stars) {
  if (e.no_graze_bonus != 0) return;
  // Stars are fed one at a time because the cap is tested per star. Three stars on a bonus of
  // 90000 with maximum 110000 give 98000, 106000, then 110000, and the step grows by 132, not 198.
  for (std::int32_t k = 0; k < stars; ++k) {
    if (e.spell_card) {
      feed_gauge(e.spell_card->bonus, e.spell_card->bonus_max, e.spell_card->bonus_step);
    } else if (e.last_possible != 2) {
      feed_gauge(e.last_bonus, e.last_bonus_max, e.last_bonus_step);
    }
  }
}

void prepare_items(ItemManager& items, const AnmManager& anm) {
  for (const std::uint16_t s : items.active) {
    if (s == ITEM_REMOVED) continue;
    if (s >= ITEM_COUNT) base::panic("item index outside the item pool");
    Item& it = items.items[s];
    if (it.alive == 0) continue;
    const float x = it.pos[0];
    const float y = it.pos[1];
    float screen_y = y + 16.0f;
    // An item above the field becomes a marker pinned at screen y 24. normal_sprite records which
    // sprite is shown, so the script's sprite changes only when the item crosses this limit.
    if (y < -8.0f) {
      if (it.normal_sprite != 0) {
        show_sprite(anm, it.vm, static_cast<std::int64_t>(it.kind) + 182);
        it.normal_sprite = 0;
        it.vm.flags |= VM_SPRITE_CHANGED;
      }
      // The marker fades with height by 255/128 per pixel: alpha is about 224 just above y = -8
      // and stays at 64 from about y = -88 upwards.
      const std::int32_t t = base::saturating_cast<std::int32_t>((8.0f - y) * 255.0f * 0.0078125f);
      set_alpha(it.vm, t < 191 ? 255 - t : 64);
      screen_y = 24.0f;
    } else if (it.normal_sprite == 0) {
      show_sprite(anm, it.vm, static_cast<std::int64_t>(it.kind) + 172);
      it.normal_sprite = 1;
      // Undoes the fade, which would otherwise stay on the item after it comes back into the
      // field.
      it.vm.color = 0xFFFFFFFFu;
      it.vm.flags |= VM_SPRITE_CHANGED;
    }
    it.vm.position = {x + 32.0f, screen_y, 0.0f};
  }
}

void prepare_lasers(PagePool<Laser>& lasers) {
  for (Laser& l : lasers.taken()) {
    if (l.alive == 0) continue;
    const float dx = dcos(l.angle);
    const float dy = dsin(l.angle);
    // The beam sprite is placed by its middle: start 20 and end 120 put it 70 along the angle. The
    // added 32 and 16 shift field coordinates to the screen.
    const float mid = l.start + (l.end - l.start) * 0.5f;
    l.beam_vm.position = {l.origin[0] + dx * mid + 32.0f, l.origin[1] + dy * mid + 16.0f, 0.0f};
    if (laser_source_shown(l)) {
      // The source shrinks as the beam leaves it: width 20 gives 2.0 at start 0 and 1.5 at start
      // 4. From start 16 on the result isn't positive, so the plain width / 10 is used.
      float size = (16.0f - l.start) * 0.0625f * l.width / 10.0f;
      if (!(size > 0.0f)) size = l.width / 10.0f;
      l.source_vm.scale = {size, size};
      l.source_vm.flags |= anm_flag::SCALE_CHANGED;
      l.source_vm.color = l.beam_vm.color | 0xFF000000u;
      l.source_vm.position = {l.origin[0] + dx * l.start + 32.0f, l.origin[1] + dy * l.start + 16.0f, 0.0f};
    }
  }
}

void prepare_bullets(BulletManager& m) {
  for (const BulletDrawList& list : m.draw_lists) {
    // Walks the list backwards, so the bullet that update handled first comes last.
    for (std::size_t n = list.size(); n-- > 0;) {
      const std::uint16_t i = list[n];
      if (i >= m.bullets.size()) base::panic("bullet index outside the bullet pool");
      Bullet& b = m.bullets[i];
      AnmVm* vm = shown_vm(b);
      if (vm == nullptr) continue;
      vm->position = {b.pos[0] + 32.0f, b.pos[1] + 16.0f, 0.05f};
      // The sprite's option word switches on turning it with the heading.
      if (vm->layer != 0) {
        // The quarter turn is added to the heading, and the flag is raised just when the angle
        // differs.
        const float r = wrap_angle(b.angle + HALF_PI);
        if (vm->rotation[2] != r) {
          vm->rotation[2] = r;
          vm->flags |= anm_flag::ROTATION_CHANGED;
        }
      }
      vm->color |= 0x00FFFFFFu;
    }
  }
}

}  // namespace

namespace bullet_detail {

// A source shows while the beam starts within 16 of it or has no speed, unless hide_source is set
// and the phase is still 0.
bool laser_source_shown(const Laser& l) {
  return (l.start < 16.0f || l.speed == 0.0f) && (l.hide_source == 0 || l.phase != 0);
}

AnmVm* shown_vm(Bullet& b) {
  switch (b.state) {
    case 1: return &b.sprites[0];
    case 5: return &b.sprites[4];
    case 2:
    case 3:
    case 4:
      if (b.flash_vm > 4) base::panic("bullet flash sprite outside 0..4");
      return &b.sprites[b.flash_vm];
    default: return nullptr;
  }
}

// The cast is sound because the other overload doesn't write to the bullet, and the result is
// const again.
const AnmVm* shown_vm(const Bullet& b) { return shown_vm(const_cast<Bullet&>(b)); }

}  // namespace bullet_detail

void install_bullet_tasks(TaskTable& t) {
  KindCode& k = t[TaskKind::BulletManager];
  k.calc = [](World& w, TaskKey, std::uint8_t) {
    std::unique_ptr<BulletManager> m = take_bullets(w);
    WorldState& s = w.state;
    PlayerContext ctx = PlayerContext::of(s);
    m->update(s.player.get(), ctx, &s.gauge_display);
    s.bullets.put(std::move(m));
    if (!s.player) base::panic("no player in this Sys");
    // Read and cleared even when there is no enemy manager, so stars don't pile up for a later
    // frame.
    const std::int32_t stars = s.player->stars_this_frame;
    s.player->stars_this_frame = 0;
    if (s.enemies && stars > 0) feed_stars(*s.enemies, stars);
    return TaskStatus::Next;
  };
  k.draw = [](World& w, TaskKey, std::uint8_t) {
    WorldState& s = w.state;
    if (!s.player) base::panic("player");
    std::unique_ptr<BulletManager> m = take_bullets(w);
    AnmManager& anm = s.anm;
    const bool red = (s.globals.flags & FLAG_RED_TINT) != 0;
    if (red) {
      anm.tint = RED_TINT;
      anm.tint_on = 1;
    }
    prepare_items(m->items, anm);
    prepare_lasers(m->lasers);
    prepare_bullets(*m);
    if (red) {
      anm.tint = ANM_NEUTRAL_TINT;
      anm.tint_on = 0;
    }
    // Without this the next calc or draw would panic in take_bullets.
    s.bullets.put(std::move(m));
    return TaskStatus::Next;
  };
  k.on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    // Removal from another chain is ignored, so the sprites are unloaded just with the calc task.
    if (chain != Chain::Calc) return;
    w.state.anm.unload(w.draw_list, BULLET_SPRITE_SLOT);
  };
}

}  // namespace velk::core
