#include <gtest/gtest.h>

#include <filesystem>

#include "app/cli.hpp"
#include "app/session_start.hpp"
#include "velk/base/log.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/music_writer.hpp"

namespace velk::session_start_tests {
namespace {

// A rejected command line marks the test as failed but still returns the defaults, so the caller
// always has settings to go on with.
Settings settings_of(std::vector<std::string> args) {
  auto r = build_command_line(Settings::defaults_with_sources(), args);
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return r ? *r : Settings::defaults_with_sources();
}

// Polls until a result appears; an empty poll means the start is still under way. If the fifth
// call delivers, `i` is 4 and `*polls` becomes 5. The limit of 100 turns a start that never ends
// into an error instead of a hang.
Expected<StartedSession, std::string> run(Settings settings, std::shared_ptr<testing::MemoryStorage> storage, int* polls = nullptr) {
  SessionParts parts;
  parts.frame_sink = std::make_unique<testing::CaptureSink>();
  parts.audio_sink = std::make_unique<testing::RecordingAudioSink>();
  parts.host = std::make_unique<testing::FakeHost>();
  parts.storage = std::move(storage);
  parts.now_playing_slot = true;
  SessionStart start(std::move(settings), std::move(parts));
  for (int i = 0; i < 100; ++i) {
    if (auto r = start.poll()) {
      if (polls) *polls = i + 1;
      return std::move(*r);
    }
  }
  return unexpected(std::string("never finished"));
}

// A game folder in memory whose one file is the archive velk.dat.
std::shared_ptr<testing::MemoryStorage> synthetic_folder() {
  auto s = std::make_shared<testing::MemoryStorage>();
  s->files["velk.dat"] = testing::game_data_archive();
  return s;
}

TEST(SessionStart, YieldsThenHandsOverTheWorldWithItsOptionsAndTitles) {
  int polls = 0;
  auto r = run(settings_of({"--stage", "2", "--seed", "7", "--rank", "hard"}), synthetic_folder(), &polls);
  ASSERT_TRUE(r) << r.error();
  EXPECT_GE(polls, 4);  // three yields before the load
  const core::World& w = *r->world;
  // The stage counts from 1 on the command line and from 0 in the world, so 2 becomes 1.
  EXPECT_EQ(w.options.stage, 1u);
  EXPECT_EQ(w.options.seed, 7);
  EXPECT_EQ(w.options.rank, 2u);
  EXPECT_TRUE(w.state.globals.config_dirty);
  EXPECT_EQ(r->music_titles.size(), testing::folder_tracks().size());  // a title for every track
}

TEST(SessionStart, CheatsTurnSavingOffAndAFailureIsItsText) {
  std::vector<std::string> warnings;
  // The hook holds a reference to the local `warnings`, so it must be cleared before that list
  // goes away; it is taken off right after the run.
  base::log::set_record_hook([&](base::log::Level l, std::string_view, std::string_view m) {
    if (l == base::log::Level::Warn) warnings.emplace_back(m);
  });
  auto r = run(settings_of({"--invuln", "--unlock"}), synthetic_folder());
  base::log::set_record_hook({});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->world->state.globals.config_dirty);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "cheats on (invuln, unlock): score.dat and replays are not saved"), 1);

  // Storage without any files: the start must end with an error that has words in it.
  auto failed = run(settings_of({}), std::make_shared<testing::MemoryStorage>());
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

TEST(MusicTitles, StemsAndTitlesWithTranslations) {
  std::vector<formats::MusicComment> entries(2);
  const std::string a = "bgm/velk_01.mid", b = "velk_02";
  entries[0].key.assign(a.begin(), a.end());
  entries[0].title = {' ', 'O', 'n', 'e', ' '};
  entries[1].key.assign(b.begin(), b.end());
  entries[1].title = {'T', 'w', 'o'};
  const testing::Bytes bytes = testing::write_musiccmt(entries);
  // A translation replaces the file's own title and is trimmed like it; nullopt keeps the file's
  // title. Entry 1 therefore reads "Deux", not "Two".
  auto titles = load_music_titles(bytes, [](std::size_t i) -> std::optional<std::string> {
    if (i == 1) return std::string("  Deux ");
    return std::nullopt;
  });
  ASSERT_EQ(titles.size(), 2u);
  // The stem is the key without its folder and extension: "bgm/velk_01.mid" gives "velk_01", while
  // a bare "velk_02" stays as it is.
  EXPECT_EQ(titles[0].stem, "velk_01");
  EXPECT_EQ(titles[0].title, "One");
  EXPECT_EQ(titles[1].stem, "velk_02");
  EXPECT_EQ(titles[1].title, "Deux");
}

}  // namespace
}  // namespace velk::session_start_tests
