// The game-core steps of starting a game session: the settings become the
// core's options, the draw log is opened, the game content is loaded step by
// step into a World, the music titles are read and the cheats warning turns
// saving off. Polled from the event loop; the host assembly (renderer, audio
// engine, host services) is handed in by its creator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/world/options.hpp"
#include "velk/core/world/world.hpp"

namespace velk {

// The settings the core reads, copied as the settings hold them.
core::CoreOptions core_options_from_settings(const Settings& settings);

// A music file's stem and its title.
struct MusicTitle {
  std::string stem;
  std::string title;
  bool operator==(const MusicTitle&) const = default;
};

// The translated title of music comment i, when a pack has one.
using MusicCommentLookup = std::function<std::optional<std::string>(std::size_t)>;
// One title per entry of "musiccmt.txt": the file name's stem and the title,
// the pack's translation for entries 0 to 255 when it has one.
std::vector<MusicTitle> load_music_titles(std::span<const std::uint8_t> musiccmt, const MusicCommentLookup& lookup);

// What the session's creator hands in.
struct SessionParts {
  std::unique_ptr<output::FrameSink> frame_sink;
  std::unique_ptr<output::AudioSink> audio_sink;
  std::unique_ptr<core::GameHost> host;
  std::shared_ptr<const formats::MountedPack> overrides;
  std::shared_ptr<formats::GameStorage> storage;
  bool now_playing_slot = false;  // read the music titles
  MusicCommentLookup music_lookup;
};

struct StartedSession {
  std::unique_ptr<core::World> world;
  std::vector<MusicTitle> music_titles;
};

class SessionStart {
 public:
  SessionStart(Settings settings, SessionParts parts);

  // Nothing while the start goes on (poll again), then the session or the
  // failure's text with its whole chain of causes, once.
  std::optional<Expected<StartedSession, std::string>> poll();

 private:
  enum class Step : std::uint8_t { Begin, Yield1, Yield2, Yield3, Loading, Done };
  Settings settings_;
  SessionParts parts_;
  Step step_ = Step::Begin;
  std::optional<core::GameContentLoader> loader_;
};

}  // namespace velk
