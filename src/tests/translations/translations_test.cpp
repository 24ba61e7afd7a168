// The translations jobs on real folders with a scripted pack source: the
// shared record through a job's life, removal, the build and its swap, the
// language list, and the guard around every job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "scripted_pack_source.hpp"
#include "translations/jobs.hpp"
#include "translations/translations.hpp"
#include "velk/base/log.hpp"
#include "velk/testing/bytes.hpp"
#include "packs/packs.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/https_test_server.hpp"
#include "velk/testing/patch_repository.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::PackSourceScript;

// The bare code and the full pack id lead to the same id. The prefix counts only with its
// underscore, so "lang" is itself a code and becomes "lang_lang", while "lang_" has no code left
// and is refused.
TEST(PackIdForLanguage, CodesAndPackIds) {
  const struct {
    const char* code;
    const char* id;  // empty: not a language code
  } cases[] = {{"en", "lang_en"}, {"lang_en", "lang_en"}, {"pt-br", "lang_pt-br"}, {"zh2", "lang_zh2"}, {"EN", ""},
               {"", ""},          {"lang_", ""},            {"../x", ""},          {"a_b", ""},        {"a.b", ""},
               {"a b", ""},       {"\xC3\xA9", ""},         {"lang", "lang_lang"}};
  for (const auto& c : cases) {
    auto id = pack_id_for_language(c.code);
    // An empty id in the table marks a code that must be refused, with the code itself leading the
    // error text.
    if (*c.id) {
      ASSERT_TRUE(id) << c.code;
      EXPECT_EQ(*id, c.id);
    } else {
      ASSERT_FALSE(id) << c.code;
      EXPECT_EQ(id.error().chain(), std::string(c.code) + ": not a language code");
    }
  }
}

// Gives each test its own config and game folders below one temporary folder, and a context whose
// pack source plays the script. Jobs run on another thread, so a test starts one, joins it and
// only then reads a snapshot of the shared state. Tests steer the next job by editing the script
// between jobs.
class Translations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log filter outlives a single test, so TearDown has to set it back.
    base::log::set_filter("off");
    testing::write_game_folder(game);
  }
  void TearDown() override { base::log::set_filter("info"); }

  // Created on first use, so a test can prepare folders before the context exists, and a derived
  // fixture can put its own context in place beforehand.
  TranslationsContext& context() {
    if (!ctx) ctx.emplace(base, std::make_shared<testing::ScriptedPackSource>(script), [this] { ++repaints; });
    return *ctx;
  }
  // The join comes before the snapshot, so the returned state holds the job's final result and not
  // one from halfway.
  TranslationsState run_build(const std::string& code) {
    EXPECT_TRUE(context().start_build(code, game));
    context().join();
    return pack_list_snapshot(*context().shared());
  }
  TranslationsState run_removal(const std::string& code) {
    EXPECT_TRUE(context().start_removal(code));
    context().join();
    return pack_list_snapshot(*context().shared());
  }
  // Writes a pack straight into the packs folder without a job, so the generation does not move.
  // The id must start with the five characters of "lang_", since the rest is taken as the
  // language.
  void install(const std::string& id, const std::string& text) {
    testing::PackManifest m;
    m.language = id.substr(5);
    testing::write_pack_folder(base / "packs" / id, testing::pack_tree(m, {{"text/t.json", testing::text_bytes(text)}}));
  }

  testing::TempDir tmp{"velk-translations"};
  fs::path base = tmp / "config";
  fs::path game = tmp / "game";
  std::shared_ptr<PackSourceScript> script = std::make_shared<PackSourceScript>();
  // Atomic because the repaint callback can run on a job's thread while the test reads the count.
  std::atomic<int> repaints{0};
  // Declared last and so destroyed first, while the script and the repaint counter that its
  // callback uses still exist.
  std::optional<TranslationsContext> ctx;
};

// Removal needs a real manifest file in the pack folder before it deletes anything, and it takes
// the local patch copy along with the pack. Each finished job raises the generation by one,
// whether it succeeded or failed, and the counts below build on each other.
TEST_F(Translations, Removal) {
  // A folder without a manifest, or with a linked one, is never deleted.
  fs::create_directories(base / "packs" / "lang_de");
  std::ofstream(tmp / "real.toml") << "";
  fs::create_directories(base / "packs" / "lang_fr");
  fs::create_symlink(tmp / "real.toml", base / "packs" / "lang_fr" / "pack.toml");
  for (const char* code : {"de", "fr"}) {
    const auto s = run_removal(code);
    const fs::path folder = base / "packs" / (std::string("lang_") + code);
    // The result carries the code as it was passed in, while the message names the full folder.
    EXPECT_EQ(s.result, JobResult(JobFailed{code, folder.string() + ": no installed pack"}));
    EXPECT_TRUE(fs::exists(folder));
  }
  EXPECT_EQ(pack_list_snapshot(*context().shared()).generation, 2u) << "failures rescan too";

  install("lang_en", "{}");
  fs::create_directories(base / "sorpatcher" / "lang_en" / "rev1");
  auto s = run_removal("en");
  EXPECT_EQ(s.result, JobResult(JobRemoved{"en"}));
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.generation, 3u);
  EXPECT_FALSE(fs::exists(base / "packs" / "lang_en"));
  EXPECT_FALSE(fs::exists(base / "sorpatcher" / "lang_en"));

  // Without a local copy it still succeeds; a bad code deletes nothing.
  install("lang_en", "{}");
  // The full pack id is accepted too, and the result repeats it unchanged instead of shortening it
  // to "en".
  EXPECT_EQ(run_removal("lang_en").result, JobResult(JobRemoved{"lang_en"}));
  s = run_removal("../packs");
  EXPECT_EQ(s.result, JobResult(JobFailed{"../packs", "../packs: not a language code"}));
  // Two refused folders, two removals and one bad code make five.
  EXPECT_EQ(s.generation, 5u);
  EXPECT_GE(repaints.load(), 5);
}

// Two links lead to the keep folder: one is handed over directly, the other lies deep inside a
// tree. In both cases the link goes and the file behind it must survive.
TEST(RemoveFolderTree, FollowsNoLink) {
  testing::TempDir tmp("velk-tree");
  fs::create_directories(tmp / "keep");
  std::ofstream(tmp / "keep" / "file") << "x";
  fs::create_directories(tmp / "tree" / "sub");
  fs::create_directory_symlink(tmp / "keep", tmp / "tree" / "sub" / "link");
  fs::create_directory_symlink(tmp / "keep", tmp / "link");
  ASSERT_TRUE(remove_folder_tree(tmp / "link"));
  // Asks about the link itself; a plain exists would follow it and answer for its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
  ASSERT_TRUE(remove_folder_tree(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_TRUE(fs::exists(tmp / "keep" / "file")) << "links inside are removed, never followed";

  // A plain file is refused rather than deleted, so a wrong path cannot cost a single file.
  auto plain = remove_folder_tree(tmp / "keep" / "file");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().chain(), "remove " + (tmp / "keep" / "file").string() + ": Not a directory");
  EXPECT_TRUE(fs::exists(tmp / "keep" / "file"));
}

// Follows one build through its order of steps: leftovers of an earlier build go first, the import
// writes into the .new folder while the old pack stays in place, then the swap happens and older
// revisions of the local copy are removed. Only revision folders are pruned; the loose notes file
// stays.
TEST_F(Translations, ABuildSwapsTheNewPackInAndPrunesTheLocalCopy) {
  install("lang_en", R"({"k": "old"})");
  fs::create_directories(base / "packs" / ".lang_en.new" / "junk");
  fs::create_directories(base / "packs" / ".lang_en.old");
  fs::create_directories(base / "sorpatcher" / "lang_en" / "rev1");
  std::ofstream(base / "sorpatcher" / "lang_en" / "notes.txt") << "kept";
  // Shows that the hook ran at all; without it the expectations inside the hook could be skipped
  // unnoticed.
  bool checked = false;
  // Runs on the job's thread and refers to locals of this test, which works because run_build
  // joins the job before it returns.
  script->at_import = [&](const fs::path& target) {
    EXPECT_EQ(target, base / "packs" / ".lang_en.new");
    EXPECT_FALSE(fs::exists(target)) << "the stale temporary folder went first";
    EXPECT_FALSE(fs::exists(base / "packs" / ".lang_en.old"));
    EXPECT_EQ(testing::read_file(base / "packs" / "lang_en" / "text" / "t.json"), testing::text_bytes(R"({"k": "old"})"))
        << "the old pack stays until the new one is complete";
    checked = true;
  };
  const auto s = run_build("en");
  EXPECT_TRUE(checked);
  EXPECT_EQ(s.result, JobResult(JobInstalled{"en", 87.5}));
  EXPECT_FALSE(s.busy);
  // The pack written by install does not count, only the build does.
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.status, "resolving the stack") << "stored trimmed";
  // The script reports 0 of 3 and then 3 of 3, and the full count sets this flag.
  EXPECT_TRUE(s.all_fetched);
  EXPECT_EQ(testing::read_file(base / "packs" / "lang_en" / "text" / "t.json"), testing::text_bytes(R"({"k": "new"})"));
  EXPECT_FALSE(fs::exists(base / "packs" / ".lang_en.new"));
  EXPECT_FALSE(fs::exists(base / "packs" / ".lang_en.old"));
  EXPECT_FALSE(fs::exists(base / "sorpatcher" / "lang_en" / "rev1"));
  EXPECT_TRUE(fs::exists(base / "sorpatcher" / "lang_en" / "rev2"));
  EXPECT_TRUE(fs::exists(base / "sorpatcher" / "lang_en" / "notes.txt"));
  EXPECT_EQ(*script->import_texts_digest_size, 0u) << "the archive velk.dat";
}

// The three parts build on each other in one game folder: first both data files, then a link in
// place of the archive, then a file with the right name and the wrong content. The digest size of
// the texts tells which data file was read.
TEST_F(Translations, TheGameDataFile) {
  // Both files: the pack wins, in any letter case.
  std::ofstream(game / "Velk.PAK", std::ios::binary) << std::string_view(
      reinterpret_cast<const char*>(testing::game_data_pack().data()), testing::game_data_pack().size());
  auto s = run_build("en");
  // The streamed message is evaluated only when the assertion fails, that is when the result does
  // hold a JobFailed.
  ASSERT_TRUE(std::holds_alternative<JobInstalled>(*s.result)) << std::get<JobFailed>(*s.result).message;
  EXPECT_GT(*script->import_texts_digest_size, 0u) << "the pack was read";

  // A linked data file does not count.
  fs::remove(game / "Velk.PAK");
  fs::rename(game / "velk.dat", tmp / "velk.dat");
  fs::create_symlink(tmp / "velk.dat", game / "velk.dat");
  s = run_build("en");
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", game.string() + ": no velk.dat or velk.pak"}));
  EXPECT_EQ(s.generation, 2u);

  // Removes the link and not its target. Without this step the next write would go through the
  // link into the moved archive.
  fs::remove(game / "velk.dat");
  std::ofstream(game / "velk.dat") << "not an archive";
  s = run_build("en");
  ASSERT_TRUE(std::holds_alternative<JobFailed>(*s.result));
  EXPECT_FALSE(std::get<JobFailed>(*s.result).message.empty());
}

// Lets the build fail at one stage after another: at the swap, in the import, while resolving the
// stack and at the code check. The old pack must survive each of them.
TEST_F(Translations, FailedSwapsKeepTheOldPack) {
  install("lang_en", R"({"k": "old"})");
  // The import writes nothing, so the new pack cannot be moved into place.
  script->import_writes = false;
  auto s = run_build("en");
  ASSERT_TRUE(std::holds_alternative<JobFailed>(*s.result));
  EXPECT_EQ(testing::read_file(base / "packs" / "lang_en" / "text" / "t.json"), testing::text_bytes(R"({"k": "old"})"));
  // The old pack must be back under its own name, with no copy left aside.
  EXPECT_FALSE(fs::exists(base / "packs" / ".lang_en.old"));

  script->import_writes = true;
  script->import_error = "convert: bad table";
  s = run_build("en");
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", "convert: bad table"}));
  EXPECT_EQ(s.generation, 2u);
  // Cleared so that the next failure can only come from resolving the stack.
  script->import_error.reset();
  script->resolve_error = "GET patch.js: 404";
  s = run_build("en");
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", "GET patch.js: 404"}));
  // The resolve error is still set, yet the message is about the code: the code is checked before
  // the source is asked.
  s = run_build("EN");
  EXPECT_EQ(s.result, JobResult(JobFailed{"EN", "EN: not a language code"}));
  EXPECT_TRUE(fs::exists(base / "packs" / "lang_en"));
}

// A build stopped between the two renames of its swap: the old pack waits
// aside. It comes back at the start and at the next build, which keeps it
// even when that build fails; a pack already in place and a name of another
// form are left alone.
TEST_F(Translations, AnInterruptedSwapGetsTheOldPackBack) {
  install("lang_en", R"({"k": "old"})");
  // Recreates the state after the first rename of a swap, with the pack aside and nothing under
  // its own name.
  fs::rename(base / "packs" / "lang_en", base / "packs" / ".lang_en.old");
  fs::create_directories(base / "packs" / ".lang_en.new" / "text");
  fs::create_directories(base / "packs" / ".lang_pt.old");
  fs::create_directories(base / "packs" / "lang_pt");
  fs::create_directories(base / "packs" / ".Lang_x.old");
  // The capital letter makes this a name of another form, so it must not be taken for a pack that
  // stepped aside.
  script->import_error = "convert: bad table";
  // The import fails and never replaces anything, so a readable lang_en afterwards can only be the
  // old pack moved back.
  const auto s = run_build("en");
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", "convert: bad table"}));
  EXPECT_EQ(testing::read_file(base / "packs" / "lang_en" / "text" / "t.json"), testing::text_bytes(R"({"k": "old"})"));

  fs::rename(base / "packs" / "lang_en", base / "packs" / ".lang_en.old");
  // The return value counts the packs moved back. Of the three .old folders only lang_en
  // qualifies, as lang_pt is in place and Lang_x has the wrong form.
  EXPECT_EQ(restore_stepped_aside_packs(base / "packs"), 1u);
  EXPECT_TRUE(fs::exists(base / "packs" / "lang_en" / "text" / "t.json"));
  EXPECT_TRUE(fs::exists(base / "packs" / ".lang_pt.old")) << "lang_pt is in place";
  EXPECT_TRUE(fs::exists(base / "packs" / ".Lang_x.old"));
  EXPECT_FALSE(fs::exists(base / "packs" / "Lang_x"));
  // A packs folder that does not exist counts as nothing to restore, not as an error.
  EXPECT_EQ(restore_stepped_aside_packs(base / "nowhere"), 0u);
}

// Uses the gate to hold a job at a known point, so the state in the middle of a build can be
// checked without relying on timing.
TEST_F(Translations, SnapshotsDuringAndAfterAJob) {
  script->gate = std::make_shared<testing::JobGate>();
  auto& c = context();
  ASSERT_TRUE(c.start_build("en", game));
  // Once the job has arrived at the import, the stack is resolved and its progress of 3 of 3
  // already stored.
  script->gate->wait_arrived();
  auto during = pack_list_snapshot(*c.shared());
  EXPECT_EQ(during.busy, std::optional<std::string>("en"));
  EXPECT_EQ(during.done, 3u);
  EXPECT_EQ(during.total, 3u);
  // A refused start returns false and leaves the running job as it is.
  EXPECT_FALSE(c.start_removal("en")) << "one job at a time";
  EXPECT_FALSE(c.start_language_list());
  // Has to come before the join, which would otherwise wait forever for a job held at the gate.
  script->gate->open();
  c.join();
  auto after = pack_list_snapshot(*c.shared());
  EXPECT_FALSE(after.busy);
  EXPECT_EQ(after.result, JobResult(JobInstalled{"en", 87.5}));

  // A new claim starts from a clean progress count.
  script->gate = std::make_shared<testing::JobGate>();
  ASSERT_TRUE(c.start_build("en", game));
  // Needs no wait for the job: the start itself claims the busy mark, and the closed gate keeps
  // the job from ending before this snapshot.
  auto claimed = pack_list_snapshot(*c.shared());
  EXPECT_EQ(claimed.busy, std::optional<std::string>("en"));
  EXPECT_EQ(claimed.result, after.result) << "the last result stays until the job ends";
  script->gate->open();
  c.join();
}

// An exception must not leave the state busy, or no further job could start. The guard turns it
// into a failed result with the prefix "internal error" and still finishes the job.
TEST_F(Translations, TheGuardEndsAThrowingJob) {
  script->import_throws = true;
  auto s = run_build("en");
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", "internal error: import exploded"}));
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.generation, 1u);

  // A worker of the list: labelled with the site, generation raised anyway.
  script->index = nlohmann::json{{"patches", {{"lang_en", "English"}}}};
  script->walk_throws = "lang_en";
  ASSERT_TRUE(context().start_language_list());
  context().join();
  s = pack_list_snapshot(*context().shared());
  EXPECT_EQ(s.result, JobResult(JobFailed{std::string(SITE_DOMAIN), "internal error: walk exploded"}));
  EXPECT_EQ(s.generation, 2u);
  // A failed walk gives no partial list.
  EXPECT_FALSE(s.languages);
}

// Covers the path where a job was claimed but its thread never ran, so nothing else would clear
// the busy mark.
TEST_F(Translations, AJobThatCannotStartEndsAtOnce) {
  auto& c = context();
  {
    // Sets the busy mark by hand, as a claim would, under the lock that guards the shared state.
    std::lock_guard g(c.shared()->lock);
    c.shared()->state.busy = "en";
  }
  // The kind of end decides about the generation: a job that changes packs raises it even though
  // it never ran.
  end_job_unstarted(JobEnd::ChangesPacks, "en", "Resource temporarily unavailable",
                    JobHandles{c.shared(), c.repaint(), c.source()});
  auto s = pack_list_snapshot(*c.shared());
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.result, JobResult(JobFailed{"en", "Resource temporarily unavailable"}));
}

// Calls the reporter directly on this thread, without a job, so a plain int is enough to count the
// repaints. The source may be null here because status and progress use only the shared state and
// the repaint function.
TEST(TranslationsReporter, StatusAndProgress) {
  auto shared = std::make_shared<TranslationsShared>();
  int repaints = 0;
  TranslationsReporter r(JobHandles{shared, std::make_shared<const RepaintFn>([&] { ++repaints; }), nullptr});
  // Turns on only the reporter's own log target, so the captured output holds no other lines.
  base::log::set_filter("off,velk::translations=info");
  ::testing::internal::CaptureStderr();
  // The log gets the line as it came, while the stored status is trimmed at both ends, including
  // white space beyond ASCII.
  translations_status(r, " \t downloading\xE3\x80\x80\r\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  base::log::set_filter("info");
  EXPECT_NE(err.find("velk::translations: translations:  \t downloading\xE3\x80\x80\r\n"), std::string::npos) << err;
  EXPECT_EQ(pack_list_snapshot(*shared).status, "downloading");
  translations_progress(r, 3, 3);
  EXPECT_TRUE(pack_list_snapshot(*shared).all_fetched);
  // A new count that is not complete takes the flag back, so it describes the current download and
  // not an earlier one.
  translations_progress(r, 0, 5);
  const auto s = pack_list_snapshot(*shared);
  EXPECT_FALSE(s.all_fetched);
  EXPECT_EQ(s.done, 0u);
  EXPECT_EQ(s.total, 5u);
  // One status call and two progress calls, each with its own repaint.
  EXPECT_EQ(repaints, 3);
  EXPECT_EQ(trim_white_space("\xC2\xA0 x y \xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim_white_space(" \n "), "");
}

// Builds a summary whose text files are numbered from f0 upwards. Two summaries therefore share
// their lower numbers, which is what lets the tests see whether shared names are counted once.
LanguageSummary summary(std::vector<std::string> bases, std::size_t texts, std::uint64_t images = 0,
                        std::string title = "") {
  LanguageSummary s;
  s.title = std::move(title);
  s.bases = std::move(bases);
  for (std::size_t i = 0; i < texts; ++i) s.text_files.insert("velk/f" + std::to_string(i) + ".jdiff");
  s.image_count = images;
  s.files_digest = "0123456789abcdef";
  return s;
}

// Builds a small set of patches in which bases are shared, missing, circular or chained too far,
// and checks what one entry reports about the patches below it.
TEST(LanguageEntry, TheStackWalk) {
  std::map<std::string, LanguageSummary> r;
  r["lang_en"] = summary({}, 60);
  r["lang_en-gb"] = summary({"lang_en", "lang_missing"}, 2, 4);
  r["lang_a"] = summary({"lang_b"}, 1);
  r["lang_b"] = summary({"lang_a"}, 1);  // a cycle
  r["lang_none"] = summary({}, 0);
  for (int i = 0; i < 10; ++i) r["lang_c" + std::to_string(i)] = summary({"lang_c" + std::to_string(i + 1)}, 1);

  auto en = language_entry("lang_en", r);
  ASSERT_TRUE(en);
  EXPECT_EQ(en->own_texts, 47u);
  EXPECT_EQ(en->stack_texts, 47u);
  EXPECT_TRUE(en->builds_on.empty());

  auto gb = language_entry("lang_en-gb", r);
  ASSERT_TRUE(gb);
  // A base without a summary is still named, though it adds no texts.
  EXPECT_EQ(gb->builds_on, (std::vector<std::string>{"lang_en", "lang_missing"}));
  EXPECT_EQ(gb->own_texts, 2u);
  EXPECT_EQ(gb->stack_texts, 47u) << "the base's text files count, the shared names once";
  EXPECT_EQ(gb->image_count, 4u);
  EXPECT_EQ(gb->files_digest, "0123456789abcdef");

  auto a = language_entry("lang_a", r);
  ASSERT_TRUE(a);
  // The walk does not come back to its starting patch, so the cycle ends after lang_b.
  EXPECT_EQ(a->builds_on, (std::vector<std::string>{"lang_b"}));
  EXPECT_EQ(a->stack_texts, 1u) << "both name velk/f0.jdiff";

  auto chain = language_entry("lang_c0", r);
  ASSERT_TRUE(chain);
  // Each patch names the next one, up to lang_c9 and a missing lang_c10. The walk stops after
  // eight bases, lang_c1 to lang_c8, even though lang_c9 has a summary.
  EXPECT_EQ(chain->builds_on.size(), 8u);
  EXPECT_EQ(chain->builds_on.back(), "lang_c8");

  // A patch without any text files on its stack gives no entry at all.
  EXPECT_FALSE(language_entry("lang_none", r));
}

// Three fetches in a row share one state: an index of the wrong shape, a good one and a failed
// one. The list and the last result are kept separately, so a success leaves an old error standing
// and a failure leaves an old list standing.
TEST_F(Translations, TheLanguageList) {
  // The patches must be an object of ids and titles; an array counts as having none.
  script->index = nlohmann::json{{"patches", nlohmann::json::array({"lang_en"})}};
  ASSERT_TRUE(context().start_language_list());
  context().join();
  auto s = pack_list_snapshot(*context().shared());
  EXPECT_EQ(s.result, JobResult(JobFailed{std::string(SITE_DOMAIN), "repo.js: no patches"}));
  // A list that fails in the ordinary way changes no packs and leaves the generation alone.
  EXPECT_EQ(s.generation, 0u);

  script->index = nlohmann::json{{"patches",
                                  {{"lang_en", "English"},
                                   {"lang_", "bare"},
                                   {"lang_EN", "upper"},
                                   {"base_tasofro", "not a language"},
                                   {"lang_pt-br", 5},
                                   {"lang_gone", "no file list"},
                                   {"lang_empty", "nothing in it"}}}};
  script->summaries["lang_en"] = summary({}, 1);
  script->summaries["lang_pt-br"] = summary({"lang_en"}, 1, 2);
  script->summaries["lang_empty"] = summary({}, 0);
  // The two ids of a wrong form get a summary as well, so only the check of the id can keep them
  // out of the list.
  script->summaries["lang_EN"] = summary({}, 1);
  script->summaries["lang_"] = summary({}, 1);
  ASSERT_TRUE(context().start_language_list());
  context().join();
  s = pack_list_snapshot(*context().shared());
  ASSERT_TRUE(s.languages);
  // Of seven patches two remain: three ids have the wrong form, one patch has no file list and one
  // has no texts.
  ASSERT_EQ(s.languages->size(), 2u);
  EXPECT_EQ((*s.languages)[0].patch_id, "lang_en");
  EXPECT_EQ((*s.languages)[0].display_title, "English");
  EXPECT_EQ((*s.languages)[1].patch_id, "lang_pt-br");
  EXPECT_EQ((*s.languages)[1].display_title, "") << "a title that is no string";
  EXPECT_EQ((*s.languages)[1].builds_on, (std::vector<std::string>{"lang_en"}));
  EXPECT_EQ(s.result, JobResult(JobFailed{std::string(SITE_DOMAIN), "repo.js: no patches"})) << "left as it was";
  EXPECT_FALSE(s.busy);

  // A failed fetch later keeps the list.
  script->index.reset();
  ASSERT_TRUE(context().start_language_list());
  context().join();
  const auto again = pack_list_snapshot(*context().shared());
  EXPECT_EQ(again.languages, s.languages);
  EXPECT_EQ(again.result, JobResult(JobFailed{std::string(SITE_DOMAIN), "GET repo.js: connection refused"}));
}

TEST(TranslationsContext, OnlyWithAConfigFolder) {
  // Without a config folder there is no place for packs, so no context is made.
  EXPECT_FALSE(make_translations_context(std::nullopt));
  // The folder does not have to exist; making the context only derives the paths from it.
  auto c = make_translations_context(std::filesystem::path("/x"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->packs_dir(), std::filesystem::path("/x/packs"));
  const auto s = pack_list_snapshot(*c->shared());
  EXPECT_EQ(s.generation, 0u);
  EXPECT_FALSE(s.busy || s.languages || s.result || s.all_fetched);
  // The program's own source names the build's patch site; no test reaches it.
  EXPECT_TRUE(c->source());
}

// The jobs through the real source against the loopback patch server.
class OnlineTranslations : public Translations {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so nothing goes on without a
  // server.
  void SetUp() override {
    Translations::SetUp();
    ASSERT_TRUE(server.ok()) << server.error();
    testing::write_patch_repository(tmp / "repo");
    server.set_folder(tmp / "repo");
    server.set_base_placeholder(std::string(testing::PATCH_REPOSITORY_PLACEHOLDER));
    // A proxy set in the environment could otherwise catch the requests meant for the loopback
    // server.
    testing::clear_proxy_environment();
    sorpatcher::PatchServerConfig config;
    config.server_base = server.base_url();
    config.trust_file = server.trust_file();
    config.pause_step = std::chrono::milliseconds(5);
    // Fills ctx before anyone calls context(), which then returns this one and never makes the
    // scripted source.
    ctx.emplace(base, make_patch_source(config), [this] { ++repaints; });
  }
  // As a member of the derived class it is destroyed before ctx, so each job has to be joined
  // before the test ends.
  testing::HttpsTestServer server;
};

// Takes the whole way through the real source: the list, a build, reading the installed pack back
// and the local copy that remains.
TEST_F(OnlineTranslations, TheListAndTheBuildReachThePatchServer) {
  ASSERT_TRUE(context().start_language_list());
  context().join();
  auto s = pack_list_snapshot(*context().shared());
  ASSERT_TRUE(s.languages) << (s.result ? "failed" : "");
  std::vector<std::string> ids;
  for (const LanguageEntry& e : *s.languages) ids.push_back(e.patch_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"lang_base", "lang_de", "lang_fr"}));
  const LanguageEntry& de = (*s.languages)[1];
  EXPECT_EQ(de.display_title, "Deutsch");
  EXPECT_EQ(de.builds_on, std::vector<std::string>{"lang_base"});
  EXPECT_EQ(de.own_texts, 6u);
  EXPECT_EQ(de.stack_texts, 6u) << "lang_base's spells.js is one of lang_de's";
  EXPECT_EQ(de.image_count, 3u);
  EXPECT_EQ(de.files_digest.size(), 16u);
  EXPECT_EQ(server.count_requests("/repo.js"), 1u) << "the walk reads the main repository without its index";

  const auto built = run_build("de");
  ASSERT_TRUE(built.result && std::holds_alternative<JobInstalled>(*built.result))
      << std::get<JobFailed>(*built.result).message;
  const double coverage = std::get<JobInstalled>(*built.result).translated_pct;
  EXPECT_GT(coverage, 0.0);
  EXPECT_TRUE(built.all_fetched);

  // The installed pack reads back without a warning.
  const fs::path installed = base / "packs" / "lang_de";
  auto entries = unpack_pack(installed);
  ASSERT_TRUE(entries) << entries.error().chain();
  std::vector<std::string> paths;
  for (const PackFileEntry& e : *entries) paths.push_back(e.path);
  // Sorted first, so the comparison does not depend on the order in which the folder was read.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "ATTRIBUTION.md", "README.import.txt", "files/cover.png", "fonts/0-Fancy_Font.TTF", "fonts/1-shared.otf",
                       "images/title/base.png", "images/title/logo.png", "pack.toml",
                       "text/builtin.json", "text/end.json", "text/msg.json", "text/music.json", "text/spell.json"}))
      << "the space of \"a b.png\" is outside the picture names' characters: noted, not packed";
  // Gives the entries away, which is why their paths were copied out before.
  auto pack = read_pack_dir(std::move(*entries), "lang_de");
  ASSERT_TRUE(pack) << pack.error().chain();
  // The first warning is read only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(pack->warnings.empty()) << pack->warnings.front();
  EXPECT_EQ(pack->language, "de");
  ASSERT_EQ(pack->fonts.size(), 2u);
  EXPECT_EQ(pack->texts.at("msg/msg1a.dat/0/1"), "Nur die Laternenhüterin.");
  EXPECT_EQ(pack->texts.at("spell/0/name"), "Zauberkarte null");
  ASSERT_TRUE(pack->images);
  EXPECT_TRUE(pack->images->find_by_path("title/logo.png"));
  EXPECT_TRUE(pack->images->find_by_name("cover.png"));
  const auto toml = read_zip_pack_toml(installed);
  ASSERT_TRUE(toml);
  // The manifest keeps one decimal: 87.46 would be stored as 87.5. The fallback of -1 makes a
  // missing value fail the comparison.
  EXPECT_DOUBLE_EQ((*toml)["coverage"].value_or(-1.0), std::round(coverage * 10) / 10);
  EXPECT_EQ(built.status, "on top of lang_base") << "the build's last status line";
  std::vector<fs::path> revisions;
  for (const auto& e : fs::directory_iterator(base / "sorpatcher" / "lang_de")) revisions.push_back(e.path());
  // The build leaves a single revision in the local copy, in a folder with a name of 16
  // characters.
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].filename().string().size(), 16u);
  EXPECT_TRUE(fs::is_regular_file(revisions[0] / "SOURCE.txt"));
  EXPECT_TRUE(fs::is_regular_file(revisions[0] / "velk" / "msg1a.dat.jdiff"));
}

}  // namespace
}  // namespace velk
