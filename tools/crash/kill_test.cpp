// Every file velk writes for the player, its writer killed at random moments:
// after each kill every file of the folder is byte for byte its previous or
// its new version and its own reader takes it. Then the same writers on a
// full disk and on a folder they may not write: the error in their words,
// the previous file intact, no temporary file, and the program goes on.
// VELK_KILL_POINTS sets the number of kills per writer (100 by default).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "packs/packs.hpp"
#include "records/saves_zip.hpp"
#include "records/stats_line.hpp"
#include "settings/portcfg.hpp"
#include "translations/translations.hpp"
#include "velk/base/file.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/kill_harness.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ChildCommand;
using testing::ChildLimits;
using testing::ChildResult;
using testing::KillFigures;

constexpr unsigned PARALLEL = 3;

std::uint32_t points() { return testing::kill_points(100); }

std::optional<Bytes> bytes_at(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(p, ec))) return std::nullopt;
  auto b = base::read_file(p);
  if (!b) return std::nullopt;
  return std::move(*b);
}

std::string text_of(const std::optional<Bytes>& b) { return b ? std::string(b->begin(), b->end()) : std::string(); }

// The regular files under the folder by their relative path, the leftovers
// of interrupted writes left out.
std::map<std::string, Bytes> files_of(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || base::is_write_leftover(it->path().filename().native())) continue;
    out[fs::relative(it->path(), dir).string()] = *bytes_at(it->path());
  }
  return out;
}

// A file's own reader: the program's check of that kind of file.
std::optional<std::string> unreadable(const std::string& name, const Bytes& bytes) {
  if (name.ends_with("score.dat")) {
    if (auto r = formats::parse_score_dat(bytes, std::nullopt); !r) return r.error().display();
  } else if (name.ends_with(".rpy")) {
    if (auto r = check_saved_replay(bytes); !r) return "replay does not parse";
  } else if (name.ends_with("velk.cfg")) {
    if (!formats::GameConfig::validate(bytes)) return "velk.cfg does not validate";
  } else if (name.ends_with(".zip")) {
    if (auto r = read_saves_zip(bytes); !r) return r.error();
  }
  return std::nullopt;
}

// The versions a file of the folder may hold, by its relative path; an
// empty optional stands for "no file".
using VersionsOf = std::function<std::vector<std::optional<Bytes>>(const std::string& name)>;

// Its old or its new version, from two copies of the folder.
VersionsOf old_or_new(const fs::path& old_dir, const fs::path& new_dir) {
  return [old_files = files_of(old_dir), new_files = files_of(new_dir)](const std::string& n) {
    std::vector<std::optional<Bytes>> v(2);
    if (auto it = old_files.find(n); it != old_files.end()) v[0] = it->second;
    if (auto it = new_files.find(n); it != new_files.end()) v[1] = it->second;
    return v;
  };
}

// Every file of the folder (and every file it had or should have) holds one
// of its versions byte for byte and reads; the figures count the files and
// the leftovers.
void check_files(const fs::path& dir, const std::set<std::string>& expected, const VersionsOf& versions_of,
                 KillFigures& figures, std::uint32_t point) {
  std::set<std::string> names = expected;
  for (const auto& [n, b] : files_of(dir)) names.insert(n);
  for (const std::string& n : names) {
    const auto versions = versions_of(n);
    EXPECT_TRUE(testing::holds_one_of(dir / n, versions)) << "point " << point << ": " << n;
    if (auto now = bytes_at(dir / n)) {
      const auto bad = unreadable(n, *now);
      EXPECT_FALSE(bad) << "point " << point << ": " << n << ": " << *bad;
    }
    ++figures.files_checked;
  }
  figures.leftovers += testing::write_leftovers_under(dir).size();
}

void report(std::string_view writer, const KillFigures& f) {
  std::printf("kill figures %.*s: %u kills, %u runs ended first, %llu files checked, %llu leftovers\n",
              int(writer.size()), writer.data(), f.kills, f.finished, static_cast<unsigned long long>(f.files_checked),
              static_cast<unsigned long long>(f.leftovers));
}

// The kill points of one writer: its seed, the points asked for, kills over
// a little more than a normal run's length.
testing::KillPlan plan_for(std::uint64_t seed, std::chrono::microseconds normal_run) {
  testing::KillPlan plan;
  plan.seed = seed;
  plan.points = points();
  plan.run_length = normal_run + normal_run / 10;
  plan.parallel = PARALLEL;
  return plan;
}

ChildResult must_run(const ChildCommand& c, const ChildLimits& limits = {}) {
  ChildResult r = testing::run_child(c, limits);
  EXPECT_EQ(r.exit_status, 0) << c.argv[0] << " " << c.argv[1] << "\n" << r.err;
  return r;
}

// Moves a file's change time back, as if it had been left long ago.
void age(const fs::path& p, std::chrono::seconds by) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

class KillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new testing::TempDir("velk-kill");
    must_run({{VELK_MKGAME, (root() / "game").string(), "--save", (root() / "made-save").string()}});
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static const fs::path& root() { return root_->path(); }
  static fs::path game() { return root() / "game"; }

  // A session that plays the first stage and keeps its replay in slot 1.
  static ChildCommand session(const fs::path& save, int seed, int frames = 900) {
    return {{VELK_SESSION, game().string(), "--frames", std::to_string(frames), "--stage", "1", "--seed",
             std::to_string(seed), "--save-dir", save.string(), "--replay-save", "1"}};
  }

  // One writer under the kill points: each point starts from a copy of
  // `old_dir`, `command` gives the run on a point's folder (and the point's
  // own scratch folder beside it); then every file holds one of its versions
  // and `extra` checks more. The three run on the harness's threads, several
  // points at once.
  KillFigures kill_each_point(std::string_view writer, const fs::path& old_dir, const std::set<std::string>& expected,
                              std::chrono::microseconds run_length,
                              const std::function<ChildCommand(const fs::path&, const fs::path&)>& command,
                              const std::function<VersionsOf(const fs::path& scratch)>& versions,
                              const std::function<void(const fs::path&, const ChildResult&)>& extra = {}) {
    const testing::KillPlan plan = plan_for(std::hash<std::string_view>{}(writer), run_length);
    const fs::path points_dir = root() / fmt::format("points-{}", writer);
    const auto scratch = [&](std::uint32_t p) { return points_dir / fmt::format("{}-scratch", p); };
    fs::create_directories(points_dir);
    const KillFigures f = testing::run_kill_points(
        plan,
        [&](std::uint32_t p) {
          const fs::path dir = points_dir / std::to_string(p);
          testing::copy_tree(old_dir, dir);
          fs::create_directories(scratch(p));
          return command(dir, scratch(p));
        },
        [&](std::uint32_t p, const ChildResult& r, KillFigures& figures) {
          const fs::path dir = points_dir / std::to_string(p);
          if (!r.killed) {
            EXPECT_EQ(r.exit_status, 0) << "point " << p << "\n" << r.err;
          }
          if (extra) extra(dir, r);
          check_files(dir, expected, versions(scratch(p)), figures, p);
          if (!::testing::Test::HasFailure()) {
            fs::remove_all(dir);
            fs::remove_all(scratch(p));
          }
        });
    report(writer, f);
    EXPECT_EQ(f.kills + f.finished, plan.points);
    EXPECT_GT(f.kills, 0u);
    return f;
  }

  // The names of a folder's files.
  static std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& [n, b] : files_of(dir)) out.insert(n);
    return out;
  }

  static testing::TempDir* root_;
};

testing::TempDir* KillTest::root_ = nullptr;

// The session's files: its score file (written at the start of a stage and
// again later, the play time read from the real clock) and its replay. The
// run keeps every version it is about to write in its journal, so each file
// is its old version or one the killed run wrote.
TEST_F(KillTest, ScoreFileAndReplayOfASession) {
  const fs::path old_dir = root() / "session-old";
  const fs::path new_dir = root() / "session-new";
  must_run(session(old_dir, 3));
  ASSERT_TRUE(fs::exists(old_dir / "score.dat"));
  ASSERT_TRUE(fs::exists(old_dir / "replay" / "vlk_01.rpy"));
  testing::copy_tree(old_dir, new_dir);
  const ChildResult normal = must_run(session(new_dir, 5));
  ASSERT_NE(bytes_at(old_dir / "replay" / "vlk_01.rpy"), bytes_at(new_dir / "replay" / "vlk_01.rpy"));
  const auto old_files = files_of(old_dir);
  const auto journaled = [&](const fs::path& journal) -> VersionsOf {
    std::multimap<std::string, Bytes> written;
    for (const auto& [n, b] : files_of(journal)) written.emplace(n.substr(n.find('-') + 1), b);
    return [old_files, written](const std::string& n) {
      std::vector<std::optional<Bytes>> v;
      v.push_back(old_files.count(n) ? std::optional<Bytes>(old_files.at(n)) : std::nullopt);
      const auto [from, to] = written.equal_range(fs::path(n).filename().string());
      for (auto it = from; it != to; ++it) v.push_back(it->second);
      return v;
    };
  };
  kill_each_point(
      "session", old_dir, names_in(old_dir), normal.took,
      [&](const fs::path& dir, const fs::path& scratch) {
        ChildCommand c = session(dir, 5);
        c.argv.insert(c.argv.end(), {"--write-journal", scratch.string()});
        return c;
      },
      journaled);
}

// The leftovers of killed writes go: a normal run removes those of the files
// it writes once they are older than a minute, the start-up of the program
// those older than a day. Younger ones and every other name stay.
TEST_F(KillTest, ANormalRunSweepsTheLeftoversOfKilledWrites) {
  const fs::path dir = root() / "sweep";
  must_run(session(dir, 3));
  const std::vector<std::pair<fs::path, std::chrono::seconds>> files = {
      {dir / ".score.dat.tmp-0badc0de", std::chrono::minutes(2)},
      {dir / "replay" / ".vlk_01.rpy.tmp-12345678", std::chrono::minutes(5)},
      {dir / ".score.dat.tmp-abcdef01", std::chrono::seconds(10)},  // maybe another copy's write
      {dir / ".hidden", std::chrono::hours(48)},
      {dir / ".score.dat.tmp-ABCDEF01", std::chrono::hours(48)},
  };
  for (const auto& [p, by] : files) {
    testing::write_file(p, testing::bytes_of("part of a file"));
    age(p, by);
  }
  must_run(session(dir, 5));
  EXPECT_FALSE(fs::exists(files[0].first));
  EXPECT_FALSE(fs::exists(files[1].first));
  EXPECT_TRUE(fs::exists(files[2].first));
  EXPECT_TRUE(fs::exists(files[3].first)) << "an unrelated file beginning with '.'";
  EXPECT_TRUE(fs::exists(files[4].first));
  for (const fs::path& p : testing::write_leftovers_under(dir)) {
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(p), std::chrono::minutes(1)) << p;
  }
}

// Appends: a kill leaves the earlier lines whole and at most one torn line at
// the end, which the reader skips; the next append starts on a fresh line.
TEST_F(KillTest, StatsAppends) {
  constexpr int BATCHES = 400;
  constexpr int EVENTS = 4;
  const fs::path old_dir = root() / "stats-old";
  const std::string old_text = R"({"ev":"bomb","stage":1,"t":5,"v":1})" "\n" R"({"ev":"death","stage":1,"t":6,"v":1})" "\n";
  testing::write_file(old_dir / "stats.jsonl", testing::bytes_of(old_text));
  const auto append = [](const fs::path& dir, int batches) -> ChildCommand {
    return {{VELK_CRASHCHILD, "stats", (dir / "stats.jsonl").string(), std::to_string(batches)}};
  };
  const auto count = [](const std::string& text) {
    StatsLines lines{text};
    int n = 0;
    while (parse_stats_event(lines)) ++n;
    return n;
  };
  const fs::path new_dir = root() / "stats-new";
  testing::copy_tree(old_dir, new_dir);
  const ChildResult normal = must_run(append(new_dir, BATCHES));
  const std::string full = text_of(bytes_at(new_dir / "stats.jsonl"));
  ASSERT_EQ(count(full), 2 + BATCHES * EVENTS);

  const testing::KillPlan plan = plan_for(65, normal.took);
  std::atomic<std::uint32_t> torn{0};
  fs::create_directories(root() / "stats-points");
  const KillFigures f = testing::run_kill_points(
      plan, [&](std::uint32_t p) { testing::copy_tree(old_dir, root() / "stats-points" / std::to_string(p));
                                    return append(root() / "stats-points" / std::to_string(p), BATCHES); },
      [&](std::uint32_t p, const ChildResult&, KillFigures& figures) {
        const fs::path dir = root() / "stats-points" / std::to_string(p);
        const std::string text = text_of(bytes_at(dir / "stats.jsonl"));
        ++figures.files_checked;
        // What is there is what the full run wrote, cut somewhere.
        ASSERT_TRUE(full.starts_with(text)) << "point " << p;
        ASSERT_TRUE(text.starts_with(old_text)) << "point " << p;
        const std::size_t whole = text.rfind('\n') + 1;
        EXPECT_EQ(count(text), count(text.substr(0, whole))) << "a torn last line is skipped";
        EXPECT_EQ(count(text.substr(0, whole)), static_cast<int>(std::count(text.begin(), text.end(), '\n')))
            << "every whole line counts";
        if (whole != text.size()) ++torn;
        // The next append starts on a line of its own.
        must_run(append(dir, 1));
        EXPECT_EQ(count(text_of(bytes_at(dir / "stats.jsonl"))), count(text) + EVENTS) << "point " << p;
        figures.leftovers += testing::write_leftovers_under(dir).size();
        if (!::testing::Test::HasFailure()) fs::remove_all(dir);
      });
  report("stats", f);
  std::printf("kill figures stats: %u torn last lines\n", torn.load());
  EXPECT_GT(f.kills, 0u);

  // A kill rarely lands inside one small write, so a torn line is made here
  // as a kill in the middle of a line would leave it.
  const fs::path dir = root() / "stats-torn";
  testing::write_file(dir / "stats.jsonl", testing::bytes_of(old_text + R"({"ev":"death","st)"));
  EXPECT_EQ(count(text_of(bytes_at(dir / "stats.jsonl"))), 2) << "the torn line is skipped, the earlier ones count";
  must_run(append(dir, 1));
  const std::string after = text_of(bytes_at(dir / "stats.jsonl"));
  EXPECT_EQ(count(after), 2 + EVENTS) << "the next append starts on a fresh line";
  EXPECT_TRUE(after.starts_with(old_text + R"({"ev":"death","st)" "\n")) << after;
}

TEST_F(KillTest, ASavedSetting) {
  const fs::path old_dir = root() / "portcfg-old";
  testing::write_file(old_dir / "port.cfg", testing::bytes_of("# mine\nscale = 2\nvolume = 40\n"));
  const fs::path new_dir = root() / "portcfg-new";
  testing::copy_tree(old_dir, new_dir);
  const auto save = [](const fs::path& dir) -> ChildCommand {
    return {{VELK_CRASHCHILD, "portcfg", dir.string(), "scale", "3"}};
  };
  const ChildResult normal = must_run(save(new_dir));
  ASSERT_EQ(text_of(bytes_at(new_dir / "port.cfg")), "# mine\nscale = 3\nvolume = 40\n");
  const VersionsOf versions = old_or_new(old_dir, new_dir);
  kill_each_point(
      "portcfg", old_dir, names_in(old_dir), normal.took, [&](const fs::path& dir, const fs::path&) { return save(dir); },
      [&](const fs::path&) { return versions; },
      [](const fs::path& dir, const ChildResult&) { EXPECT_TRUE(read_port_cfg_text(dir / "port.cfg").has_value()); });
}

// The saves import: each file is the old or the imported one, and once any
// file was replaced the backup of the old ones made before is complete.
TEST_F(KillTest, ASavesImport) {
  const fs::path old_dir = root() / "import-old";
  must_run(session(old_dir / "save", 3));
  testing::write_file(old_dir / "config" / "port.cfg", testing::bytes_of("scale = 2\n"));
  // The zip to import: the made-up save folder and a setting row.
  const fs::path zip = root() / "import.zip";
  must_run({{VELK_RECORDS, "saves-export", (root() / "made-save").string(), zip.string()}});
  const fs::path new_dir = root() / "import-new";
  testing::copy_tree(old_dir, new_dir);
  const auto import = [&](const fs::path& dir) -> ChildCommand {
    return {{VELK_RECORDS, "saves-import", (dir / "save").string(), zip.string(), "--settings", "--config",
             (dir / "config").string()}};
  };
  const ChildResult normal = must_run(import(new_dir));
  const auto old_files = files_of(old_dir / "save");
  const std::string backup = "velk-saves-backup-2024-01-01_120000.zip";
  ASSERT_TRUE(fs::exists(new_dir / "save" / backup));
  const VersionsOf versions = old_or_new(old_dir, new_dir);
  kill_each_point(
      "import", old_dir, names_in(old_dir), normal.took, [&](const fs::path& dir, const fs::path&) { return import(dir); },
      [&](const fs::path&) { return versions; }, [&](const fs::path& dir, const ChildResult&) {
    bool changed = false;
    for (const auto& [n, b] : old_files)
      if (bytes_at(dir / "save" / n) != b) changed = true;
    if (!changed) return;
    // The backup holds every old file.
    auto zip_bytes = bytes_at(dir / "save" / backup);
    ASSERT_TRUE(zip_bytes) << dir;
    auto archive = read_saves_zip(*zip_bytes);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->score, old_files.at("score.dat"));
    EXPECT_EQ(archive->replays.size(), 1u);
  });
}

TEST_F(KillTest, ATranslationPackInstall) {
  const fs::path old_dir = root() / "pack-old";
  const auto build = [&](const fs::path& dir) -> ChildCommand {
    return {{VELK_CRASHCHILD, "pack", dir.string(), game().string(), "en"}};
  };
  must_run(build(old_dir));
  // The old pack differs from the new one: a file of its own.
  testing::write_file(old_dir / "packs" / "lang_en" / "text" / "old.json", testing::bytes_of(R"({"k": "old"})"));
  const fs::path new_dir = root() / "pack-new";
  testing::copy_tree(old_dir, new_dir);
  const ChildResult normal = must_run(build(new_dir));
  const auto pack_files = [](const fs::path& dir) { return files_of(dir / "packs" / "lang_en"); };
  const auto old_pack = pack_files(old_dir);
  const auto new_pack = pack_files(new_dir);
  ASSERT_NE(old_pack, new_pack);

  const testing::KillPlan plan = plan_for(17, normal.took);
  std::atomic<std::uint32_t> restored{0};
  fs::create_directories(root() / "pack-points");
  const KillFigures f = testing::run_kill_points(
      plan, [&](std::uint32_t p) { testing::copy_tree(old_dir, root() / "pack-points" / std::to_string(p));
                                    return build(root() / "pack-points" / std::to_string(p)); },
      [&](std::uint32_t p, const ChildResult&, KillFigures& figures) {
        const fs::path dir = root() / "pack-points" / std::to_string(p);
        // The start-up brings back a pack that a killed swap left aside.
        restored += static_cast<std::uint32_t>(restore_stepped_aside_packs(dir / "packs"));
        const auto now = pack_files(dir);
        EXPECT_TRUE(now == old_pack || now == new_pack) << "point " << p;
        auto entries = unpack_pack(dir / "packs" / "lang_en");
        ASSERT_TRUE(entries) << "point " << p << ": " << entries.error().chain();
        EXPECT_TRUE(read_pack_dir(std::move(*entries), "lang_en")) << "point " << p;
        figures.files_checked += now.size();
        figures.leftovers += testing::write_leftovers_under(dir).size();
        if (!::testing::Test::HasFailure()) fs::remove_all(dir);
      });
  report("pack", f);
  std::printf("kill figures pack: %u packs brought back from aside\n", restored.load());
  EXPECT_GT(f.kills, 0u);
}

// ---- a full disk and a folder that cannot be written ----

enum class Trouble { FullDisk, ReadOnly };

ChildLimits limits_for(Trouble t) {
  ChildLimits l;
  if (t == Trouble::FullDisk) l.file_size = 16;
  if (t == Trouble::ReadOnly) l.unprivileged = true;
  return l;
}

std::string system_words(Trouble t) {
  return t == Trouble::FullDisk ? "File too large" : "Permission denied";
}

class TroubleTest : public KillTest, public ::testing::WithParamInterface<Trouble> {
 protected:
  // Runs the writer on a copy of `seed` made read-only when asked; the run
  // ends by itself with `status`, says `words`, leaves the files as they
  // were and no temporary file.
  void expect_refused(const fs::path& seed, const std::function<ChildCommand(const fs::path&)>& command,
                      int status, const std::vector<std::string>& words) {
    const fs::path dir = root() / fmt::format("trouble-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    fs::remove_all(dir);
    testing::copy_tree(seed, dir);
    const auto before = files_of(dir);
    if (GetParam() == Trouble::ReadOnly) testing::make_tree_read_only_for_children(dir);
    const ChildResult r = testing::run_child(command(dir), limits_for(GetParam()));
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exit_status, status) << r.err;
    for (const std::string& w : words)
      EXPECT_NE((r.out + r.err).find(w), std::string::npos) << "wanted: " << w << "\nout: " << r.out << "\nerr: " << r.err;
    EXPECT_EQ(files_of(dir), before);
    EXPECT_TRUE(testing::write_leftovers_under(dir).empty());
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
  }
};

TEST_P(TroubleTest, TheSessionsScoreFileAndReplay) {
  const fs::path seed = root() / "trouble-session-seed";
  if (!fs::exists(seed)) must_run(session(seed, 3));
  // The session's own warning: the path and the system's reason.
  const std::string reason = system_words(GetParam());
  expect_refused(seed, [&](const fs::path& dir) { return session(dir, 5); }, 0,
                 {"score.dat: " + reason, "vlk_01.rpy: " + reason});
}

TEST_P(TroubleTest, StatsAppend) {
  const fs::path seed = root() / "trouble-stats-seed";
  testing::write_file(seed / "stats.jsonl", testing::bytes_of(R"({"ev":"bomb","stage":1,"t":5,"v":1})" "\n"));
  const fs::path file = "stats.jsonl";
  expect_refused(seed, [&](const fs::path& dir) -> ChildCommand {
    return {{VELK_CRASHCHILD, "stats", (dir / file).string(), "3"}};
  }, 1, {"stats: ", "stats.jsonl: " + system_words(GetParam())});
}

TEST_P(TroubleTest, ASavedSetting) {
  const fs::path seed = root() / "trouble-portcfg-seed";
  testing::write_file(seed / "port.cfg", testing::bytes_of("scale = 2\nvolume = 40\n"));
  expect_refused(seed, [](const fs::path& dir) -> ChildCommand {
    return {{VELK_CRASHCHILD, "portcfg", dir.string(), "scale", "3"}};
  }, 1, {"notice port.cfg: ", "port.cfg: " + system_words(GetParam())});
}

TEST_P(TroubleTest, ASavesImport) {
  const fs::path seed = root() / "trouble-import-seed";
  if (!fs::exists(seed)) must_run(session(seed / "save", 3));
  const fs::path zip = root() / "trouble-import.zip";
  if (!fs::exists(zip)) must_run({{VELK_RECORDS, "saves-export", (root() / "made-save").string(), zip.string()}});
  expect_refused(seed, [&](const fs::path& dir) -> ChildCommand {
    return {{VELK_RECORDS, "saves-import", (dir / "save").string(), zip.string()}};
  }, 1, {"Import failed, nothing changed: backup not saved, nothing imported: ", system_words(GetParam())});
}

TEST_P(TroubleTest, ATranslationPackInstall) {
  const fs::path seed = root() / "trouble-pack-seed";
  if (!fs::exists(seed)) must_run({{VELK_CRASHCHILD, "pack", seed.string(), game().string(), "en"}});
  expect_refused(seed, [&](const fs::path& dir) -> ChildCommand {
    return {{VELK_CRASHCHILD, "pack", dir.string(), game().string(), "en"}};
  }, 1, {"pack en: cannot ", system_words(GetParam())});
}

INSTANTIATE_TEST_SUITE_P(, TroubleTest, ::testing::Values(Trouble::FullDisk, Trouble::ReadOnly),
                         [](const auto& info) { return info.param == Trouble::FullDisk ? "FullDisk" : "ReadOnly"; });

}  // namespace
}  // namespace velk
