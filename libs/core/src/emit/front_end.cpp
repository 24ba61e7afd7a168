// The front-end screens' emitter (task kind 1): the title menu with its list
// pages and capture-rate readouts, the result screen, the ending and the
// music room, each over the whole screen. The screens' texts are ascii text
// lines drawn by the ascii layer; the transforms were made by the draw step.
#include <algorithm>

#include "emit/families.hpp"
#include "velk/base/cast.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core {
namespace {

// Uses the VM's own draw mode and depth, where plain forces mode 0. Neither adds the second
// position; offset_copy does.
void own(const AnmManager& anm, output::DrawList& list, const AnmVm& vm) {
  emit_vm_quad(anm, list, vm, static_cast<std::int64_t>(vm.draw_mode), anm.draw_offset, vm.position[2]);
}
void plain(const AnmManager& anm, output::DrawList& list, const AnmVm& vm) {
  emit_vm_quad(anm, list, vm, 0, anm.draw_offset, vm.position[2]);
}
// A copy at position + second position, depth the sum of the two z values.
void offset_copy(const AnmManager& anm, output::DrawList& list, const AnmVm& vm) {
  AnmVm copy = vm;
  copy.position = {vm.position[0] + vm.position2[0], vm.position[1] + vm.position2[1], vm.position[2] + vm.position2[2]};
  emit_vm_quad(anm, list, copy, static_cast<std::int64_t>(vm.draw_mode), anm.draw_offset, copy.position[2]);
}

// A half-open range of card indices: end is not part of the group.
struct CardRange {
  std::size_t first;
  std::size_t end;
};
// The groups join without gaps, each starting where the one before ends, and cover indices 0 to
// 221. emit_menu picks one by the practice row, clamped to 0 to 9 to match the ten entries.
constexpr std::array<CardRange, 10> CARD_GROUPS = {
    {{0, 13}, {13, 32}, {32, 54}, {54, 77}, {77, 100}, {100, 119}, {119, 147}, {147, 191}, {191, 205}, {205, 222}}};

// The highlighted team of the shot-type screen has a clear to show.
bool shot_marked(const World& w, std::int32_t cursor) {
  // Rows past the first four are marked without looking at any record.
  if (cursor > 3) return true;
  const auto& g = w.state.globals;
  // The double modulo folds a negative cursor into 0 to 11 as well: -1 gives 11.
  const std::size_t shot = static_cast<std::size_t>(((cursor % 12) + 12) % 12);
  const std::size_t d = std::min<std::size_t>(g.config.last_difficulty, 4);
  const auto& clears = g.no_continue_clears[shot];
  const auto& practice = g.all_clears[shot];
  // The last difficulty, which may be index 4, counts only through bit 0x80 of its own entry. The
  // loop then accepts any of the first four difficulties, through bit 0x80 in one table or 0x40 in
  // the other.
  if ((clears[d] & 0x80) != 0) return true;
  for (std::size_t k = 0; k < 4; ++k) {
    if ((clears[k] & 0x80) != 0 || (practice[k] & 0x40) != 0) return true;
  }
  return false;
}

struct Readout {
  std::size_t rate;
  float x, y;
  std::uint32_t colour;
};

// Values 0 and 1 share the point (530, 420), values 2 and 3 the point (562, 438). In each pair the
// larger polygon is pushed first, so the half-size one lies over it. The rows beside them print
// the same four values by index, through the third header VM.
void emit_capture_rates(const MainMenu& m, const AnmManager& anm, output::DrawList& list) {
  const float* r = m.capture_rates.data();
  const MenuListRow row{m.capture_rates, &m.header_vms[2]};
  emit_screen_polygon(list, 530.0f, 420.0f, 0x60c0c0f0, 24.0f, 0.02f, r[0]);
  emit_screen_polygon(list, 530.0f, 420.0f, 0x80c0c0f0, 12.0f, 0.01f, r[1]);
  emit_menulist_row(anm, list, row, 0, 514.0f, 404.0f, 0xffffffff);
  emit_menulist_row(anm, list, row, 1, 514.0f, 412.0f, 0x80c0c080);
  emit_screen_polygon(list, 562.0f, 438.0f, 0x6080c0c0, 16.0f, 0.02f, r[2]);
  emit_screen_polygon(list, 562.0f, 438.0f, 0x8080c0c0, 8.0f, 0.01f, r[3]);
  emit_menulist_row(anm, list, row, 2, 580.0f, 451.0f, 0xffffffff);
  emit_menulist_row(anm, list, row, 3, 580.0f, 443.0f, 0x80c0c080);
}

void emit_menu(const World& w, const MainMenu& m, std::uint8_t sub, output::DrawList& list) {
  const AnmManager& anm = w.state.anm;
  // Nothing is drawn, not even the background, while the flag is set or before the menu has
  // entries.
  if (w.state.globals.trace_scene_clear != 0 || m.entries.empty()) return;
  list.push_viewport(output::FULL_SCREEN);
  // Sub-pass 1 draws the background alone and any other sub-pass the sprites, so the menu needs
  // both to be complete.
  if (sub == 1) {
    if (m.background) list.push_blit_texture(m.background->texture);
    return;
  }
  for (const AnmVm& vm : m.entries) own(anm, list, vm);
  if (m.help_line && *m.help_line < m.help_vms.size()) own(anm, list, m.help_vms[*m.help_line]);
  switch (m.mode) {
    case MENU_REPLAY:
      // The replay header needs a valid choice, level 2 or 3, and bit 0x80 of info byte 21 clear.
      if (m.chosen_replay && *m.chosen_replay < m.replays.size() && (m.replay_level == 2 || m.replay_level == 3) &&
          (m.replays[*m.chosen_replay].replay.info[21] & 0x80) == 0) {
        plain(anm, list, m.header_vms[0]);
      }
      return;
    case MENU_SPELL_STAGE:
      if (m.list_mode == 16 && m.page_vms.size() > 2) {
        for (std::size_t i = 0; i < 3; ++i) plain(anm, list, m.page_vms[i]);
        emit_capture_rates(m, anm, list);
      }
      return;
    case MENU_SPELL_CARDS: {
      // The menu mode alone is not enough: the list must also be in mode 17 with at least 15 page
      // VMs, one for each row of a full page.
      if (m.list_mode != 17 || m.page_vms.size() <= 14) return;
      plain(anm, list, m.header_vms[1]);
      const CardRange range = CARD_GROUPS[static_cast<std::size_t>(std::clamp(m.practice_row, 0, 9))];
      // A page holds 15 cards and the group's end cuts the last one short. Group 2 covers 32 to
      // 53, so its page 1 starts at 47 and draws seven rows.
      const std::size_t first = range.first + 15 * static_cast<std::size_t>(std::max(m.card_page, 0));
      for (std::size_t k = 0; k < 15 && first + k < range.end && k < m.page_vms.size(); ++k) plain(anm, list, m.page_vms[k]);
      for (const AnmVm& vm : m.detail_vms) plain(anm, list, vm);
      return;
    }
    case MENU_SHOT:
      // The mark is held back for the first frames of the mode and appears from frame count 9.
      if (m.mode_frames >= 9 && shot_marked(w, m.cursor)) plain(anm, list, m.header_vms[0]);
      return;
    default:
      return;
  }
}

void emit_result(const World& w, const ResultScreen& r, output::DrawList& list) {
  const AnmManager& anm = w.state.anm;
  if (r.removed != 0) return;
  list.push_viewport(output::FULL_SCREEN);
  if (r.background) list.push_blit_texture(*r.background);
  for (const AnmVm& vm : r.vms) offset_copy(anm, list, vm);
  const auto state = static_cast<ResultState>(r.state);
  if (state == ResultState::SpellList) {
    // Makes sure VM 40 and text sprite 10, both used below, exist.
    if (r.vms.size() < 41 || r.text_sprites.size() < 11) return;
    const auto& panel = r.vms[40].position;
    // VM 40's position carries the whole page, so nothing is drawn once it stands at or past the
    // right edge of the 640-pixel screen, or while no page is set.
    if (panel[0] >= 640.0f || r.shown_page < 0) return;
    emit_vm_at(anm, list, r.text_sprites[10], panel[0] + 320.0f, panel[1] - 16.0f);
    for (const SpellRow& row : spell_card_page(r)) {
      // One frame VM serves as the bar behind every row, moved and stretched in a copy. The bar is
      // pushed before the row's text so that the text lies over it.
      AnmVm bar = r.frame_vm;
      bar.position = {row.x + 320.0f, row.y + 16.0f, 0.0f};
      bar.scale = {2.375f, 1.0f};
      bar.flags |= anm_flag::SCALE_CHANGED;
      emit_vm_quad(anm, list, bar, 0, anm.draw_offset, 0.0f);
      const auto sprite = static_cast<std::size_t>(row.row);
      // A row without a text sprite still gets its bar.
      if (sprite < r.text_sprites.size()) emit_vm_at(anm, list, r.text_sprites[sprite], row.x + 78.0f, row.y);
    }
  } else if (state == ResultState::StatsIn || state == ResultState::Stats || state == ResultState::StatsOut) {
    for (std::size_t i = 0; i < 20 && i < r.text_sprites.size(); ++i) plain(anm, list, r.text_sprites[i]);
  } else if (state >= ResultState::ReplayQuestion && state <= ResultState::ReplayOverwrite) {
    // The state test above compares enumerator order, so a state inserted between ReplayQuestion
    // and ReplayOverwrite would draw these six VMs too.
    for (std::size_t i = 49; i <= 54 && i < r.vms.size(); ++i) own(anm, list, r.vms[i]);
  }
}

void emit_ending(const World& w, const Ending& e, output::DrawList& list) {
  const AnmManager& anm = w.state.anm;
  if (e.finished) return;
  list.push_viewport(output::FULL_SCREEN);
  // Negative picture offsets are held at 0, since the region's corner is unsigned.
  if (e.picture) {
    list.push_blit_region(*e.picture, base::saturating_cast<std::uint32_t>(std::max(e.picture_x, 0.0f)),
                          base::saturating_cast<std::uint32_t>(std::max(e.picture_y, 0.0f)));
  }
  for (const AnmVm& vm : e.vms) own(anm, list, vm);
  // Comes last so the fade covers the picture and the sprites; a fully transparent colour adds no
  // command.
  if ((e.fade_colour >> 24) != 0) list.push_fill_rect(argb_to_rgba(e.fade_colour), 0.0f, 0.0f, 640.0f, 480.0f);
}

void emit_music_room(const World& w, const MusicRoom& room, output::DrawList& list) {
  const AnmManager& anm = w.state.anm;
  if (room.leaving != 0) return;
  list.push_viewport(output::FULL_SCREEN);
  if (room.background) list.push_blit_texture(*room.background);
  // The first VM goes under the track list and the remaining ones, drawn after it, go over it.
  own(anm, list, room.vms[0]);
  const std::int32_t count = static_cast<std::int32_t>(room.track_vms.size());
  // Shows at most ten tracks from top on, cut off at the end of the list: with top 5 and 12 tracks
  // it draws 5 to 11. A negative top shortens the window, so -3 draws 0 to 6.
  for (std::int32_t t = std::max(room.top, 0); t < std::min(count, room.top + 10); ++t) {
    own(anm, list, room.track_vms[static_cast<std::size_t>(t)]);
  }
  for (std::size_t i = 1; i < room.vms.size(); ++i) own(anm, list, room.vms[i]);
  // Position and colour are overridden in a copy, so the title stays at (320, 52) in opaque white
  // whatever its VM holds.
  AnmVm title = room.title_vm;
  title.position = {320.0f, 52.0f, 0.0f};
  title.color = 0xffffffff;
  emit_vm_quad(anm, list, title, static_cast<std::int64_t>(title.draw_mode), anm.draw_offset, 0.0f);
}

}  // namespace

// The variant holds one screen at a time. An alternative whose box is empty matches no branch and
// draws nothing.
void emit_front_end(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  const FrontEndScreen& screen = world.state.front_end;
  if (const auto* m = std::get_if<Box<MainMenu>>(&screen); m != nullptr && *m) emit_menu(world, **m, sub, list);
  else if (const auto* r = std::get_if<Box<ResultScreen>>(&screen); r != nullptr && *r) emit_result(world, **r, list);
  else if (const auto* e = std::get_if<Box<Ending>>(&screen); e != nullptr && *e) emit_ending(world, **e, list);
  else if (const auto* room = std::get_if<Box<MusicRoom>>(&screen); room != nullptr && *room) emit_music_room(world, **room, list);
}

}  // namespace velk::core
