// The sound layer: sound-effect requests and music requests become audio
// commands with their volumes and fades, handed to the AudioSink once a frame.
#include "velk/core/session/sound.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/core/world/world.hpp"
#include "velk/output/se_table.hpp"

namespace velk::core {
namespace {

constexpr const char* LOG_SOUND = "velk_core::sound";

// The commands are built with braces: they are aggregates.
template <class C, class... A>
void queue_bgm(Sound& s, A&&... args) {
  s.commands.emplace_back(std::in_place_type<output::BgmCommand>, C{std::forward<A>(args)...});
}
template <class C, class... A>
void queue_midi(Sound& s, A&&... args) {
  s.commands.emplace_back(std::in_place_type<output::MidiCommand>, C{std::forward<A>(args)...});
}

// The key under which a music name is looked up: its last path component,
// cut at the first dot and given ".wav".
std::string bgm_key(std::string_view name) {
  // Both kinds of slash count as separators, so "bgm/song.a.mid" becomes "song.wav". A name
  // without a dot is returned unchanged.
  const std::size_t slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return std::string(last);
  return std::string(last.substr(0, dot)) + ".wav";
}

}  // namespace

// Scales the distance above the -5000 floor by a quadratic curve. With offset 0, volume 50 gives
// 5000 * 0.75 - 5000 = -1250, and volume 100 gives the offset itself. Larger volumes count as 100,
// and 0 is cut to silence.
std::int32_t music_volume_at(std::uint8_t volume, std::int32_t offset) {
  if (volume == 0) return VOLUME_SILENT;
  const float x = 1.0f - static_cast<float>(std::min<std::uint8_t>(volume, 100)) / 100.0f;
  const float v = static_cast<float>(offset + 5000) * (1.0f - x * x);
  return base::saturating_cast<std::int32_t>(v) - 5000;
}

// Same scheme as the music but cubic, so effects stay louder at middle settings: volume 50 with
// base 0 gives 5000 * 0.875 - 5000 = -625.
std::int32_t effect_volume_at(std::uint8_t volume, std::int32_t base) {
  if (volume == 0) return VOLUME_SILENT;
  const float w = 1.0f - static_cast<float>(std::min<std::uint8_t>(volume, 100)) / 100.0f;
  const float v = static_cast<float>(base + 5000) * (1.0f - w * w * w);
  return base::saturating_cast<std::int32_t>(v) - 5000;
}

Sound Sound::from_index(std::span<const std::uint8_t> sorbgm_fmt) {
  Sound s;
  s.bgm_index = formats::read_bgm_index(sorbgm_fmt);
  return s;
}

std::int32_t Sound::music_volume(std::int32_t offset) const { return music_volume_at(bgm_volume, offset); }

// Looks the name up in the index and plays the first entry when it is not there. The empty index
// is turned away beforehand because that fallback calls front.
void Sound::start_bgm(std::string_view name) {
  if (music_mode == MUSIC_OFF) return;
  if (bgm_index.empty()) {
    base::log::warn(LOG_SOUND, "no bgm {}", name);
    return;
  }
  const std::string key = bgm_key(name);
  auto it = std::find_if(bgm_index.begin(), bgm_index.end(), [&](const formats::BgmIndexEntry& e) { return e.name == key; });
  const formats::BgmIndexEntry& entry = it == bgm_index.end() ? bgm_index.front() : *it;
  // Any fade still pending or running belonged to the previous track; left alone, it would go on
  // lowering the volume of the new one.
  fade_request = {};
  fade_active = 0;
  fade_offset = 0;
  queue_bgm<output::SetBgmVolume>(*this, music_volume(0));
  queue_bgm<output::PlayBgm>(*this, entry.name, entry.data_offset, entry.loop_start, entry.length);
}

void Sound::play_bgm_file(std::string_view name) {
  if (music_mode == MUSIC_OFF) return;
  if (midi()) {
    queue_midi<output::MidiPlayFile>(*this, std::string(name));
    return;
  }
  start_bgm(name);
}

void Sound::load_bgm_slot(std::uint64_t slot, std::string_view name) {
  if (music_mode == MUSIC_OFF) return;
  if (midi()) {
    queue_midi<output::MidiLoadSlot>(*this, std::string(name), slot);
    return;
  }
  // Outside MIDI mode loading only remembers the name, and the index lookup waits for
  // play_bgm_slot. A slot past the end is ignored.
  if (slot < MUSIC_SLOT_COUNT) music_slots[slot] = std::string(name);
}

void Sound::play_bgm_slot(std::uint64_t slot) {
  if (music_mode == MUSIC_OFF) return;
  if (midi()) {
    queue_midi<output::MidiPlaySlot>(*this, slot);
    return;
  }
  if (slot < MUSIC_SLOT_COUNT && music_slots[slot]) {
    const std::string name = *music_slots[slot];
    start_bgm(name);
    return;
  }
  base::log::warn(LOG_SOUND, "bgm slot {} not loaded", slot);
}

void Sound::stop_bgm() {
  if (music_mode == MUSIC_OFF) return;
  if (midi()) {
    queue_midi<output::MidiStop>(*this);
    return;
  }
  // Cancelling the fade keeps step_fade from queuing volume changes or an end command after the
  // stop.
  fade_request = {};
  fade_active = 0;
  queue_bgm<output::StopBgm>(*this);
}

void Sound::end_bgm() {
  if (music_mode == MUSIC_OFF || midi()) return;
  queue_bgm<output::EndBgm>(*this, false);
}

// Drops the music by 1000 at once and lets curve 3 bring it back over 60 steps; halfway, with 30
// left, the offset is -500.
void Sound::swell_bgm() {
  fade_active = 1;
  fade_left = 60;
  fade_total = 60;
  fade_curve = 3;
  fade_offset = -1000;
  queue_bgm<output::SetBgmVolume>(*this, music_volume(-1000));
}

void Sound::set_music_options(std::uint8_t mode, std::uint8_t volume) {
  music_mode = mode;
  bgm_volume = volume;
  // Uses the current fade offset so that changing the options during a fade does not jump back to
  // full volume.
  queue_bgm<output::SetBgmVolume>(*this, music_volume(fade_offset));
}

void Sound::midi_reset() {
  if (music_mode == MUSIC_OFF) return;
  if (midi()) queue_midi<output::MidiReset>(*this);
}

// Moves the running fade one step and queues the matching volume. The counter drops before it is
// tested, so a fade of n frames sets n - 1 volumes and ends on the nth call.
void Sound::step_fade() {
  if (fade_active == 0) return;
  fade_left -= 1;
  const std::int32_t n = fade_left;
  const std::int32_t t = fade_total;
  if (n <= 0 || t == 0) {
    // A total of 0 cannot come from the game's own fades; it ends the fade
    // rather than divide by it.
    fade_active = 0;
    if (fade_curve == 1) queue_bgm<output::EndBgm>(*this, true);
    return;
  }
  // n is below t's start value and t is at most a saturated i32, so the
  // products are taken in 64 bits.
  const std::int64_t n64 = n;
  // Curve 1 falls from 0 to -5000, curve 2 rises from -5000 to 0, curve 3 rises from -1000 to 0,
  // and the rest fall from 0 to -1000. Curve 1 with 90 of 180 frames left gives 2500 - 5000 =
  // -2500.
  switch (fade_curve) {
    case 1: fade_offset = static_cast<std::int32_t>(n64 * 5000 / t - 5000); break;
    case 2: fade_offset = static_cast<std::int32_t>(-(n64 * 5000 / t)); break;
    case 3: fade_offset = static_cast<std::int32_t>(-(n64 * 1000 / t)); break;
    default: fade_offset = static_cast<std::int32_t>(n64 * 1000 / t - 1000); break;
  }
  queue_bgm<output::SetBgmVolume>(*this, music_volume(fade_offset));
}

void Sound::demo_fade(float time_step) {
  if (midi()) {
    queue_midi<output::MidiFadeOut>(*this, 3000u);
    return;
  }
  if (music_mode == MUSIC_OFF) return;
  // Stretches the three seconds by the time step, so 0.5 asks for 6. Zero, negative, NaN and steps
  // above 1 fall back to 3, which also avoids dividing by zero.
  const std::int32_t seconds = time_step > 0.0f && time_step <= 1.0f ? base::saturating_cast<std::int32_t>(3.0f / time_step) : 3;
  // Only a request: flush_sound_effects turns it into a running fade.
  fade_request = FadeRequest{1, seconds};
}

// Averages the positions of the merged requests, truncating toward zero: 100, -50 and 0 give 16.
std::int32_t SeEntry::pan() const {
  if (count == 0) return 0;
  std::int64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += args[i];
  return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(count));
}

// Requests for the same id share one entry, so an effect asked for several times before a flush
// sounds once, with its arguments averaged by pan. Arguments or new ids beyond the limits are
// dropped.
void SeQueue::play(std::uint32_t id, std::int32_t arg) {
  // The flush indexes SE_TABLE with this id without a further check.
  if (id > SE_LAST_ID) return;
  for (std::size_t i = 0; i < size_; ++i) {
    SeEntry& e = entries_[i];
    if (e.id != id) continue;
    if (e.count < SE_MAX_ARGS) e.args[e.count++] = arg;
    return;
  }
  if (size_ >= SE_MAX_IDS) return;
  SeEntry& e = entries_[size_++];
  e.id = id;
  e.count = 1;
  e.args[0] = arg;
}

// Returns the first row whose last_card reaches the card, so the table must be sorted by
// last_card: with rows ending at 5 and 9, card 7 gets the second. Past the last row the result is
// null.
const SpellMusicRow* spell_music_row(std::int32_t card) {
  for (const SpellMusicRow& row : SPELL_MUSIC) {
    if (card <= row.last_card) return &row;
  }
  return nullptr;
}

bool spell_card_music_flag(std::int32_t card) {
  const SpellMusicRow* row = spell_music_row(card);
  return row != nullptr && row->stop_flag != 0;
}

// Starts a requested fade, turns the queued effects into play commands and then drains, so
// commands queued earlier by the music methods go out ahead of the effects.
void flush_sound_effects(World& world) {
  WorldState& s = world.state;
  Sound& sound = s.sound;
  const formats::GameConfig& config = s.globals.config;
  if (sound.fade_request.flag == 1) {
    sound.fade_request.flag = 0;
    // Seconds become frames at 60 per second, so a 3 second request runs 180 steps.
    const std::int32_t frames = base::saturating_cast<std::int32_t>(static_cast<float>(sound.fade_request.seconds) * 60.0f);
    sound.fade_active = 1;
    sound.fade_left = frames;
    sound.fade_total = frames;
    sound.fade_curve = 1;
  }
  SeQueue& queue = s.se_queue;
  if (config.sound_effects != 0 && !queue.empty()) {
    if (world.log_sounds && base::log::enabled(base::log::Level::Info, "velk_core::game")) {
      std::string list = "[";
      for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i != 0) list += ", ";
        list += fmt::format("({}, {})", queue[i].id, queue[i].pan());
      }
      list += "]";
      base::log::info("velk_core::game", "frame {} se {}", s.frame, list);
    }
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const SeEntry& e = queue[i];
      const std::int32_t volume = effect_volume_at(config.se_volume, output::SE_TABLE[e.id].base_volume);
      sound.commands.emplace_back(output::PlaySe{e.id, e.pan(), volume});
    }
    queue.clear();
  }
  drain_audio_commands(world);
}

void drain_audio_commands(World& world) {
  auto& commands = world.state.sound.commands;
  for (auto& cmd : commands) {
    // The capture has to take its copy before the next line moves the command away.
    if (world.audio_capture) world.audio_capture->emplace_back(world.state.frame, cmd);
    if (world.audio_sink) world.audio_sink->command(std::move(cmd));
  }
  // Cleared even without a sink, so commands do not pile up when no audio is attached.
  commands.clear();
}

}  // namespace velk::core
