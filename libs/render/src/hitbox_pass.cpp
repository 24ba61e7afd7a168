#include "velk/render/hitbox_pass.hpp"

#include "velk/render/gfx.hpp"

namespace velk::render {

HitboxPass::HitboxPass(std::uint8_t m) : ui(new_overlay_ui_context(UiLanguage::English, std::nullopt)), mode(m) {}

void HitboxPass::render(gpu::CommandEncoder& encoder, const OverlayTarget& target) {
  // Off, or nothing collected: the pass costs nothing.
  if (mode == 0 || shapes.empty()) return;
  render_overlay_ui(ui, encoder, target, [](ImDrawList&) {});
}

void Gfx::set_hitbox_pass(std::uint8_t mode) { overlays[2] = std::make_unique<HitboxPass>(mode); }

}  // namespace velk::render
