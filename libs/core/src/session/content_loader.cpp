// The content loader, one step per poll wherever the game's start would
// otherwise hold up the event loop: opening the data, the sound set-up, the
// music data probe, the configuration and the score file.
#include "velk/core/session/content_loader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/pack.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/formats/verify.hpp"

namespace velk::core {
namespace {

// Builds a playable World from storage as a state machine. step_ says where the work stands, read_
// holds the read being waited for, and an empty result from poll means that it must be called
// again. The content source comes first, then sound, the music head and the configuration; these
// are gathered in members and moved into the World, after which the score is applied and the
// Supervisor started. One poll may run through several states when nothing has to be waited for.
// Both success and failure end in Finished, and polling after that panics.
constexpr const char* LOG_CONTENT = "velk_core::content";
constexpr const char* LOG_CONFIG = "velk_core::config";
constexpr const char* LOG_GAME = "velk_core::game";
constexpr std::string_view MUSIC_PACK = "sorbgm.pak";
constexpr std::string_view MUSIC_DATA = "sorbgm.dat";
constexpr std::string_view MUSIC_INDEX = "sorbgm.fmt";

// Reads four bytes with the lowest first, so 00 08 00 00 gives 2048. Each byte is widened to
// unsigned before its shift, which keeps a high byte of 0x80 or more out of signed overflow. There
// is no bounds check: the caller must know that at + 3 is inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint64_t le64(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

// Folds only A to Z, whatever the locale, so "SORBGM.PAK" matches "sorbgm.pak" while bytes outside
// ASCII must be identical.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

// The music head: "SRBD", version 1, 2048-byte blocks.
bool music_head_ok(const std::vector<std::uint8_t>& h) {
  // The length test must stay first: it stops the chain before a short or empty head is indexed,
  // and the last field read ends at byte 11.
  return h.size() >= 12 && h[0] == 'S' && h[1] == 'R' && h[2] == 'B' && h[3] == 'D' && le32(h, 4) == 1 &&
         le32(h, 8) == 2048;
}

}  // namespace

// Names the copy of a rejected score file after the local time, with a number from 2 upwards if
// that name is in use. With the base name and its "-2" form both taken, the result ends in "-3".
// The caller must pass the names already in the folder, as nothing is looked up here.
std::string rejected_score_name(const LocalTime& t, const std::vector<std::string>& taken) {
  const std::string base =
      fmt::format("score.dat.bad-{}-{:02}-{:02}_{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const auto free = [&](const std::string& name) { return std::find(taken.begin(), taken.end(), name) == taken.end(); };
  if (free(base)) return base;
  // Among taken.size() + 1 numbers one is always free.
  for (std::size_t n = 2;; ++n) {
    std::string name = fmt::format("{}-{}", base, n);
    if (free(name)) return name;
  }
}

GameContentLoader::GameContentLoader(ContentLoadArgs args) : args_(std::move(args)) {}
GameContentLoader::~GameContentLoader() = default;
GameContentLoader::GameContentLoader(GameContentLoader&&) noexcept = default;
GameContentLoader& GameContentLoader::operator=(GameContentLoader&&) noexcept = default;

// Every failing step returns through here. The pending read and a World that may be half started
// are dropped before the error is handed out, and the state becomes Finished so that the load
// cannot be resumed.
std::optional<LoadResult> GameContentLoader::fail_with(Error e) {
  step_ = Step::Finished;
  read_.reset();
  world_.reset();
  return LoadResult(unexpected(std::move(e)));
}

std::optional<LoadResult> GameContentLoader::poll() {
  switch (step_) {
    case Step::Open: return step_open();
    case Step::Verified: return step_version_and_sound();
    // The four music states share one function because it falls from one state into the next
    // within a single call.
    case Step::SoundReady:
    case Step::MusicPackHead:
    case Step::MusicPackManifest:
    case Step::MusicDatHead: return step_music();
    case Step::Config: return step_config();
    case Step::ScoreFile: return step_build_and_score();
    case Step::Finished: break;
  }
  base::panic("content loader polled after it finished");
}

std::optional<LoadResult> GameContentLoader::step_open() {
  // The opener is made on the first poll and kept over later ones, since opening may take several
  // polls.
  if (!open_) open_.emplace(args_.storage);
  auto r = open_->poll();
  if (!r) return std::nullopt;
  if (!*r) return fail_with(r->error());
  formats::ContentSource source = std::move(**r);
  std::vector<std::uint8_t> digest;
  // The digest has to be taken while source still holds the pack, because the next statement moves
  // source away. It stays empty when the content does not come from a pack.
  if (const formats::Pack* pack = source.pack()) digest = formats::verify_game_data(*pack);
  content_.emplace(formats::GameContent{std::move(source), std::move(digest), args_.overrides});
  open_.reset();
  step_ = Step::Verified;
  return std::nullopt;  // yield
}

std::optional<LoadResult> GameContentLoader::step_version_and_sound() {
  const formats::ContentSource& source = content_->source;
  auto marker = source.read(VERSION_MARKER_FILE);
  // The marker is read before anything else is set up, so data without one fails here, with the
  // read error kept as the cause.
  if (!marker) return fail_with(Error(VERSION_MISMATCH_TEXT, Error::from(marker.error())));
  version_marker_ = std::move(*marker);
  auto index = source.read(MUSIC_INDEX);
  if (!index) return fail_with(Error::from(index.error()));
  sound_ = Sound::from_index(*index);
  args_.audio_sink->load_sound_effects(source, nullptr);
  // The sound state waits in this member until the World exists, and the result of the MIDI set-up
  // travels with it.
  sound_.midi_ready = args_.audio_sink->init_midi();
  step_ = Step::SoundReady;
  return std::nullopt;  // yield
}

void GameContentLoader::start_music_dat_read() {
  read_ = args_.storage->read(MUSIC_DATA, formats::ByteRange{0, 16});
  step_ = Step::MusicDatHead;
}

// Finds the head of the music data, first in the pack and then in the plain data file. Any trouble
// with the pack is logged and leads to the data file rather than to an error. The blocks below are
// separate ifs, not a switch, so that a state set by one block is handled by a later one in the
// same poll.
std::optional<LoadResult> GameContentLoader::step_music() {
  if (step_ == Step::SoundReady) {
    bool has_pack = false;
    for (const std::string& name : args_.storage->list()) has_pack = has_pack || ascii_iequal(name, MUSIC_PACK);
    if (has_pack) {
      read_ = args_.storage->read(MUSIC_PACK, formats::ByteRange{0, formats::PACK_HEADER_SIZE});
      step_ = Step::MusicPackHead;
    } else {
      start_music_dat_read();
    }
  }
  auto pack_failed = [this](const std::string& text) {
    base::log::warn(LOG_CONTENT, "{}: {}; probing {}", MUSIC_PACK, text, MUSIC_DATA);
    start_music_dat_read();
  };
  if (step_ == Step::MusicPackHead) {
    auto r = read_->poll();
    if (!r) return std::nullopt;
    // The result is already in r, so the finished read is dropped here; pack_failed or the
    // manifest branch may then store a new one in read_.
    read_.reset();
    if (!*r) {
      pack_failed(r->error().display());
    } else if (r->value().size() < formats::PACK_HEADER_SIZE || r->value()[0] != 'V' || r->value()[1] != 'K' ||
               r->value()[2] != 'P' || r->value()[3] != 'K') {
      pack_failed(formats::PackError::not_pack().display());
    } else if (le32(r->value(), 4) != 1) {
      pack_failed(formats::PackError::unsupported_version(le32(r->value(), 4)).display());
    } else if (le32(r->value(), 12) > formats::port_choices::BGM_PACK_MANIFEST_MAX) {
      // The manifest's length comes from the file: it is read only up to the cap.
      pack_failed(fmt::format("manifest of {} bytes is larger than {}", le32(r->value(), 12), formats::port_choices::BGM_PACK_MANIFEST_MAX));
    } else {
      pack_head_ = std::move(r->value());
      // The header gives the manifest's place: its length at byte 12 and its offset at byte 16.
      // The header bytes are kept because parse_pack_header needs them together with the manifest.
      read_ = args_.storage->read(MUSIC_PACK, formats::ByteRange{le64(pack_head_, 16), le32(pack_head_, 12)});
      step_ = Step::MusicPackManifest;
    }
  }
  if (step_ == Step::MusicPackManifest) {
    auto r = read_->poll();
    if (!r) return std::nullopt;
    read_.reset();
    if (!*r) {
      pack_failed(r->error().display());
    } else {
      auto header = formats::parse_pack_header(pack_head_, r->value());
      if (!header) {
        pack_failed(header.error().display());
      } else if (header->kind != formats::PACK_KIND_BGM || !header->bgm) {
        pack_failed(fmt::format("{}: not a BGM pack", MUSIC_PACK));
      } else {
        music_head_.emplace(header->bgm->head.begin(), header->bgm->head.end());
        step_ = Step::Config;
      }
    }
    pack_head_.clear();
  }
  if (step_ == Step::MusicDatHead) {
    auto r = read_->poll();
    if (!r) return std::nullopt;
    read_.reset();
    // A failed read is no error at this point. music_head_ stays empty, which later selects MIDI
    // if the configuration is not valid either.
    if (*r) music_head_ = std::move(r->value());
    step_ = Step::Config;
  }
  return step_config();
}

// Looks for the configuration in the save folder and then among the game's files. An empty read_
// means that the search has not begun; when a read is pending, a later poll skips straight to
// waiting for it. Without saves neither place is read and the defaults apply.
std::optional<LoadResult> GameContentLoader::step_config() {
  if (!read_) {
    if (!args_.use_saves) return step_build_and_score();
    config_bytes_ = args_.host->read_save_file("velk.cfg");
    // Remembers where the bytes came from, since only bytes from the save folder count as already
    // written there.
    config_in_save_folder_ = config_bytes_.has_value();
    if (config_bytes_) return step_build_and_score();
    read_ = formats::read_game_file(*args_.storage, "velk.cfg");
  }
  auto r = read_->poll();
  if (!r) return std::nullopt;
  read_.reset();
  if (*r) config_bytes_ = std::move(r->value());
  return step_build_and_score();
}

// Everything up to the score read runs once, on the first entry. The step becomes ScoreFile only
// when a read from the game's files is needed, and later polls then go straight to waiting for it.
std::optional<LoadResult> GameContentLoader::step_build_and_score() {
  if (step_ != Step::ScoreFile) {
    // Music head check.
    if (music_head_ && !music_head_ok(*music_head_)) return fail_with(Error(fmt::format("{}: bad header", MUSIC_DATA)));
    // Configuration.
    formats::GameConfig config;
    std::optional<formats::GameConfig> valid;
    if (config_bytes_) valid = formats::GameConfig::validate(*config_bytes_);
    std::optional<std::vector<std::uint8_t>> config_read;
    // The move must follow validation, which still needs the bytes. A configuration from the
    // game's files leaves config_read empty, so its record is written to the save folder below.
    if (config_in_save_folder_) config_read = std::move(config_bytes_);
    if (valid) {
      config = *valid;
      config.loaded_flags |= 1;
    } else {
      base::log::warn(LOG_CONFIG, "velk.cfg: コンフィグデータが異常; using defaults");
      // A missing head changes the music mode only together with an invalid configuration; a valid
      // one keeps its own mode.
      if (!music_head_) {
        config.music_mode = MUSIC_MIDI;
        base::log::warn(LOG_CONFIG, "sorbgm.dat missing; music mode 2 (MIDI)");
      }
    }
    config_bytes_.reset();
    music_head_.reset();
    if (args_.use_saves) {
      // The record goes back only when its bytes differ from the ones read.
      const auto record = config.encode();
      if (!config_read || !std::equal(record.begin(), record.end(), config_read->begin(), config_read->end())) {
        args_.host->write_file("velk.cfg", record);
      }
    }
    // The World.
    WorldParts parts{
        .config = config,
        .sound = std::move(sound_),
        .content = std::move(*content_),
        .options = std::move(args_.options),
        .frame_sink = std::move(args_.frame_sink),
        .audio_sink = std::move(args_.audio_sink),
        .host = std::move(args_.host),
    };
    // From here on the sinks, host and options belong to the World and must be reached through w.
    // The storage and use_saves are still read from args_.
    content_.reset();
    world_ = std::make_unique<World>(std::move(parts));
    World& w = *world_;
    w.state.globals.version_marker = std::move(version_marker_);
    w.state.globals.config_record = config.encode();
    Sound& sound = w.state.sound;
    sound.bgm_volume = config.bgm_volume;
    sound.music_mode = config.music_mode;
    // The volume command is queued after volume and mode are set, because it is worked out from
    // the sound state, and it is drained at once so that it does not wait for a frame.
    sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, output::SetBgmVolume{sound.music_volume(sound.fade_offset)});
    drain_audio_commands(w);
    w.draw_log = std::move(args_.draw_log);
    w.frame_sink->set_dialogue_font(w.options.font);
    if (!w.draw_log.off()) w.frame_sink->enable_capture();
    // The generator was seeded as the last step of building the World.
    if (!args_.use_saves) return step_finish(std::nullopt, false);
    // A score in the save folder wins over one among the game's files, and only that one is copied
    // aside if it is rejected.
    if (auto saved = w.host->read_save_file("score.dat")) return step_finish(std::move(saved), true);
    read_ = formats::read_game_file(*args_.storage, "score.dat");
    step_ = Step::ScoreFile;
  }
  auto r = read_->poll();
  if (!r) return std::nullopt;
  read_.reset();
  std::optional<std::vector<std::uint8_t>> bytes;
  if (*r) bytes = std::move(r->value());
  return step_finish(std::move(bytes), false);
}

std::optional<LoadResult> GameContentLoader::step_finish(std::optional<std::vector<std::uint8_t>> score_bytes,
                                                          bool from_save_folder) {
  World& w = *world_;
  const std::int64_t clock = w.host->game_clock_ms();
  // A negative clock becomes 0, as the plain conversion would turn it into a huge unsigned time.
  const std::uint64_t clock_ms = clock < 0 ? 0 : static_cast<std::uint64_t>(clock);
  if (args_.use_saves) {
    std::optional<std::span<const std::uint8_t>> span;
    // The span only borrows score_bytes, which lives until this function returns.
    if (score_bytes) span = std::span<const std::uint8_t>(*score_bytes);
    const bool accepted = load_score_dat(w, span, clock_ms);
    bool keep_saving = true;
    if (!accepted && from_save_folder) {
      const std::string name = rejected_score_name(w.host->local_time(), w.host->list_dir("score.dat.bad-"));
      base::log::warn(LOG_GAME, "score.dat kept as {}", name);
      w.host->write_file(name, *score_bytes);
      // The rejected file is overwritten by the next save only once its copy
      // reads back as it was; otherwise nothing is saved this session.
      const auto back = w.host->read_save_file(name);
      if (!back || *back != *score_bytes) {
        base::log::warn(LOG_GAME, "score.dat could not be kept as {}; saving is off for this session", name);
        keep_saving = false;
      }
    }
    w.state.globals.config_dirty = keep_saving;
    // The chunks are remembered only for an accepted file from the save folder, as only then do
    // they match what is stored there.
    if (accepted && from_save_folder) w.state.globals.score_saved = formats::score_dat_chunks(w.state.globals.score);
  } else {
    (void)load_score_dat(w, std::nullopt, clock_ms);
  }
  // The clear masks of the clrd setting: shot type, any-continue mask, no-continue mask.
  if (const auto& clrd = w.options.clrd; clrd && clrd->size() >= 2) {
    // The remainder keeps the row among the twelve shot types, so 14 selects row 2. A setting with
    // two values leaves the no-continue mask at 0.
    const std::size_t row = (*clrd)[0] % 12;
    const std::uint16_t any = (*clrd)[1];
    const std::uint16_t no_continue = clrd->size() >= 3 ? (*clrd)[2] : 0;
    w.state.globals.all_clears[row].fill(any);
    w.state.globals.no_continue_clears[row].fill(no_continue);
  }
  // The Supervisor starts last, when score and clear masks are in place. If it fails, fail_with
  // discards the finished World.
  if (auto started = Supervisor::start(w); !started) return fail_with(started.error());
  step_ = Step::Finished;
  return LoadResult(std::move(world_));
}

}  // namespace velk::core
