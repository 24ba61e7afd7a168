// The spell-card banner's emitter (task kind 11): the portraits and cut-in
// frames with the speaker tint, the player's and the boss's name plates, and
// the capture history digits on the boss's plate.
#include <vector>

#include "emit/families.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

// Draws the banner's VMs in groups, each gated by shown on one lead VM: 0, 1, 6 and 7. A hidden
// lead hides its companions whatever their own flags say. The first three groups take the banner's
// tint when it is on, while the group of VM 7 is modulated by panel_colour in either case. That
// group also carries the history digits, laid out from VM 13 and drawn as copies of VM 12.
bool shown(const AnmVm& vm) { return vm.script.has_value() && (vm.flags & anm_flag::VISIBLE) != 0; }

}  // namespace

void emit_spell_banner(const World& world, TaskKey, std::uint8_t, output::DrawList& list) {
  const WorldState& s = world.state;
  if (!s.spell_banner) return;
  const SpellBanner& b = *s.spell_banner;
  const AnmManager& anm = s.anm;
  const auto& vm = b.vms;
  const bool tint = b.tint_on != 0;
  list.push_viewport(PLAY_AREA);
  auto draw = [&](const AnmVm& v, std::int64_t mode, bool modulate, std::uint32_t colour) {
    // Modes 0 and 2 take their depth from the argument and not from the position, so the VM's own
    // z is passed along.
    emit_vm_with_colour(anm, list, v, mode, modulate, colour, v.position[2]);
  };
  if (shown(vm[0])) {
    draw(vm[0], 0, tint, b.tint);
    draw(vm[2], 0, tint, b.tint);
    draw(vm[4], 2, tint, b.tint);
  }
  if (shown(vm[1])) {
    // The quad emitter places a VM by position alone, so position2 is added in a copy.
    AnmVm copy = vm[1];
    copy.position = {vm[1].position[0] + vm[1].position2[0], vm[1].position[1] + vm[1].position2[1],
                     vm[1].position[2] + vm[1].position2[2]};
    draw(copy, 0, tint, b.tint);
  }
  if (shown(vm[6])) {
    draw(vm[10], 0, tint, b.tint);
    draw(vm[6], 2, tint, b.tint);
  }
  if (shown(vm[7])) {
    draw(vm[11], 0, true, b.panel_colour);
    draw(vm[7], 2, true, b.panel_colour);
    if (vm[8].script) draw(vm[8], 2, true, b.panel_colour);
    if (vm[9].script) draw(vm[9], 2, true, b.panel_colour);
    draw(vm[13], 0, true, b.panel_colour);
    if (b.no_history == 0) {
      thread_local std::vector<DigitGlyph> digits;
      layout_number_digits(digits, vm[13], b.bonus_shown, b.bonus_possible_shown,
                           static_cast<std::uint32_t>(b.history_captures), static_cast<std::uint32_t>(b.history_attempts));
      const AnmSlot* slot = anm.loaded(vm[12].slot);
      for (const DigitGlyph& d : digits) {
        AnmVm glyph = vm[12];
        // Digit 7 is sprite 143. If the index is outside the slot, the glyph keeps the sprite and
        // size of VM 12.
        const std::size_t sprite = 136u + d.digit;
        if (slot != nullptr && sprite < slot->sprites.size()) {
          glyph.sprite = static_cast<std::uint16_t>(sprite);
          glyph.sprite_size = {slot->sprites[sprite].width, slot->sprites[sprite].height};
        }
        glyph.position = {d.x, d.y, 0.0f};
        emit_vm_with_colour(anm, list, glyph, 0, true, b.panel_colour, 0.0f);
      }
    }
  }
}

}  // namespace velk::core
