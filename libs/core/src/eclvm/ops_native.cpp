// The native routines a script selects by number (once, or every frame).
#include "exec.hpp"
#include "velk/core/anm_manager.hpp"
#include "velk/core/player.hpp"
#include "velk/core/world_state.hpp"

namespace velk::core {

void EclVm::run_native(EclContext& ctx, std::int32_t id, std::int32_t arg) {
  (void)ctx;
  auto miss = [this] { manager.gauge_version += 1; };
  if (id < 0 || id > 31) return miss();
  switch (id) {
    case 13: {
      // The tint moves halfway toward 0xFFC03030 per call, byte by byte.
      constexpr std::uint32_t GOAL = 0xFFC03030u;
      if (!anm.tint_request) {
        anm.tint_request = GOAL;
        break;
      }
      std::uint32_t t = *anm.tint_request, out = 0;
      for (unsigned sh = 0; sh < 32; sh += 8) {
        const std::uint32_t a = (t >> sh) & 0xFFu, b = (GOAL >> sh) & 0xFFu;
        const std::uint32_t m = a <= b ? a + (b - a) / 2 : a - (a - b + 1) / 2;
        out |= m << sh;
      }
      anm.tint_request = out;
      break;
    }
    case 18:
      if (arg == 0) return miss();
      anm.speed = 1.0f / static_cast<float>(arg);
      break;
    case 19:
      ctx.vars[0] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(
          manager.spell_card ? manager.spell_card->number : 0)));
      break;
    default:
      break;
  }
}

}  // namespace velk::core
