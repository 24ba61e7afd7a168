// The Translations section in real launcher frames, with a scripted pack
// source behind the jobs: what each state shows, which buttons take a press,
// and that a press starts the job it names.
#include <gtest/gtest.h>

#include "launcher/frame.hpp"
#include "launcher/strip_widgets.hpp"
#include "translations/scripted_pack_source.hpp"
#include "ui_harness.hpp"
#include "velk/base/log.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace velk::translations_section_ui_tests {
namespace {

namespace fs = std::filesystem;

const FrameGeometry TALL{1600, 12000, {}, 1};

class TranslationsSectionUi : public ::testing::Test {
 protected:
  void SetUp() override {
    base::log::set_filter("off");
    testing::write_game_folder(tmp / "game");
    testing::PackManifest m;
    m.id = "lang_en";
    m.language = "en";
    m.title = "English";
    m.revision = "d-en";
    m.coverage = 87.46;
    testing::write_pack_folder(config / "packs" / "lang_en", testing::pack_tree(m));
    script->index = nlohmann::json{{"patches", {{"lang_en", "English"}, {"lang_de", "Deutsch"}}}};
    LanguageSummary en;
    en.text_files = {"velk/a.jdiff"};
    en.files_digest = "d-en";
    script->summaries["lang_en"] = en;
    LanguageSummary de = en;
    de.files_digest = "d-de";
    script->summaries["lang_de"] = de;
  }
  void TearDown() override { base::log::set_filter("info"); }

  testing::UiHarness& harness(bool with_game = true) {
    Settings s = Settings::built_in();
    s.paths.config_dir = config;
    if (with_game) s.set_by_key(SettingSource::CommandLine, "game_dir", (tmp / "game").string());
    Launcher l(s);
    l.translations.emplace(config, std::make_shared<testing::ScriptedPackSource>(script));
    h.emplace(std::move(l), TALL);
    h->frame();
    return *h;
  }
  TranslationsContext& context() { return *h->launcher().translations; }
  TranslationsState snapshot() { return pack_list_snapshot(*context().shared()); }
  void set(const std::function<void(TranslationsState&)>& change) {
    std::lock_guard g(context().shared()->lock);
    change(context().shared()->state);
  }
  // The colour of the last painted copy of the text; none when it is not painted.
  std::optional<render::Rgba> colour_of(std::string_view text) const {
    std::optional<render::Rgba> out;
    for (const render::Shape& s : h->ui.last_shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text) out = s.colour;
    return out;
  }
  bool enabled(std::string_view button) const {
    const auto c = colour_of(button);
    EXPECT_TRUE(c) << button << " is not painted";
    return c && *c != STRIP_TEXT_DISABLED;
  }
  // Clicks the painted text, then waits for the job it started and draws the result.
  void press(std::string_view text) {
    const auto at = h->where(text);
    ASSERT_TRUE(at) << text << " is not painted";
    h->click(at->x0 + 2, at->y0 + 2);
    context().join();
    h->frame();
  }

  testing::TempDir tmp{"velk-section-ui"};
  fs::path config = tmp / "config";
  std::shared_ptr<testing::PackSourceScript> script = std::make_shared<testing::PackSourceScript>();
  std::optional<testing::UiHarness> h;
};

TEST_F(TranslationsSectionUi, IdleThenTheListLoadedThenABuildRunningAndFinished) {
  auto& ui = harness();
  // Idle, list not loaded: every managed pack offers Update; nothing asks for repaints.
  EXPECT_TRUE(ui.painted("Translations"));
  EXPECT_TRUE(ui.painted("Installed:"));
  EXPECT_FALSE(ui.painted("no translation installed: the game shows the original Japanese text"));
  EXPECT_TRUE(ui.painted("en"));
  EXPECT_TRUE(ui.painted("English  (87.5% translated)"));
  EXPECT_TRUE(enabled("Update")) << "before the list is loaded a managed pack offers Update";
  EXPECT_TRUE(enabled("Remove"));
  EXPECT_TRUE(enabled("Show the languages"));
  EXPECT_FALSE(ui.painted("select the game folder first: the import reads velk.dat or velk.pak"));
  EXPECT_GT(ui.launcher().frame.repaint_after.value_or(1.0f), 0.15f) << "the section asks for no repaints";

  // The press loads the list: the filter and the grid replace the button.
  press("Show the languages");
  EXPECT_FALSE(ui.painted("Show the languages"));
  EXPECT_TRUE(ui.painted("up to date")) << "the list's digest matches the pack's revision";
  EXPECT_TRUE(ui.painted("Deutsch"));
  EXPECT_TRUE(ui.painted("de"));
  EXPECT_TRUE(enabled("Download"));
  EXPECT_TRUE(enabled("Update")) << "the grid's row of the installed language";

  // A build held at the import: the bar's text, the status, every button disabled.
  script->gate = std::make_shared<testing::JobGate>();
  script->status_lines = {"resolving the stack"};
  script->progress = {2, 5};
  const auto at = ui.where("Download");
  ASSERT_TRUE(at);
  ui.click(at->x0 + 2, at->y0 + 2);
  script->gate->wait_arrived();
  ui.frame();
  EXPECT_TRUE(ui.painted("de: 2 / 5 files"));
  EXPECT_TRUE(ui.painted("resolving the stack"));
  EXPECT_FALSE(enabled("Download"));
  EXPECT_FALSE(enabled("Update"));
  EXPECT_FALSE(enabled("Remove"));
  ASSERT_TRUE(ui.launcher().frame.repaint_after);
  EXPECT_LE(*ui.launcher().frame.repaint_after, 0.15f);
  // A press on a disabled button starts nothing: the build stays the running job.
  const auto remove = ui.where("Remove");
  ASSERT_TRUE(remove);
  ui.click(remove->x0 + 2, remove->y0 + 2);
  EXPECT_EQ(snapshot().busy, "de");
  script->gate->open();
  context().join();
  ui.frame();

  // Finished: the result line, the new pack listed, the buttons back.
  EXPECT_EQ(snapshot().result, JobResult(JobInstalled{"de", 87.5}));
  EXPECT_TRUE(ui.painted("de installed: 87.5% translated"));
  EXPECT_EQ(colour_of("de installed: 87.5% translated"), (render::Rgba{182, 174, 191, 255}));
  EXPECT_FALSE(ui.painted("de: 2 / 5 files"));
  EXPECT_TRUE(fs::is_directory(config / "packs" / "lang_de"));
  EXPECT_EQ(ui.launcher().installed_packs.size(), 2u);
  EXPECT_TRUE(enabled("Remove"));
  EXPECT_GT(ui.launcher().frame.repaint_after.value_or(1.0f), 0.15f) << "the section asks for no repaints";
}

TEST_F(TranslationsSectionUi, FailuresShowTheirMessageAndRemoveRemoves) {
  auto& ui = harness();
  // A failed list: the message in the error colour, and the button offered again.
  script->index.reset();
  press("Show the languages");
  const std::string failed = std::string(SITE_DOMAIN) + ": GET repo.js: connection refused";
  EXPECT_TRUE(ui.painted(failed));
  EXPECT_EQ(colour_of(failed), STRIP_ERROR);
  EXPECT_TRUE(enabled("Show the languages"));

  // A failed update of the installed pack.
  script->import_error = "import: no texts";
  press("Update");
  EXPECT_TRUE(ui.painted("en: import: no texts"));
  EXPECT_EQ(colour_of("en: import: no texts"), STRIP_ERROR);
  EXPECT_TRUE(fs::is_directory(config / "packs" / "lang_en")) << "the old pack stays";

  // Remove takes the pack away and the list follows.
  press("Remove");
  EXPECT_TRUE(ui.painted("en removed"));
  EXPECT_FALSE(fs::exists(config / "packs" / "lang_en"));
  EXPECT_TRUE(ui.launcher().installed_packs.empty());
  EXPECT_TRUE(ui.painted("no translation installed: the game shows the original Japanese text"));
  EXPECT_FALSE(ui.painted("Remove"));
}

TEST_F(TranslationsSectionUi, LoadingAndWithoutAGameFolder) {
  auto& ui = harness(false);
  // Without the game data only Remove stays available.
  EXPECT_TRUE(ui.painted("select the game folder first: the import reads velk.dat or velk.pak"));
  EXPECT_EQ(colour_of("select the game folder first: the import reads velk.dat or velk.pak"), STRIP_WARNING);
  EXPECT_FALSE(enabled("Update"));
  EXPECT_TRUE(enabled("Remove"));
  const auto update = ui.where("Update");
  ASSERT_TRUE(update);
  ui.click(update->x0 + 2, update->y0 + 2);
  EXPECT_FALSE(snapshot().busy);
  EXPECT_FALSE(snapshot().result) << "no job ran";

  // The list loading: the spinner's line replaces the button, every button is disabled.
  set([](TranslationsState& st) { st.busy = ""; });
  ui.frame();
  EXPECT_TRUE(ui.painted("Loading the language list\u2026"));
  EXPECT_FALSE(ui.painted("Show the languages"));
  EXPECT_FALSE(enabled("Remove"));
  ASSERT_TRUE(ui.launcher().frame.repaint_after);
  EXPECT_LE(*ui.launcher().frame.repaint_after, 0.15f);
}

}  // namespace
}  // namespace velk::translations_section_ui_tests
