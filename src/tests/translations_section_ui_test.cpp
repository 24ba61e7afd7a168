// The Translations section in real launcher frames: idle, loading the list,
// a job running and a job finished, read from the shared record.
#include <gtest/gtest.h>

#include "launcher/frame.hpp"
#include "tests/ui_harness.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace velk {
namespace {

const FrameGeometry TALL{1600, 12000, {}, 1};

TEST(TranslationsSectionUi, IdleLoadingRunningFinished) {
  testing::TempDir tmp("velk-section-ui");
  testing::write_game_folder(tmp / "game");
  testing::PackManifest m;
  m.id = "lang_en";
  m.language = "en";
  m.title = "English";
  // A value with two decimals makes the rounding visible: 87.46 must be painted as 87.5.
  m.coverage = 87.46;
  testing::write_pack_folder(tmp / "config" / "packs" / "lang_en", testing::pack_tree(m));
  Settings s = Settings::built_in();
  s.paths.config_dir = tmp / "config";
  // With a game folder set, the hint to select one must stay hidden, which the last check on this
  // frame confirms.
  s.set_by_key(SettingSource::CommandLine, "game_dir", (tmp / "game").string());
  testing::UiHarness h(Launcher(s), TALL);
  ASSERT_TRUE(h.launcher().translations);
  h.frame();

  EXPECT_TRUE(h.painted("Translations"));
  EXPECT_TRUE(h.painted("Installed:"));
  EXPECT_TRUE(h.painted("English  (87.5% translated)"));
  EXPECT_TRUE(h.painted("Show the languages"));
  EXPECT_TRUE(h.painted("Update")) << "before the list is loaded a managed pack offers Update";
  EXPECT_TRUE(h.painted("Remove"));
  EXPECT_FALSE(h.painted("select the game folder first: the import reads velk.dat or velk.pak"));

  TranslationsShared& shared = *h.launcher().translations->shared();
  // The guard is released when the lambda returns, so the lock is free again before the next frame
  // reads the record.
  auto set = [&](auto&& change) {
    std::lock_guard g(shared.lock);
    change(shared.state);
  };
  set([](TranslationsState& st) { st.busy = ""; });
  // An engaged but empty `busy` stands for the list being loaded; a language code in the same
  // field, as in the next step, stands for that language's job.
  h.frame();
  EXPECT_TRUE(h.painted("Loading the language list…"));
  EXPECT_FALSE(h.painted("Show the languages"));
  // A repaint must be scheduled while work is running, because the worker's progress arrives
  // without any user input to trigger a frame.
  ASSERT_TRUE(h.launcher().frame.repaint_after);
  EXPECT_LE(*h.launcher().frame.repaint_after, 0.15f);

  set([](TranslationsState& st) {
    st.busy = "en";
    st.done = 1;
    st.total = 4;
    st.status = "downloading patch files";
  });
  h.frame();
  EXPECT_TRUE(h.painted("en: 1 / 4 files"));
  EXPECT_TRUE(h.painted("downloading patch files"));

  set([](TranslationsState& st) {
    st.busy.reset();
    st.result = JobInstalled{"en", 100};
    st.languages = std::vector<LanguageEntry>{{"lang_en", "English", {}, "d", 47, 47, 0}};
  });
  h.frame();
  EXPECT_TRUE(h.painted("en installed: 100.0% translated"));
  EXPECT_TRUE(h.painted("about 100% of the texts"));
  // `done` and `total` still hold 1 and 4 here, so the progress line has to disappear because
  // `busy` was reset.
  EXPECT_FALSE(h.painted("en: 1 / 4 files"));
}

}  // namespace
}  // namespace velk
