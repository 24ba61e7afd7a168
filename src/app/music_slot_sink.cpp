/*
 * Watches audio commands on their way to the wrapped sink and reports the stem of each started
 * track to a slot shared with the App. Loads into a MIDI slot are only remembered, because the
 * later play command is matched to its name by the slot number. The options at the end are built
 * from the settings alone.
 */
#include "music_slot_sink.hpp"

#include <algorithm>

#include "settings/settings.hpp"

namespace velk {

void NowPlayingSlot::report(std::string stem) {
  std::lock_guard lock(mutex_);
  stem_ = std::move(stem);
}

std::optional<std::string> NowPlayingSlot::take() {
  std::lock_guard lock(mutex_);
  std::optional<std::string> out = std::move(stem_);
  // A moved-from optional still counts as filled, so without this the next call would answer
  // again.
  stem_.reset();
  return out;
}

std::string music_stem(std::string_view name) {
  // The folder is cut first, so that a dot in its name does no harm: "a.b/song" gives "song".
  if (const auto sep = name.find_last_of("/\\"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

MusicSlotSink::MusicSlotSink(std::unique_ptr<output::AudioSink> inner) : inner_(std::move(inner)) {}

void MusicSlotSink::command(output::AudioCommand cmd) {
  if (const auto* bgm = std::get_if<output::BgmCommand>(&cmd)) {
    if (const auto* play = std::get_if<output::PlayBgm>(bgm)) slot_->report(music_stem(play->name));
  } else if (const auto* midi = std::get_if<output::MidiCommand>(&cmd)) {
    if (const auto* load = std::get_if<output::MidiLoadSlot>(midi)) {
      if (load->slot < MUSIC_SLOTS) slots_[static_cast<std::size_t>(load->slot)] = load->name;
    } else if (const auto* play = std::get_if<output::MidiPlaySlot>(midi)) {
      if (play->slot < MUSIC_SLOTS) {
        // A slot with no remembered name reports nothing.
        if (const auto& name = slots_[static_cast<std::size_t>(play->slot)]) slot_->report(music_stem(*name));
      }
    } else if (const auto* file = std::get_if<output::MidiPlayFile>(midi)) {
      slot_->report(music_stem(file->name));
    }
  }
  // Last, because the branches above read names inside the command.
  inner_->command(std::move(cmd));
}

audio::AudioOptions audio_options_from_settings(const Settings& settings) {
  audio::AudioOptions o;
  o.soundfont_dirs = settings.paths.soundfont_dirs;
  if (settings.soundfont && !settings.soundfont->empty()) o.soundfont = std::filesystem::path(*settings.soundfont);
  if (settings.audio_buffer && *settings.audio_buffer != 0)
    o.buffer_frames = std::min(*settings.audio_buffer, audio::kMaxBufferFrames);
  o.master = settings.volume_master;
  o.music = settings.volume_bgm;
  o.effects = settings.volume_se;
  return o;
}

}  // namespace velk
