/*
 * Gathers sound requests and hands them on later: effect requests merge by id in a queue that
 * flush_sound_effects empties, logging it first if asked, while music commands wait in Sound until
 * drain_audio_commands passes them to the sink.
 */
#include "velk/core/sound.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/core/world.hpp"

namespace velk::core {

void Sound::stop_bgm() {
  // MIDI mode returns before the fade is touched; only the other path resets it.
  if (mode == MUSIC_MIDI) {
    commands.emplace_back(std::in_place_type<out::MidiCommand>, std::in_place_type<out::MidiStop>);
    return;
  }
  fade = BgmFade{};
  commands.emplace_back(std::in_place_type<out::BgmCommand>, std::in_place_type<out::StopBgm>);
}

void Sound::midi_reset() {
  if (mode == MUSIC_MIDI && midi_available) commands.emplace_back(std::in_place_type<out::MidiCommand>, std::in_place_type<out::MidiReset>);
}

void play_se(std::vector<SeEntry>& queue, std::uint8_t id, std::int32_t arg) {
  auto it = std::find_if(queue.begin(), queue.end(), [&](const SeEntry& e) { return e.id == id; });
  if (it == queue.end()) {
    // A full queue drops new ids, but an id already queued still takes args up to SE_MAX_ARGS.
    if (queue.size() >= SE_MAX_IDS) return;
    queue.push_back(SeEntry{id, {}});
    it = queue.end() - 1;
  }
  if (it->args.size() < SE_MAX_ARGS) it->args.push_back(arg);
}

namespace {

std::int32_t mean_toward_zero(const std::vector<std::int32_t>& args) {
  if (args.empty()) return 0;
  std::int64_t sum = 0;
  for (std::int32_t a : args) sum += a;
  // The cast keeps the division signed, so a negative sum stays negative; it truncates, so args -3
  // and 0 give -1.
  return static_cast<std::int32_t>(sum / static_cast<std::int64_t>(args.size()));
}

}  // namespace

void flush_sound_effects(World& world) {
  auto& queue = world.state.se_queue;
  if (world.log_sounds && !queue.empty() && base::log::enabled(base::log::Level::Info, "velk_core::game")) {
    std::string list = "[";
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (i != 0) list += ", ";
      list += fmt::format("({}, {})", queue[i].id, mean_toward_zero(queue[i].args));
    }
    list += "]";
    base::log::info("velk_core::game", "frame {} se {}", world.state.frame, list);
  }
  // The per-effect volume and pan that turn a request into a PlaySe command
  // belong to the sound-effect table of the game session.
  queue.clear();
}

void drain_audio_commands(World& world) {
  auto& commands = world.state.sound.commands;
  for (auto& cmd : commands) {
    // The capture copies the command first, since the sink is handed it as an rvalue.
    if (world.audio_capture) world.audio_capture->emplace_back(world.state.frame, cmd);
    if (world.audio_sink) world.audio_sink->command(std::move(cmd));
  }
  commands.clear();
}

}  // namespace velk::core
