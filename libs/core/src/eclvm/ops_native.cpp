// The native routines a script selects by number (once, or every frame):
// boss behaviours written in the engine. They talk to the script through
// fixed registers of the running context.
#include <cmath>

#include "exec.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm_manager.hpp"
#include "velk/core/dialogue.hpp"
#include "velk/core/effect.hpp"
#include "velk/core/enemy_services.hpp"
#include "velk/core/player.hpp"
#include "velk/core/spell_banner.hpp"
#include "velk/core/stage.hpp"

namespace velk::core {

namespace {

Player& need_player(WorldState& w) {
  if (!w.player) base::panic("no player in this Sys");
  return *w.player;
}

BulletManager& need_bullets(WorldState& w) {
  if (!w.bullets) base::panic("no bullet manager in this Sys");
  return *w.bullets;
}

// The first one or two sprites of the stage's spell-card background get
// animation interrupt `n`.
void background_interrupt(WorldState& w, std::int16_t n) {
  if (!w.stage) return;
  std::vector<AnmVm>& list = w.stage->card_sprites;
  for (std::size_t k = 0; k < list.size() && k < 2; ++k) list[k].pending_interrupt = n;
}

float var_f(const EclContext& c, std::size_t k) { return std::bit_cast<float>(c.vars[k]); }

void bounce(Enemy& e, const EclContext& c) {
  const float a = var_f(c, 14);    // 10022
  const float lim = var_f(c, 15);  // 10023
  auto y_checks = [&e](bool update_angle_at_bottom) {
    if (e.pos[1] < -64.0f) {
      e.velocity[1] = -e.velocity[1];
      return true;
    }
    if (e.pos[1] >= 480.0f) e.flags &= ~enemy_flag::KEEP_OFFSCREEN;
    return update_angle_at_bottom;
  };
  auto aim = [&e] { e.angle = ecl_detail::atan2_f(e.velocity[1], e.velocity[0]); };
  if (e.pos[0] <= 0.0f || e.pos[0] >= 384.0f) {
    e.velocity[0] = -e.velocity[0];
    if (e.velocity[1] < lim) e.velocity[1] += a;
    y_checks(true);
    aim();
    return;
  }
  if (e.velocity[1] < lim) {
    e.velocity[1] += a;
    y_checks(true);
    aim();
    return;
  }
  if (y_checks(false)) aim();
}

}  // namespace

void EclVm::run_native(EclContext& ctx, std::int32_t id, std::int32_t arg) {
  auto miss = [this] { manager.gauge_version += 1; };
  if (id < 0 || id > 31) return miss();
  EffectManager& fx = world.effects;
  switch (id) {
    case 1: fx.push_screen_request(3, 60, 1, -1, 0); break;
    case 2: bounce(enemy, ctx); break;
    case 5:
      for (std::size_t k : {std::size_t{649}, std::size_t{650}})
        if (k < fx.effects.size() && fx.effects[k].alive != 0) fx.effects[k].alive = 0;
      manager.effect_state = 2;
      break;
    case 10:
      fx.push_screen_request(3, 30, 5, 0x40FFFFFF, 0);
      fx.push_screen_request(7, 4, 120, 190, 60);
      break;
    case 13: {
      // The tint moves halfway toward 0xFFC03030 per call, byte by byte.
      constexpr std::uint32_t GOAL = 0xFFC03030u;
      if (!anm.tint_request) {
        anm.tint_request = GOAL;
        break;
      }
      const std::uint32_t t = *anm.tint_request;
      std::uint32_t out = 0;
      for (unsigned sh = 0; sh < 32; sh += 8) out |= ((((t >> sh) & 0xFFu) + ((GOAL >> sh) & 0xFFu)) / 2) << sh;
      anm.tint_request = out;
      break;
    }
    case 15: fx.push_screen_request(7, 16, 20, 20, 20); break;
    case 17: fx.push_screen_request(3, 180, 1, -1, 0); break;
    case 18:
      if (arg == 0) return miss();
      anm.speed = 1.0f / static_cast<float>(arg);
      break;
    case 19:
      ctx.vars[0] = std::bit_cast<std::uint32_t>(static_cast<std::int32_t>(
          static_cast<std::int16_t>(manager.spell_card ? manager.spell_card->number : 0)));
      break;
    case 23:
      world.banner_requests.push_back(BannerRequest::SpellEnd{});
      break;
    case 26:
      world.shared_flag = static_cast<std::uint32_t>(arg) & 0xFFu;
      background_interrupt(world, (arg & 0xFF) != 0 ? 2 : 1);
      break;
    case 28: {
      if (arg == 0) return miss();
      BulletManager& bm = need_bullets(world);
      anm.speed = 1.0f / static_cast<float>(arg);
      background_interrupt(world, 2);
      bm.scale_speeds(anm, anm.speed);
      break;
    }
    case 29: {
      BulletManager& bm = need_bullets(world);
      bm.scale_speeds(anm, 1.0f / anm.speed);
      // A zero argument sets no step flag (1 / 0 is no value below 1).
      if (arg != 0 && 1.0f / static_cast<float>(arg) < 1.0f) anm.speed_restored = 1;
      anm.speed = 1.0f;
      background_interrupt(world, 1);
      break;
    }
    case 30: world.script_word = arg; break;
    case 31: {
      const Player& p = need_player(world);
      need_bullets(world);
      services.spawn_item(enemy.pos, p.bombing != 0 ? 3 : 5, 0);
      break;
    }
    default:
      // Routines whose records have no home here yet (the ascii pair, the
      // auras, mirrors, rings, beams, bullet toggles and conversions, the
      // resurrection name, the capture count) do nothing.
      break;
  }
}

}  // namespace velk::core
