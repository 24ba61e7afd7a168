// The content loader: turns a game folder into a ready World. It opens and
// checks the game data, reads the music index and probes the music data,
// reads the saved configuration and score file, builds the World around the
// host objects it is handed and starts the Supervisor. It is polled: after
// each slow step it hands control back, so the event loop keeps running.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/session/sound.hpp"
#include "velk/core/world/game_host.hpp"
#include "velk/core/world/options.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/game_storage.hpp"
#include "velk/output/audio_sink.hpp"
#include "velk/output/draw_dump.hpp"
#include "velk/output/frame_sink.hpp"

namespace velk::core {

struct World;

inline constexpr const char* VERSION_MARKER_FILE = "velk_0100d.ver";
inline constexpr const char* VERSION_MISMATCH_TEXT = "error : データのバージョンが違います";

// Everything the loader moves into the World it builds.
struct ContentLoadArgs {
  CoreOptions options;
  output::DrawLogState draw_log;
  std::unique_ptr<output::FrameSink> frame_sink;
  std::unique_ptr<output::AudioSink> audio_sink;
  std::unique_ptr<GameHost> host;
  std::shared_ptr<const formats::MountedPack> overrides;
  std::shared_ptr<formats::GameStorage> storage;
  // Read the player's "velk.cfg" and "score.dat" (save folder first, then the
  // game folder) and write "velk.cfg" back; without it both are defaults.
  bool use_saves = true;
};

using LoadResult = Expected<std::unique_ptr<World>, Error>;

class GameContentLoader {
 public:
  explicit GameContentLoader(ContentLoadArgs args);
  ~GameContentLoader();
  GameContentLoader(GameContentLoader&&) noexcept;
  GameContentLoader& operator=(GameContentLoader&&) noexcept;

  // Nothing while the load goes on (poll again), then the World or the
  // failure, once. Polling after that is a program error.
  std::optional<LoadResult> poll();

 private:
  enum class Step : std::uint8_t {
    Open, Verified, SoundReady, MusicPackHead, MusicPackManifest, MusicDatHead, Config, ScoreFile, Finished
  };

  std::optional<LoadResult> fail_with(Error e);
  std::optional<LoadResult> step_open();
  std::optional<LoadResult> step_version_and_sound();
  std::optional<LoadResult> step_music();
  std::optional<LoadResult> step_config();
  std::optional<LoadResult> step_build_and_score();
  std::optional<LoadResult> step_finish(std::optional<std::vector<std::uint8_t>> score_bytes, bool from_save_folder);
  void start_music_dat_read();

  ContentLoadArgs args_;
  Step step_ = Step::Open;
  std::optional<formats::OpenGameData> open_;
  std::optional<formats::GameContent> content_;
  std::vector<std::uint8_t> version_marker_;
  Sound sound_;
  std::optional<std::vector<std::uint8_t>> music_head_;
  std::vector<std::uint8_t> pack_head_;
  std::optional<std::vector<std::uint8_t>> config_bytes_;
  bool config_in_save_folder_ = false;  // the bytes came from the save folder
  std::unique_ptr<formats::StorageRead> read_;
  std::unique_ptr<World> world_;
};

// Starts a load; nothing runs until the first poll.
inline GameContentLoader load_game_content(ContentLoadArgs args) { return GameContentLoader(std::move(args)); }

// The name a rejected "score.dat" is kept under for a local time: the first
// of "score.dat.bad-DATE_TIME", then "…-2", "…-3" and on, that no name in
// `taken` holds, so that no earlier copy is ever replaced.
std::string rejected_score_name(const LocalTime& t, const std::vector<std::string>& taken = {});

}  // namespace velk::core
