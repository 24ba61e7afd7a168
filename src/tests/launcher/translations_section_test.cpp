// The Translations section's rules: up to date, the filter's selection and
// order, the per-cent texts, the bar and which of two presses wins.
#include <gtest/gtest.h>

#include "launcher/translations_section.hpp"
#include "velk/testing/bytes.hpp"

namespace velk {
namespace {

// The defaults, digest d1 and no bases, describe an entry that matches the pack in the UpToDate
// test once the id is lang_en.
LanguageEntry entry(std::string id, std::string title = "", std::vector<std::string> bases = {},
                    std::string digest = "d1", std::uint64_t own = 0) {
  LanguageEntry e;
  e.patch_id = std::move(id);
  e.display_title = std::move(title);
  e.builds_on = std::move(bases);
  e.files_digest = std::move(digest);
  e.own_texts = own;
  return e;
}

TEST(TranslationsSection, UpToDate) {
  // Revision d1 is compared with the files digest of the listed entry; managed is set anew for
  // each case.
  SectionPack pack{"en", "English", "d1", std::nullopt, "/c/packs/lang_en", true};
  const std::vector<LanguageEntry> exact = {entry("lang_en", "", {}, "d1"), entry("lang_en", "", {}, "other")};
  const struct {
    std::optional<std::vector<LanguageEntry>> list;
    bool managed;
    bool up_to_date;
  } cases[] = {
      {std::nullopt, true, false},                                          // the list is not loaded
      {exact, true, true},                                                  // the first entry counts
      {exact, false, false},                                                // not managed here
      {std::vector{entry("lang_en", "", {}, "d2")}, true, false},           // another revision
      {std::vector{entry("lang_en", "", {"lang_ja"}, "d1")}, true, false},  // builds on another
      {std::vector{entry("lang_ru", "", {}, "d1")}, true, false},           // not offered
  };
  for (const auto& c : cases) {
    pack.managed = c.managed;
    EXPECT_EQ(pack_up_to_date(pack, c.list), c.up_to_date);
  }
}

// The filter is looked for in the patch id and the title, ignoring case; rank then orders the
// matches, and equal ranks keep the list's order. For "ru", lang_ru is the code itself (0),
// lang_ru-x starts with it (1), and "Truly" and "English (RU team)" only contain it (2), which
// gives 3, 1, 2, 4.
TEST(TranslationsSection, TheFilterSelectsAndRanks) {
  const std::vector<LanguageEntry> list = {entry("lang_de", "Deutsch"), entry("lang_ru-x", "variant"),
                                           entry("lang_xx", "Truly"), entry("lang_ru", "Русский"),
                                           entry("lang_en", "English (RU team)")};
  const struct {
    const char* filter;
    std::vector<std::size_t> listed;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"ru", {3, 1, 2, 4}},
      {"RU", {3, 1, 2, 4}},
      {"lang", {0, 1, 2, 3, 4}},
      {"_", {0, 1, 2, 3, 4}},
      {"РУС", {3}},
      {"zz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed_languages(list, lower_filter(c.filter)), c.listed) << c.filter;
  }
  // Ranks take the code without "lang_". Rank 2 does not prove a match, as "xx" shows. An empty
  // filter starts every code, so all entries rank 1 and the list keeps its order.
  EXPECT_EQ(filter_rank("ru", "ru"), 0);
  EXPECT_EQ(filter_rank("ru-x", "ru"), 1);
  EXPECT_EQ(filter_rank("xx", "ru"), 2);
  EXPECT_EQ(filter_rank("de", ""), 1);
}

TEST(TranslationsSection, Texts) {
  const auto en = UiLanguage::English;
  // 47 own texts count as the whole, so 1 / 47 = 2.1% is shown as 2%.
  const struct {
    std::uint64_t own;
    const char* text;
  } estimates[] = {{47, "about 100% of the texts"}, {0, "about 0% of the texts"}, {1, "about 2% of the texts"}};
  for (const auto& e : estimates) EXPECT_EQ(estimate_text(en, entry("lang_x", "", {}, "", e.own)), e.text);
  EXPECT_EQ(estimate_text(en, entry("lang_x", "", {"lang_de", "lang_en-gb"}, "", 1)),
            "about 2% of the texts; builds on de, en-gb");

  // Coverage is rounded to one decimal; without a value the whole bracket is left out.
  EXPECT_EQ(installed_title_text(en, SectionPack{"en", "English", "", 87.46, "", true}), "English  (87.5% translated)");
  EXPECT_EQ(installed_title_text(en, SectionPack{"en", "English", "", std::nullopt, "", true}), "English");
  EXPECT_EQ(result_text(en, JobInstalled{"en", 100}), "en installed: 100.0% translated");
  EXPECT_EQ(result_text(en, JobRemoved{"en"}), "en removed");
  EXPECT_EQ(result_text(en, JobFailed{"patch server", "GET x: 404"}), "patch server: GET x: 404");

  TranslationsState s;
  s.busy = "en";
  EXPECT_EQ(progress_text(en, s), "en: 0 / 0 files");
  s.done = 3;
  s.total = 5;
  EXPECT_EQ(progress_text(en, s), "en: 3 / 5 files");
  // Once everything is fetched the counts give way to this text, although done is still 3 of 5.
  s.all_fetched = true;
  EXPECT_EQ(progress_text(en, s), "en: building the pack…");

  // A total of 0 gives an empty bar instead of a division by zero, and 9 of 4 is capped at full.
  EXPECT_EQ(bar_fraction(0, 0), 0.0f);
  EXPECT_EQ(bar_fraction(1, 4), 0.25f);
  EXPECT_EQ(bar_fraction(9, 4), 1.0f);
}

TEST(TranslationsSection, TheInstalledGridsPressWins) {
  // The flag is true for a download and false for a removal.
  const TranslationRequest remove{false, "en"}, download{true, "de"};
  EXPECT_EQ(arbitrate_requests(remove, download), remove);
  EXPECT_EQ(arbitrate_requests(std::nullopt, download), download);
  EXPECT_EQ(arbitrate_requests(std::nullopt, std::nullopt), std::nullopt);

  // A build without the game folder is dropped; a removal needs none.
  testing::TempDir tmp("velk-section");
  // A null pack source is enough here: the download is dropped before a job starts, and the
  // removal ends at the missing pack folder.
  TranslationsContext ctx(tmp.path(), nullptr);
  EXPECT_FALSE(start_translation_request(ctx, download, std::nullopt));
  EXPECT_FALSE(pack_list_snapshot(*ctx.shared()).busy);
  // True means only that the job was started; this one then fails because no pack is installed.
  EXPECT_TRUE(start_translation_request(ctx, remove, std::nullopt));
  // The job's result can be relied on only after join() has waited for it.
  ctx.join();
  EXPECT_EQ(pack_list_snapshot(*ctx.shared()).result, JobResult(JobFailed{"en", (tmp / "packs/lang_en").string() + ": no installed pack"}));
}

}  // namespace
}  // namespace velk
