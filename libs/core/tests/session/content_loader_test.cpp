/*
 * Loads a synthetic game folder held in memory through the polled content loader and checks the
 * World it builds, the warnings logged and the files written to the host. A fixture holds the
 * inputs: archive members, loose files, saves and options. A test changes these first and then
 * calls run(), which builds storage and host from them and polls until a result comes. The host
 * moves into the loader, so the fixture keeps a raw pointer to it that is good while the returned
 * World lives. Warnings and host calls gather in the fixture for comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "velk/base/log.hpp"
#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/capture_sink.hpp"
#include "velk/testing/config_writer.hpp"
#include "velk/testing/fake_host.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_stages.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/pack_writer.hpp"
#include "velk/testing/scoredat_writer.hpp"

namespace velk::core {
namespace {

using testing::Bytes;

// A host whose writes of the kept copy of a rejected score file are lost.
class LosingHost : public testing::FakeHost {
 public:
  // The drop is silent: nothing is returned, thrown or logged, so the loader can learn of the loss
  // only by looking at the host afterwards. Every other path goes on to FakeHost.
  void write_file(std::string_view path, std::span<const std::uint8_t> bytes) override {
    if (path.starts_with("score.dat.bad-")) return;
    FakeHost::write_file(path, bytes);
  }
};

// run() copies the inputs and leaves them as they were, so one fixture can load again with a
// single thing changed. The warnings, calls and polls are not reset between runs and add up.
struct LoadFixture {
  std::map<std::string, Bytes> data;  // the game data's members
  std::map<std::string, Bytes> folder;  // further files of the game folder
  std::map<std::string, Bytes> saves;
  bool use_saves = true;
  bool losing_host = false;
  CoreOptions options;
  std::vector<std::string> warnings;
  // Not owned. Read it only while the result of run() is in scope; it is null after a failed load.
  testing::FakeHost* host = nullptr;
  std::vector<std::string> calls;  // the host's calls
  int polls = 0;

  // The folder starts with a configuration but no music file, a mix that the first test shows to
  // load without warnings.
  LoadFixture() {
    for (const auto& f : testing::game_data_files()) data[f.name] = f.bytes;
    folder["velk.cfg"] = testing::write_config(testing::sample_config());
  }

  LoadResult run() {
    auto storage = std::make_shared<testing::MemoryStorage>();
    std::vector<testing::ArchiveMember> members;
    for (auto& [n, b] : data) members.push_back({n, b});
    storage->files["velk.dat"] = testing::write_archive(members);
    for (auto& [n, b] : folder) storage->files[n] = b;
    // Makes storage reads pending at first, so that the loader must be polled again for them; the
    // lower limit on polls in the first test counts on this.
    storage->pending_polls = 1;
    std::unique_ptr<testing::FakeHost> h = losing_host ? std::make_unique<LosingHost>() : std::make_unique<testing::FakeHost>();
    h->saves = saves;
    h->log = &calls;
    // Taken before the host is moved into the loader's arguments below, after which h is empty.
    host = h.get();
    base::log::set_record_hook([this](base::log::Level level, std::string_view, std::string_view msg) {
      if (level == base::log::Level::Warn) warnings.emplace_back(msg);
    });
    GameContentLoader loader = load_game_content(ContentLoadArgs{
        .options = options,
        .draw_log = {},
        .frame_sink = std::make_unique<testing::CaptureSink>(),
        .audio_sink = std::make_unique<testing::RecordingAudioSink>(),
        .host = std::move(h),
        .overrides = nullptr,
        .storage = storage,
        .use_saves = use_saves,
    });
    for (;;) {
      ++polls;
      if (polls > 100) ADD_FAILURE() << "the loader never finished";
      // Two layers: an empty optional means the load is still going on, while a filled one holds
      // either the World or the error. Polling must stop at the first filled one, as a further
      // poll panics.
      if (auto r = loader.poll()) {
        // The hook captures this, so it has to go before run() returns; a message logged after the
        // fixture's end would otherwise write into a dead object.
        base::log::set_record_hook({});
        // A failed load leaves no World to own the host, so the pointer would dangle.
        if (!*r) host = nullptr;
        return std::move(*r);
      }
    }
  }
};

TEST(ContentLoader, LoadsTheSyntheticFolderInSteps) {
  LoadFixture f;
  f.options.seed = 0;
  LoadResult r = f.run();
  ASSERT_TRUE(r) << r.error().chain();
  World& w = **r;
  EXPECT_GE(f.polls, 5);  // three yields and the pending reads
  // Goes with saving being on: it is false further down when saves are not used and when a
  // rejected score file could not be kept.
  EXPECT_TRUE(w.state.globals.config_dirty);
  EXPECT_TRUE(w.state.globals.version_marker.has_value());
  EXPECT_EQ(w.state.rng.state, 0);  // a seed of 0 is a seed, not the clock
  EXPECT_EQ(w.state.sound.bgm_index.size(), testing::folder_bgm_index().size());
  EXPECT_TRUE(f.host->saves.count("velk.cfg"));
  EXPECT_TRUE(w.state.supervisor);
  EXPECT_EQ(f.warnings, std::vector<std::string>{});
}

TEST(ContentLoader, FailureRows) {
  struct Case {
    const char* name;
    std::function<void(LoadFixture&)> setup;
    std::string error;
  };
  // Each row breaks one thing in an otherwise loadable fixture and compares the whole error chain.
  // The third row's head ends after 10 bytes; the fourth has a 4 where the heads accepted further
  // down have an 8.
  const std::vector<Case> cases = {
      {"no version marker", [](LoadFixture& f) { f.data.erase("velk_0100d.ver"); },
       "error : データのバージョンが違います: velk_0100d.ver not in archive"},
      {"no music index", [](LoadFixture& f) { f.data.erase("sorbgm.fmt"); }, "sorbgm.fmt not in archive"},
      {"short music head",
       [](LoadFixture& f) { f.folder["sorbgm.dat"] = Bytes{'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8}; },
       "sorbgm.dat: bad header"},
      {"wrong block size",
       [](LoadFixture& f) { f.folder["sorbgm.dat"] = Bytes{'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 4, 0, 0, 9, 9, 9, 9}; },
       "sorbgm.dat: bad header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFixture f;
    c.setup(f);
    LoadResult r = f.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), c.error);
  }
}

TEST(ContentLoader, MusicAndConfigurationWarnings) {
  {
    LoadFixture f;  // a data pack where the music pack should be
    // A pack of the wrong kind is no error while sorbgm.dat can take its place; the load succeeds
    // with one warning.
    f.folder["sorbgm.pak"] = testing::sample_pack();
    f.folder["sorbgm.dat"] = Bytes{'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.warnings, std::vector<std::string>{"sorbgm.pak: sorbgm.pak: not a BGM pack; probing sorbgm.dat"});
  }
  {
    LoadFixture f;  // a real music pack
    formats::BgmPackInfo info;
    // Twelve bytes are given and the language sets the other four to zero, so all 16 copied into
    // info.head are defined.
    const std::uint8_t head[16] = {'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8, 0, 0};
    std::copy(std::begin(head), std::end(head), info.head.begin());
    testing::PackWriter w(formats::PACK_KIND_BGM);
    w.frame(formats::FrameCodec::Stored).add("sorbgm.fmt", std::string(52, '\x01'));
    w.bgm(info);
    f.folder["sorbgm.pak"] = w.finish();
    auto r = f.run();
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(f.warnings, std::vector<std::string>{});
    testing::Bytes huge = f.folder["sorbgm.pak"];
    // Four bytes of 0xFF read as 4294967295 in either byte order, far over the limit of 16777216
    // that the warning names. The run before this one logged nothing, so the list below holds a
    // single entry.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // a manifest length of 4 GiB
    f.folder["sorbgm.pak"] = huge;
    f.folder["sorbgm.dat"] = Bytes{'S', 'R', 'B', 'D', 1, 0, 0, 0, 0, 8, 0, 0, 1, 2, 3, 4};
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.warnings, std::vector<std::string>{
                              "sorbgm.pak: manifest of 4294967295 bytes is larger than 16777216; probing sorbgm.dat"});
    // With the loose file gone the pack's own head is what remains to be checked. The error still
    // names sorbgm.dat, although that file no longer exists.
    f.folder.erase("sorbgm.dat");
    f.folder["sorbgm.pak"] = testing::sample_bgm_pack();  // its head is no music head
    f.warnings.clear();
    auto bad = f.run();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "sorbgm.dat: bad header");
  }
  {
    LoadFixture f;  // neither music file nor configuration
    f.folder.clear();
    auto r = f.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(f.warnings, (std::vector<std::string>{"velk.cfg: コンフィグデータが異常; using defaults",
                                                    "sorbgm.dat missing; music mode 2 (MIDI)"}));
    EXPECT_EQ((**r).state.sound.music_mode, MUSIC_MIDI);
    // The fallback is saved too: byte 31 of the written configuration holds the same mode 2 that
    // the warning names.
    EXPECT_EQ(f.host->saves.at("velk.cfg")[31], 2);
  }
  {
    LoadFixture f;  // no saves: nothing read or written, the defaults warned about
    // The fixture's folder still holds a good velk.cfg, yet the warning about defaults comes, so
    // that file is not used either.
    f.use_saves = false;
    auto r = f.run();
    ASSERT_TRUE(r);
    EXPECT_EQ(f.warnings.front(), "velk.cfg: コンフィグデータが異常; using defaults");
    EXPECT_TRUE(f.host->saves.empty());
    EXPECT_FALSE((**r).state.globals.config_dirty);
  }
}

TEST(ContentLoader, RejectedScoreFileIsKeptOrSavingStaysOff) {
  for (bool losing : {false, true}) {
    SCOPED_TRACE(losing);
    LoadFixture f;
    f.losing_host = losing;
    f.saves["score.dat"] = Bytes{1, 2, 3};
    auto r = f.run();
    ASSERT_TRUE(r);
    const std::string kept = "score.dat.bad-2024-05-06_070809";
    EXPECT_EQ(f.host->saves.count(kept), losing ? 0u : 1u);
    // If the copy is lost, saving has to stay off, since a later write of score.dat would destroy
    // the one remaining copy of the rejected bytes.
    EXPECT_EQ((**r).state.globals.config_dirty, !losing);
    const std::string lost = "score.dat could not be kept as " + kept + "; saving is off for this session";
    EXPECT_EQ(std::count(f.warnings.begin(), f.warnings.end(), lost), losing ? 1 : 0);
  }
  LoadFixture game_folder;  // a broken file of the game folder is not copied
  // This file lies in the storage and not among the host's saves, the place where the kept copies
  // would appear.
  game_folder.folder["score.dat"] = Bytes{1, 2, 3};
  auto kept = game_folder.run();
  ASSERT_TRUE(kept);
  for (auto& [name, bytes] : game_folder.host->saves) EXPECT_FALSE(name.starts_with("score.dat.bad-"));
}

TEST(ContentLoader, RejectionsInOneSecondKeepEveryCopy) {
  // The host's clock is fixed: every rejection falls in the same second.
  std::map<std::string, Bytes> saves;
  const std::vector<Bytes> rejected = {{1, 2, 3}, {4, 5, 6}, {7, 8}};
  for (const Bytes& bytes : rejected) {
    LoadFixture f;
    f.saves = saves;
    f.saves["score.dat"] = bytes;
    auto r = f.run();  // the World holds the host
    ASSERT_TRUE(r);
    // Carries the copies made so far into the next round, before the World and its host die at the
    // end of this one. The second load then finds the plain name taken and uses "-2", the third
    // uses "-3"; there is no "-1".
    saves = f.host->saves;
  }
  const std::string kept = "score.dat.bad-2024-05-06_070809";
  EXPECT_EQ(saves.at(kept), rejected[0]);
  EXPECT_EQ(saves.at(kept + "-2"), rejected[1]);
  EXPECT_EQ(saves.at(kept + "-3"), rejected[2]);
}

TEST(ContentLoader, SavesGoBackOnlyWhenTheirBytesChange) {
  LoadFixture first;
  first.folder.erase("velk.cfg");
  auto r1 = first.run();  // each World holds its host
  ASSERT_TRUE(r1);
  ASSERT_EQ(first.host->saves.count("velk.cfg"), 1u);  // the defaults go to the save folder
  // Read back, the record gains its loaded flag and goes back once more ...
  LoadFixture second;
  second.saves = first.host->saves;
  auto r2 = second.run();
  ASSERT_TRUE(r2);
  // ... and from then on a load writes nothing.
  LoadFixture again;
  again.saves = second.host->saves;
  // A readable score file, so no rejected copy is written and the count of writes can be zero.
  again.saves["score.dat"] = testing::sample_score_dat();
  auto r = again.run();
  ASSERT_TRUE(r);
  EXPECT_EQ(again.host->saves.at("velk.cfg"), second.host->saves.at("velk.cfg"));
  EXPECT_EQ(std::count_if(again.calls.begin(), again.calls.end(),
                          [](const std::string& c) { return c.starts_with("write "); }),
            0);
  // The same record is not written again, a changed one is.
  World& w = **r;
  (void)write_score_dat(w.state, w.state.rng, 1, *w.host);
  const auto writes = [&] { return std::count(again.calls.begin(), again.calls.end(), std::string("write score.dat")); };
  // Taken as a baseline because the first call may or may not write, depending on whether the
  // World's record encodes to the bytes that were loaded.
  const auto after_first = writes();
  (void)write_score_dat(w.state, w.state.rng, 1, *w.host);
  EXPECT_EQ(writes(), after_first);
  // Flipping the lowest bit changes the record whatever value was loaded, so exactly one more
  // write is due.
  w.state.globals.no_continue_clears[0][0] ^= 1;
  (void)write_score_dat(w.state, w.state.rng, 1, *w.host);
  EXPECT_EQ(writes(), after_first + 1);
}

TEST(ContentLoader, ClearMaskSettingOverwritesOneShotType) {
  LoadFixture f;
  // The first number picks the row, here 13 for row 1, which agrees with 13 % 12. The second goes
  // into all_clears and the third into no_continue_clears, the same for all five columns.
  f.options.clrd = std::vector<std::uint16_t>{13, 0x7, 0x3};
  auto r = f.run();
  ASSERT_TRUE(r);
  const auto& g = (**r).state.globals;
  for (std::size_t d = 0; d < 5; ++d) {
    EXPECT_EQ(g.all_clears[1][d], 0x7);
    EXPECT_EQ(g.no_continue_clears[1][d], 0x3);
  }
}

// The body runs in a child process. The loop ends on any result, World or error, so the poll after
// it is the one that must panic.
TEST(ContentLoaderDeath, PollAfterReadyPanics) {
  EXPECT_DEATH(
      {
        LoadFixture f;
        auto storage = std::make_shared<testing::MemoryStorage>();
        GameContentLoader loader = load_game_content(ContentLoadArgs{
            .options = {},
            .draw_log = {},
            .frame_sink = std::make_unique<testing::CaptureSink>(),
            .audio_sink = std::make_unique<testing::RecordingAudioSink>(),
            .host = std::make_unique<testing::FakeHost>(),
            .overrides = nullptr,
            .storage = storage,
            .use_saves = false,
        });
        while (!loader.poll()) {
        }
        (void)loader.poll();
      },
      "content loader polled after it finished");
}

}  // namespace
}  // namespace velk::core
