// Finding and mounting the pack for the game text, on real folders and zips,
// with the log captured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "log_capture.hpp"
#include "packs/packs.hpp"
#include "settings/settings.hpp"
#include "velk/base/log.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder_cast.hpp"
#include "velk/testing/game_folder_translation.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::PackManifest;
using testing::PackTree;
using testing::text_bytes;

// Every record of the mount, info lines included, as "level message".
struct MountLog {
  // mount() appends and does not clear, so a log passed twice holds the lines of both mounts.
  std::vector<std::string> lines;
};

// Each test gets its own temporary folder with an empty packs folder on the game side and one on
// the config side. Tests fill these, adjust the settings and call mount(), then compare the pack
// and the exact log lines.
class PackMount : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game / "packs");
    fs::create_directories(config / "packs");
    settings.game_dir = game.string();
    settings.paths.config_dir = config;
    settings.language = 1;  // en
    // Everything but the pack messages is turned off, since the tests compare the whole list of
    // lines.
    base::log::set_filter("off,velk::packs=info");
  }
  // The filter is not part of the fixture and would otherwise stay in force for later tests in the
  // same process.
  void TearDown() override { base::log::set_filter("info"); }

  // Mounts with the console's records captured (info lines reach only the console).
  std::optional<formats::MountedPack> mount(MountLog& log) {
    ::testing::internal::CaptureStderr();
    // The locale is passed in as a function, so the automatic language does not depend on the
    // machine running the test.
    auto pack = mount_presentation_pack(settings, [] { return std::optional<std::string>("ja_JP.UTF-8"); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::size_t pos = 0;
    while (pos < err.size()) {
      const std::size_t end = err.find('\n', pos);
      // The last line may lack a newline; it is then taken up to the end of the text, and the loop
      // stops after it.
      std::string line = err.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      // "[date time level] velk::packs: text" -> "level text"
      const std::size_t close = line.find("] ");
      // Searches backwards from the bracket, so in "[date time info] velk::packs: x" it finds the
      // space before "info". A line without "] " is dropped by the check that follows.
      const std::size_t space = line.rfind(' ', close);
      if (close != std::string::npos && space != std::string::npos) {
        const std::string level = line.substr(space + 1, close - space - 1);
        const std::string rest = line.substr(close + 2);
        const std::string prefix = "velk::packs: ";
        // A record with another prefix keeps it, so it would show up as a difference in the
        // comparison.
        log.lines.push_back(level + " " + (rest.starts_with(prefix) ? rest.substr(prefix.size()) : rest));
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return pack;
  }

  // The messages list the game folder first and the config folder second, and the comparison is
  // exact.
  std::string folders_text() const {
    return "[\"" + (game / "packs").string() + "\", \"" + (config / "packs").string() + "\"]";
  }

  // Must stay the first member: game and config are built from it, and its destruction comes after
  // theirs.
  testing::TempDir tmp{"velk-packs"};
  fs::path game = tmp / "game";
  fs::path config = tmp / "config";
  Settings settings = Settings::built_in();
};

// An empty revision or source leaves the manifest's default alone and does not set an empty
// string.
PackTree english(std::string_view revision = "", std::string_view source = "") {
  PackManifest m;
  m.language = "en";
  if (!revision.empty()) m.revision = std::string(revision);
  if (!source.empty()) m.source = std::string(source);
  return testing::pack_tree(m, {{"text/en.json", text_bytes(R"({"k": "v"})")}});
}

TEST_F(PackMount, ThePackSettingFindsAPathOrANameInEitherFolder) {
  const fs::path outside = tmp / "elsewhere" / "mine";
  // The picture outside images/ counts too, which gives the 2 images in the log line.
  testing::write_pack_folder(outside, testing::pack_tree({}, {{"images/a.png", text_bytes("1")}, {"b.jpg", text_bytes("2")}}));
  settings.pack = outside.string();
  settings.game_text = "ja";  // plays no part when a pack is named
  MountLog log;
  auto pack = mount(log);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->id, "mine");
  // The parentheses are empty because this description names no language. The id comes from the
  // folder's name.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"info pack mine () mounted: 0 texts, 2 images, 0 pack fonts"}));

  // A name: "lang_de" finds lang_de.zip in the config folder's packs.
  PackManifest de;
  de.language = "de";
  testing::write_pack_zip(config / "packs" / "lang_de.zip",
                          testing::pack_tree(de, {{"text/de.json", text_bytes(R"({"a": "b"})")}}));
  settings.pack = "lang_de";
  MountLog zlog;
  pack = mount(zlog);
  ASSERT_TRUE(pack);
  // The description sets no id, so the zip's name without its extension is used.
  EXPECT_EQ(pack->id, "lang_de");
  EXPECT_EQ(pack->texts.at("a"), "b");

  fs::remove(config / "packs" / "lang_de.zip");
  MountLog none;
  // A named pack that is missing is not replaced by another one: the mount gives nothing and one
  // warning.
  EXPECT_FALSE(mount(none));
  EXPECT_EQ(none.lines, (std::vector<std::string>{"warning pack lang_de: not found in " + folders_text()}));
}

TEST_F(PackMount, TheWantedLanguage) {
  // Following the screen language: Japanese is the game's own, silently.
  settings.language = 0;
  MountLog ja;
  EXPECT_FALSE(mount(ja));
  EXPECT_TRUE(ja.lines.empty());
  // auto asks the system locale (ja_JP here).
  settings.language = 255;
  MountLog automatic;
  EXPECT_FALSE(mount(automatic));
  EXPECT_TRUE(automatic.lines.empty());

  // A language that only follows from the screen setting gives an info line when no pack has it,
  // while one asked for through game_text below gives a warning.
  settings.language = 1;
  MountLog en;
  EXPECT_FALSE(mount(en));
  EXPECT_EQ(en.lines, (std::vector<std::string>{"info no en presentation pack in " + folders_text() + "; vanilla text"}));

  settings.game_text = "ru";
  MountLog ru;
  EXPECT_FALSE(mount(ru));
  EXPECT_EQ(ru.lines, (std::vector<std::string>{"warning game_text ru: no such pack installed in " + folders_text() +
                                                "; original text"}));

  // Passed over in the search: dot entries, a folder without a description,
  // a text file named like a zip, another language.
  testing::write_pack_folder(game / "packs" / ".hidden", english());
  fs::create_directories(game / "packs" / "empty");
  std::ofstream(game / "packs" / "notes.zip") << "language = \"ru\"\n";
  std::ofstream(game / "packs" / ".zip") << "language = \"ru\"\n";
  PackManifest de;
  de.language = "de";
  testing::write_pack_folder(config / "packs" / "de", testing::pack_tree(de));
  MountLog still;
  EXPECT_FALSE(mount(still));
  // The lines equal those of the empty folders, so none of the entries passed over adds a message
  // of its own.
  EXPECT_EQ(still.lines, ru.lines);

  PackManifest r;
  r.language = "ru";
  r.id = "lang_ru";
  // The folder name says nothing of the language, so the match must come from the description. The
  // id there also takes precedence over the folder's name.
  testing::write_pack_folder(config / "packs" / "zz", testing::pack_tree(r, {{"pic\\x.png", text_bytes("x")}}));
  MountLog found;
  auto pack = mount(found);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->id, "lang_ru");
  ASSERT_TRUE(pack->images);
  EXPECT_TRUE(pack->images->find_by_name("x.png")) << "a backslash in a file name counts as a slash";
}

TEST(PackSearch, LaterCandidatesReplaceTheBestOnlyByStampOrRevision) {
  // The stamp is the first date in the text, wherever it stands, with the time only if that has
  // two-digit hours. "1:00" therefore leaves just the date, and a two-digit year gives no stamp.
  EXPECT_EQ(pack_source_stamp("thcrap 2024-06-01 12:00 UTC"), "2024-06-01 12:00");
  EXPECT_EQ(pack_source_stamp("built 2024-05-01, again 2024-07-01"), "2024-05-01");
  EXPECT_EQ(pack_source_stamp("2024-05-01 1:00"), "2024-05-01");
  EXPECT_EQ(pack_source_stamp("24-05-01"), "");
  // An equal revision never replaces, even with a later stamp. Otherwise a later stamp wins,
  // whatever the revisions, and equal stamps leave it to the revisions as numbers, so "10" beats
  // "9" although it sorts before it as text. A revision that is no number, or is 2 to the power 64
  // and so too large for 64 bits, does not replace. In the last case the stamp with a time counts
  // as later than the same date without one.
  const struct {
    const char *rev, *stamp, *best_rev, *best_stamp;
    bool replaces;
  } cases[] = {
      {"b", "2024-06-01 12:00", "a", "2024-05-01", true},
      {"b", "2024-05-01", "a", "2024-06-01 12:00", false},
      {"10", "2024-05-01", "9", "2024-05-01", true},
      {"+10", "", "9", "", true},
      {"9", "", "10", "", false},
      {"x", "", "9", "", false},
      {"18446744073709551616", "", "9", "", false},
      {"same", "2030-01-01", "same", "2020-01-01", false},
      {"", "", "", "", false},
      {"a", "2024-05-01 00:00", "b", "2024-05-01", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pack_candidate_replaces(c.rev, c.stamp, c.best_rev, c.best_stamp), c.replaces)
        << c.rev << " " << c.stamp << " vs " << c.best_rev << " " << c.best_stamp;
  }
  EXPECT_EQ(pack_default_id("/p/lang_en.zip"), "lang_en");
  // A name that is only a dot and an extension has no shorter stem, so it is kept whole.
  EXPECT_EQ(pack_default_id("/p/.zip"), ".zip");
  EXPECT_EQ(pack_default_id("/p/folder/"), "folder");
}

TEST_F(PackMount, TheBestCandidateAndTheGameFolderFirst) {
  // The id line goes in front because a TOML key written after a table header would belong to that
  // table. This relies on the description being the first entry of the tree and on it having no id
  // yet, since a repeated key is an error in TOML.
  auto with_id = [](PackTree t, const char* id) {
    t.front().bytes = text_bytes("id = \"" + std::string(id) + "\"\n" + std::string(t.front().bytes.begin(), t.front().bytes.end()));
    return t;
  };
  // This pack has the later stamp but the same revision as the one in the game folder, which is
  // searched first and so stays the best.
  testing::write_pack_folder(config / "packs" / "a", with_id(english("1", "2024-06-01"), "config_new"));
  testing::write_pack_folder(game / "packs" / "b", with_id(english("1", "2024-05-01"), "game_same_rev"));
  MountLog log;
  auto pack = mount(log);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->id, "game_same_rev") << "equal revisions keep the first found";
  // Now both the revision and the stamp differ from the game folder's pack, and the later stamp
  // lets this one replace it.
  testing::write_pack_folder(config / "packs" / "c", with_id(english("2", "2024-06-01"), "config_later"));
  pack = mount(log);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->id, "config_later");
}

TEST_F(PackMount, FolderPacksTakeRegularFilesOnlyWithinTheLimits) {
  const fs::path dir = config / "packs" / "p";
  testing::write_pack_folder(dir, english());
  fs::create_directories(tmp / "outside");
  std::ofstream(tmp / "outside" / "secret.png") << "s";
  fs::create_symlink(tmp / "outside" / "secret.png", dir / "linked.png");
  fs::create_directory_symlink(tmp / "outside", dir / "images");
  // This link points back to its own folder, so a walk that followed links would not come to an
  // end.
  fs::create_directory_symlink(dir, dir / "loop");
  // Opening a FIFO for reading normally waits for a writer, so a reader that tried it would hang
  // here.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  settings.pack = dir.string();
  MountLog log;
  auto pack = mount(log);
  ASSERT_TRUE(pack);
  EXPECT_TRUE(pack->images->empty()) << "no link is followed and the FIFO is not opened";
  EXPECT_EQ(pack->texts.at("k"), "v");

  // A sparse file past the budget is refused before it is read.
  {
    std::ofstream big(dir / "big.png");
  }
  // Gives the file a size one byte over the limit without writing any contents. The block above
  // has closed the stream by then.
  fs::resize_file(dir / "big.png", PACK_MAX_BYTES + 1);
  MountLog too_big;
  EXPECT_FALSE(mount(too_big));
  EXPECT_EQ(too_big.lines, (std::vector<std::string>{"warning pack " + dir.string() + ": pack folder holds more than 512 MiB"}));
  // Removed so that the next mount can fail on the number of files and not on their size.
  fs::remove(dir / "big.png");

  // The files are empty, so the size budget is not reached. Together with the description and the
  // text table already there, they pass the entry limit.
  for (std::uint64_t i = 0; i < PACK_MAX_ENTRIES; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".png"));
  MountLog many;
  EXPECT_FALSE(mount(many));
  EXPECT_EQ(many.lines, (std::vector<std::string>{"warning pack " + dir.string() + ": pack folder has more than 65536 files"}));
}

TEST_F(PackMount, ZipPacks) {
  // The same path is written again for each step below, so the setting can stay as it is.
  const fs::path zip = config / "packs" / "z.zip";
  settings.pack = zip.string();
  PackManifest m;
  m.language = "en";
  // Backslashes, code-page-437 names and an upper-case description.
  testing::write_pack_zip(zip,
                          {{"PACK.TOML", text_bytes(testing::pack_manifest_text(m))},
                           {"images\\ui\\a.png", text_bytes("1")},
                           {"\x81" "ber.png", text_bytes("2")},
                           {"text/", {}}},
                          {.deflate = true, .raw_name = true});
  MountLog log;
  auto pack = mount(log);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->id, "z");
  // The leading "images" folder is not part of the path a picture is looked up by.
  EXPECT_TRUE(pack->images->find_by_path("ui/a.png"));
  EXPECT_TRUE(pack->images->find_by_name("\xC3\xBC" "ber.png")) << "0x81 is u-umlaut in code page 437";
  // The mount above accepts the upper-case name because the setting gives the zip's path. The
  // search reads descriptions through this function and would pass the zip over.
  EXPECT_FALSE(read_zip_pack_toml(zip)) << "the search wants the exact name";

  testing::write_pack_zip(zip, testing::pack_tree(m));
  const auto doc = read_zip_pack_toml(zip);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["language"].value_or(std::string()), "en");

  testing::write_pack_zip_with_entries(zip, testing::pack_tree(m), PACK_MAX_ENTRIES);
  MountLog many;
  EXPECT_FALSE(mount(many));
  EXPECT_EQ(many.lines, (std::vector<std::string>{"warning pack " + zip.string() + ": pack zip has more than 65536 entries"}));

  // The limit is on the unpacked size, which this one entry exceeds by 1 MiB.
  testing::write_pack_zip_with_zeros(zip, testing::pack_tree(m), "images/huge.png", PACK_MAX_BYTES + 1024 * 1024);
  MountLog huge;
  EXPECT_FALSE(mount(huge));
  EXPECT_EQ(huge.lines, (std::vector<std::string>{"warning pack " + zip.string() + ": pack zip unpacks to more than 512 MiB"}));

  // Opening the stream empties the old zip, so the file holds only this text.
  std::ofstream(zip) << "not a zip";
  MountLog bad;
  EXPECT_FALSE(mount(bad));
  ASSERT_EQ(bad.lines.size(), 1u);
  EXPECT_TRUE(bad.lines[0].starts_with("warning pack " + zip.string() + ": ")) << bad.lines[0];
}

TEST_F(PackMount, TheSyntheticFoldersTranslationInBothForms) {
  for (bool zip : {false, true}) {
    // Clears the folder form left by the first pass, so the second pass can only find the zip.
    fs::remove_all(game / "packs");
    testing::write_translation_pack(game, "en", zip);
    MountLog log;
    auto pack = mount(log);
    ASSERT_TRUE(pack) << zip;
    EXPECT_EQ(pack->id, "lang_en");
    // The sum equals the size of the mounted table only while no key is used by both sets of
    // texts.
    const std::size_t texts = testing::cast_dialogue_texts().size() + testing::cast_ending_texts().size();
    EXPECT_EQ(pack->texts.size(), texts);
    EXPECT_TRUE(pack->images->find_by_path("title01.png")) << "the title sheet, for the sprite loader";
    EXPECT_EQ(pack->targets.at(formats::PackTarget::Dialogue), formats::FitMode::Wrap);
    // The one image is the title sheet looked up above.
    EXPECT_EQ(log.lines, (std::vector<std::string>{fmt::format("info pack lang_en (en) mounted: {} texts, 1 images, 0 pack fonts", texts)}));
  }
}

}  // namespace
}  // namespace velk
