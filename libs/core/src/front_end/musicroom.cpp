// The music room (front-end screen 4): the game's tracks from the music
// comment file, their comments revealed line by line, and playback.
#include <algorithm>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/content.hpp"
#include "menu_internal.hpp"

namespace velk::core {
namespace {

// Lets the player browse tracks, start them and read their comments, with registration loading the
// files and queuing the row titles once. Each update first passes a short intro, then reads keys,
// and finally runs the VMs so that interrupts set earlier take effect in the same frame. The
// cursor marks the highlighted track and playing the started one, and the two may differ. The
// frames counter drives the comment reveal, so anything that needs the comments redrawn sets it
// back to zero.
constexpr std::string_view MUSICROOM_LOG = "velk_core::musicroom";
using menu_detail::KEY_CANCEL;
using menu_detail::KEY_CONFIRM;
using menu_detail::KEY_DOWN;
using menu_detail::KEY_SKIP;
using menu_detail::KEY_UP;
constexpr std::uint16_t KEY_REPLAY_TRACK = 0x4000;
constexpr std::int32_t VISIBLE_ROWS = 10;
constexpr std::size_t COMMENT_LINES = 7;
constexpr std::size_t COMMENT_LINE_MAX = 64;

// The room's own rule: the masked bits are down and differ from last frame's.
bool room_fresh(const World& w, std::uint16_t bits) {
  // The masked bits are compared as a group. With two keys in the mask, letting go of one while
  // the other stays down also counts as fresh.
  const std::uint16_t now = w.state.input & bits;
  return now != 0 && now != (w.state.input_prev & bits);
}
bool room_pulsed(const World& w, std::uint16_t bits) {
  return room_fresh(w, bits) || ((w.state.input & bits) != 0 && w.state.input_repeat);
}

// A line the track doesn't have comes back empty, which the caller treats as hidden. Longer lines
// are cut at 64 bytes.
std::string comment_line(const formats::MusicComment& track, std::size_t line) {
  if (line >= track.lines.size()) return {};
  const auto& bytes = track.lines[line];
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), COMMENT_LINE_MAX)));
}

void point_track_vms(MusicRoom& room) {
  for (std::size_t k = 0; k < room.track_vms.size(); ++k) {
    room.track_vms[k].pending_interrupt = static_cast<std::int32_t>(k) == room.cursor ? 1 : 2;
  }
}

// MIDI playback is faded by a command to the player, other music by a request with a length in
// seconds. At a speed of 0.5 that length is 8 / 0.5 = 16, and speeds outside the range above 0 up
// to 1 use 8. With music off nothing is queued.
void music_fade(World& w) {
  Sound& sound = w.state.sound;
  if (sound.music_mode == MUSIC_OFF) return;
  if (sound.midi()) {
    sound.commands.emplace_back(std::in_place_type<output::MidiCommand>, output::MidiFadeOut{8000});
    return;
  }
  const float speed = w.state.anm.speed;
  const std::int32_t seconds = speed > 0.0f && speed <= 1.0f ? base::saturating_cast<std::int32_t>(8.0f / speed) : 8;
  sound.fade_request = FadeRequest{1, seconds};
}

// Restarts the VM of comment line d and gives it its text. VM 0 is the background, so line d uses
// VM d + 1. The cursor must point at an existing track, which update checks before calling.
void show_comment_line(MusicRoom& room, World& w, std::size_t d) {
  const std::size_t track = static_cast<std::size_t>(room.cursor);
  AnmVm& vm = room.vms[d + 1];
  vm.set_script(w.state.anm, w.state.rng, 0, d + 10);
  vm.pending_interrupt = 1;
  output::TextNode text;
  bool empty = false;
  // The real comment appears for the track being played or one marked as heard. Other tracks get a
  // built-in text for that line instead.
  if (room.cursor == room.playing || (track < room.heard.size() && room.heard[track])) {
    std::string stored = comment_line(room.tracks[track], d);
    // The stored line decides: an empty line stays hidden even when a
    // translation would give it a text.
    empty = stored.empty();
    text = output::TextNode::with_origin(std::move(stored), output::MusicCommentOrigin{static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(d)});
  } else {
    text = output::to_nodes(output::TextRef::make(9, static_cast<std::uint8_t>(d)));
    const auto* t = text.as_text();
    empty = t == nullptr || t->text.empty();
  }
  if (empty) {
    // Returning here leaves no text queued for a hidden line. The flag is set again below, as an
    // earlier track may have switched it off.
    vm.flags &= ~anm_flag::ENABLED;
    return;
  }
  vm.flags |= anm_flag::ENABLED;
  queue_sprite_text(w.state.anm, w.draw_list, vm, std::move(text), 0xFFE0C0, 0x300000);
}

}  // namespace

// A missing background image is logged and the room still opens, while a failure to load the
// animation or the comment file is returned as an error. The animation has to be loaded before the
// scripts are set from it.
Expected<void, Error> MusicRoom::on_register(World& w) {
  WorldState& s = w.state;
  const auto* pack = w.content->overrides.get();
  auto asset = formats::read_asset_with_override(w.content->source, pack, "music.jpg");
  if (asset) {
    auto id = w.draw_list.register_image("music.jpg", asset->bytes, asset->replacement);
    if (id) background = *id;
    else base::log::warn(MUSICROOM_LOG, "music.jpg: {}", id.error().display());
  } else {
    base::log::warn(MUSICROOM_LOG, "music.jpg: {}", asset.error().display());
  }
  if (auto r = s.anm.load(w.draw_list, w.content->source, pack, MUSIC_ANM_SLOT, "music00.anm"); !r) return r;
  auto text = w.content->source.read("musiccmt.txt");
  if (!text) return fail(Error(fmt::format("musiccmt.txt: {}", text.error().display())));
  tracks = formats::parse_musiccmt(*text);
  // The cut comes before the loop below, which uses the same index for tracks and heard.
  if (tracks.size() > MUSIC_ROOM_TRACKS) tracks.resize(MUSIC_ROOM_TRACKS);
  const auto& flags = s.globals.score.play_status.flags;
  for (std::size_t k = 0; k < heard.size(); ++k) heard[k] = flags[k] != 0;
  vms[0].set_script(s.anm, s.rng, MUSIC_ANM_SLOT, 0);
  track_vms.clear();
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    AnmVm vm;
    // Script 0 belongs to the background, so the track rows start at script 1.
    vm.set_script(s.anm, s.rng, MUSIC_ANM_SLOT, k + 1);
    vm.flags |= 0x1800;
    // Rows are 18 units apart, which puts track 2 at 102 + 36 = 138.
    vm.position = {93.0f, 102.0f + 18.0f * static_cast<float>(k), 0.0f};
    if (heard[k]) {
      const auto& title = tracks[k].title;
      queue_sprite_text(s.anm, w.draw_list, vm,
                        output::TextNode::with_origin(std::string(title.begin(), title.end()), output::MusicTitleOrigin{static_cast<std::uint8_t>(k)}),
                        0xC0E0FF, 0x302080);
    } else {
      queue_sprite_text(s.anm, w.draw_list, vm, output::TextNode::plain(base::sjis_encode("？？？？？？？？")), 0x80A0C0, 0x100040);
    }
    track_vms.push_back(vm);
  }
  return {};
}

// Plays the track in playing and not the one under the cursor, so callers set playing first.
// Before the first confirm it is out of range and no file is started.
void MusicRoom::play_selected(World& w) {
  auto& g = w.state.globals;
  if (playing >= 0 && static_cast<std::size_t>(playing) < tracks.size()) {
    const auto& key = tracks[static_cast<std::size_t>(playing)].key;
    w.state.sound.play_bgm_file(std::string(key.begin(), key.end()));
  }
  const std::uint8_t mode = w.state.sound.music_mode;
  if ((mode == MUSIC_STREAMED || mode == MUSIC_MIDI) && (g.flags & (FLAG_DEMO | FLAG_REPLAY)) == 0) {
    g.score.play_status.flags[0] = 1;
  }
}

TaskStatus MusicRoom::update(World& w) {
  WorldState& s = w.state;
  const std::int32_t count = static_cast<std::int32_t>(tracks.size());
  // During the intro the counter rises by one per update and keys are ignored. Once it reaches 8
  // it restarts from zero for the active part, where it rises by two.
  if (active == 0) {
    if (frames == 0) {
      point_track_vms(*this);
      for (std::size_t d = 1; d <= COMMENT_LINES; ++d) vms[d].pending_interrupt = 1;
    }
    if (frames >= 8) {
      active = 1;
      frames = 0;
    } else {
      frames += 1;
    }
  } else {
    bool moved = false;
    if (count > 0 && room_pulsed(w, KEY_UP)) {
      cursor -= 1;
      if (cursor < 0) {
        cursor = count - 1;
        // Wrapping upwards shows the last full window: with 20 tracks the cursor goes to 19 and
        // top to 10. A list of ten or fewer stays at 0.
        top = count > VISIBLE_ROWS ? count - VISIBLE_ROWS : 0;
      } else {
        top = std::min(cursor, top);
      }
      moved = true;
    }
    if (count > 0 && room_pulsed(w, KEY_DOWN)) {
      cursor += 1;
      if (cursor >= count) {
        cursor = 0;
        top = 0;
      } else if (cursor > top + VISIBLE_ROWS - 1) {
        // Scrolls just far enough to keep the cursor on the last visible row, so moving to track
        // 10 from a window at 0 sets top to 1.
        top = cursor - VISIBLE_ROWS + 1;
      }
      moved = true;
    }
    if (moved) {
      point_track_vms(*this);
      for (std::size_t d = 1; d <= COMMENT_LINES; ++d) vms[d].pending_interrupt = 2;
      frames = 0;
    }
    if (frames >= 10 && frames <= 22 && frames % 2 == 0 && cursor < count) {
      show_comment_line(*this, w, static_cast<std::size_t>(frames / 2 - 5));
    }
    if (room_fresh(w, KEY_CONFIRM)) {
      playing = cursor;
      play_selected(w);
      // Restarting the counter reveals the comment again, now with the real text, because the
      // highlighted track has become the one playing.
      frames = 0;
      if (cursor >= 0 && cursor < count) {
        title_vm.set_script(s.anm, s.rng, 0, 17);
        title_vm.pending_interrupt = 1;
        std::string first = comment_line(tracks[static_cast<std::size_t>(cursor)], 0);
        queue_sprite_text(s.anm, w.draw_list, title_vm,
                          output::TextNode::with_origin(std::move(first), output::MusicCommentOrigin{static_cast<std::uint8_t>(cursor), 0}),
                          0xFFE0C0, 0x300000);
      }
    }
    if (room_fresh(w, KEY_CANCEL)) {
      s.globals.next_scene = SCENE_TITLE;
      leaving = 1;
      // Leaves before the counter and the VMs are advanced, so nothing in the room moves on its
      // last update.
      return TaskStatus::Remove;
    }
    if (room_fresh(w, KEY_SKIP)) music_fade(w);
    // Starts the last confirmed track again, even if the cursor has moved to another row since.
    if (room_fresh(w, KEY_REPLAY_TRACK)) play_selected(w);
    frames += 2;
  }
  (void)vms[0].run(s.anm, s.rng);
  for (AnmVm& vm : track_vms) (void)vm.run(s.anm, s.rng);
  for (std::size_t d = 1; d <= COMMENT_LINES; ++d) (void)vms[d].run(s.anm, s.rng);
  (void)title_vm.run(s.anm, s.rng);
  return TaskStatus::Next;
}

}  // namespace velk::core
