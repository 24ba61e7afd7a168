#include "velk/testing/game_folder.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "velk/base/panic.hpp"
#include "velk/base/sjis.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/testing/anm_writer.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/config_writer.hpp"
#include "velk/testing/ecl_writer.hpp"
#include "velk/testing/fixture_cache.hpp"
#include "velk/testing/game_folder_cast.hpp"
#include "velk/testing/end_writer.hpp"
#include "velk/testing/game_folder_replay.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/midi_writer.hpp"
#include "velk/testing/msg_writer.hpp"
#include "velk/testing/music_writer.hpp"
#include "velk/testing/pack_writer.hpp"
#include "velk/testing/picture.hpp"
#include "velk/testing/sht_writer.hpp"
#include "velk/testing/std_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::testing {

namespace {

// The first stage's enemies and bosses, with its story: the opening
// conversation before the boss (the stage waits for it), and after the boss
// the closing one, which clears the stage.
Bytes stage1_ecl() {
  EclSpec spec = sample_ecl_spec();
  spec.subs.at(3) = stage1_boss_opening();
  spec.subs.at(4) = stage1_boss_card();
  spec.timelines.at(0) = EclTimelineAssembler()
                             .at(30, 0, 0, {96.0f, 32.0f, 40, 0, 100})
                             .at(50, 0, 0, {288.0f, 32.0f, 40, 0, 100})
                             .at(150, 0, 1, {16.0f, 64.0f, 60, 0, 200})
                             .at(290, 6, 0)
                             .at(290, 7, 0)
                             .at(300, 0, 3, {192.0f, 32.0f, 4000, 0, 10000})
                             .at(310, 10, 0)
                             .at(320, 0, 0, {96.0f, 32.0f, 40, 0, 100})
                             .at(340, 0, 0, {288.0f, 32.0f, 40, 0, 100})
                             .at(420, 6, 1)
                             .at(420, 7, 0)
                             .end()
                             .take();
  return write_ecl(spec);
}

// The first stage's two conversations, in Japanese as the game's own texts
// are, written in Shift-JIS; the folder's translation pack carries their
// English and Russian lines under the same keys.
Bytes stage1_msg() {
  static constexpr SampleMsgLines JAPANESE = {"そこにいるのは誰？", "提灯の番人です。", "どいてください。",
                                             "夜が静かになった。", "先へ進もう。"};
  std::array<std::string, JAPANESE.size()> encoded;
  SampleMsgLines lines;
  for (std::size_t i = 0; i < JAPANESE.size(); ++i) {
    if (!base::sjis_encodable(JAPANESE[i])) base::panic("a conversation line without a Shift-JIS form");
    encoded[i] = base::sjis_encode(JAPANESE[i]);
    lines[i] = encoded[i];
  }
  return sample_msg(lines);
}

std::vector<GameFile> make_game_data_files() {
  std::vector<GameFile> files;
  files.push_back({"velk_0100d.ver", bytes_of(sample_version_list())});
  files.push_back({"sorbgm.fmt", write_bgm_index(folder_bgm_index())});
  files.push_back({"msg1a.dat", stage1_msg()});
  // The first stage's scripts and sprites; later stages grow with the engine.
  files.push_back({"title01.anm", title_menu_anm()});
  files.push_back({"stg1enm.anm", sample_anm()});
  files.push_back({"ecldata1.ecl", stage1_ecl()});
  files.push_back({"stage1.std", sample_std()});
  files.push_back({"bgm/init.mid", sample_midi()});
  for (GameFile& f : demo_replay_files()) files.push_back(std::move(f));
  for (GameFile& f : audio_game_files()) files.push_back(std::move(f));
  add_player_files(files);
  add_session_files(files);
  add_front_end_files(files);
  add_overlay_files(files);
  add_stage_files(files);
  add_cast_files(files);
  add_ending_files(files);
  add_music_room_files(files);
  return files;
}

Bytes pack_game_files(const std::vector<GameFile>& files) {
  ByteWriter w;
  w.u32(static_cast<std::uint32_t>(files.size()));
  for (const GameFile& f : files) w.u32(static_cast<std::uint32_t>(f.name.size())).str(f.name).u64(f.bytes.size()).bytes(f.bytes);
  return w.take();
}

// The files packed by pack_game_files, or nothing when `bytes` is not a whole
// list of them.
std::optional<std::vector<GameFile>> unpack_game_files(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
    if (n > bytes.size() - at) return std::nullopt;
    at += n;
    return bytes.subspan(at - n, n);
  };
  auto number = [&](std::size_t width) -> std::optional<std::uint64_t> {
    auto b = take(width);
    if (!b) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{(*b)[i]} << (8 * i);
    return v;
  };
  auto count = number(4);
  if (!count) return std::nullopt;
  std::vector<GameFile> files;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto name_size = number(4);
    auto name = name_size ? take(static_cast<std::size_t>(*name_size)) : std::nullopt;
    auto size = name ? number(8) : std::nullopt;
    if (!size || *size > bytes.size()) return std::nullopt;
    auto data = take(static_cast<std::size_t>(*size));
    if (!data) return std::nullopt;
    files.push_back({std::string(name->begin(), name->end()), Bytes(data->begin(), data->end())});
  }
  if (at != bytes.size()) return std::nullopt;
  return files;
}

// What the generated files depend on besides this program's code (the
// fixture cache is kept per build of the program): the picture font's file,
// with which the sprites' text is drawn.
Bytes game_files_identity() {
  std::error_code ec;
  const auto font_size = std::filesystem::file_size(PICTURE_FONT, ec);
  const auto font_time = std::filesystem::last_write_time(PICTURE_FONT, ec).time_since_epoch().count();
  return bytes_of(fmt::format("{} {} {}", PICTURE_FONT, font_size, font_time));
}

// Each case runs in a process of its own, so the files are kept in the
// fixture cache between the processes of the program.
std::vector<GameFile> shared_game_data_files() {
  const Bytes packed = fixture_cache_find_or_make(fixture_cache_key("game-files", game_files_identity()),
                                                  [] { return pack_game_files(make_game_data_files()); });
  if (auto files = unpack_game_files(packed)) return std::move(*files);
  return make_game_data_files();
}

Bytes make_game_data_archive() {
  return fixture_cache_find_or_make(fixture_cache_key("game-archive", game_files_identity()), [] {
    std::vector<ArchiveMember> members;
    for (const GameFile& f : game_data_files()) members.push_back({f.name, f.bytes});
    return write_archive(members);
  });
}

// Scripts and texts share one zstd frame; the shot types sit in a stored
// one, so that the folder's pack holds both kinds.
Bytes make_game_data_pack() {
  return fixture_cache_find_or_make(fixture_cache_key("game-pack", game_files_identity()), [] {
    auto is_shot = [](const GameFile& f) { return f.name.ends_with(".sht"); };
    PackWriter w;
    w.frame(formats::FrameCodec::Zstd);
    for (const GameFile& f : game_data_files()) {
      if (!is_shot(f)) w.add(f.name, f.bytes);
    }
    w.frame(formats::FrameCodec::Stored);
    for (const GameFile& f : game_data_files()) {
      if (is_shot(f)) w.add(f.name, f.bytes);
    }
    return w.finish();
  });
}

const Bytes& shared_game_data_pack() {
  static const Bytes pack = make_game_data_pack();
  return pack;
}

}  // namespace

// The files are the same on every call: they are written once per process
// (or read from the fixture cache).
const std::vector<GameFile>& game_data_files() {
  static const std::vector<GameFile> files = shared_game_data_files();
  return files;
}

std::vector<GameFile> fresh_game_data_files() { return make_game_data_files(); }

std::shared_ptr<const Bytes> shared_game_data_archive() {
  static const auto archive = std::make_shared<const Bytes>(make_game_data_archive());
  return archive;
}

Bytes game_data_archive() { return *shared_game_data_archive(); }

Bytes game_data_pack() { return shared_game_data_pack(); }

std::vector<std::string> write_game_folder(const std::filesystem::path& dir, const GameFolderOptions& options) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> names;
  const std::string data_name(options.pack ? formats::PACK_FILE_NAME : formats::ARCHIVE_FILE_NAME);
  // A pack left from an earlier run would be preferred to a new archive.
  std::filesystem::remove(dir / (options.pack ? formats::ARCHIVE_FILE_NAME : formats::PACK_FILE_NAME));
  write_file(dir / data_name, options.pack ? shared_game_data_pack() : *shared_game_data_archive());
  names.push_back(data_name);
  // The configuration the game starts from when the save folder has none. It
  // draws every frame: with the game's frame skip a skipped frame shows only
  // the stage's clear colour, and a shot or a screenshot taken then is blank.
  // Its sound effects play, at the game's default level.
  formats::GameConfig config = recording_config();
  config.frame_skip = 0;
  config.sound_effects = 1;
  config.se_volume = 64;
  write_file(dir / "velk.cfg", write_config(config));
  names.push_back("velk.cfg");
  for (std::string& n : write_audio_folder_files(dir, options.pack)) names.push_back(std::move(n));
  return names;
}

}  // namespace velk::testing
