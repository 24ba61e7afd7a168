/*
 * Tests the path from a storage holding the game's data file to the bytes and texts read out of
 * it. OpenGameData picks a pack or an archive and is polled until it yields a ContentSource, which
 * then reads members by name whichever kind it wraps. Further tests lay image replacements over
 * such reads and gather dialogue, endings and music comments with load_text_sources. Most inputs
 * are built in memory by the writers, so each case controls the exact members and the damage done
 * to them.
 */
#include "velk/formats/content.hpp"
#include "velk/formats/text_sources.hpp"

#include <gtest/gtest.h>

#include "velk/base/panic.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/pack_writer.hpp"

namespace velk::formats {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::MemoryStorage;

Bytes pack_with(std::string_view name, std::string_view bytes) {
  testing::PackWriter w;
  w.add(name, bytes);
  return w.finish();
}
Bytes archive_with(std::string name, std::string_view bytes) {
  const testing::ArchiveMember members[] = {{std::move(name), bytes_of(bytes)}};
  return testing::write_archive(members);
}

// Polls the open to its end; counts the polls that found the read not ready.
Expected<ContentSource, Error> open_all(OpenGameData& open, int* pending = nullptr) {
  // An empty result from poll() means the read is still pending. The loop ends on the first
  // result, success or error, because a further poll after that ends the process.
  for (;;) {
    if (auto done = open.poll()) return std::move(*done);
    if (pending) ++*pending;
  }
}

std::string read_text(const ContentSource& source, std::string_view name) {
  auto r = source.read(name);
  return r ? std::string(r->begin(), r->end()) : "error: " + r.error().display();
}

TEST(OpenGameData, PrefersThePackListedInAnyCase) {
  const struct {
    const char* rule;
    std::map<std::string, Bytes> files;
    std::string chosen;
    std::string result;  // what "who.txt" reads, or the open's error
  } cases[] = {
      {"both present", {{"velk.pak", pack_with("who.txt", "pack")}, {"velk.dat", archive_with("who.txt", "archive")}},
       "velk.pak", "pack"},
      {"archive only", {{"velk.dat", archive_with("WHO.TXT", "archive")}}, "velk.dat", "archive"},
      {"damaged pack, archive not tried",
       {{"velk.pak", bytes_of("VKPK broken")}, {"velk.dat", archive_with("who.txt", "archive")}}, "velk.pak",
       "error: velk.pak: not a VKPK pack; it is not this game's data file"},
      {"damaged archive", {{"velk.dat", bytes_of("nothing")}}, "velk.dat",
       "error: velk.dat: not a DRVA archive; it is not this game's data file"},
      {"no data file", {{"velk.pa", {}}}, "velk.dat", "error: cannot open velk.dat: No such file or directory"},
      // The literal lower-case name is read, so a storage that keeps case cannot find it.
      {"pack listed in upper case", {{"VELK.PAK", pack_with("who.txt", "pack")}}, "velk.pak",
       "error: cannot open velk.pak: No such file or directory"},
  };
  // A fresh storage per case keeps its list of reads separate. Comparing that list with the single
  // chosen name shows that a damaged or unreadable choice is reported and the other file is not
  // read as a fallback.
  for (const auto& c : cases) {
    auto storage = std::make_shared<MemoryStorage>();
    storage->files = c.files;
    OpenGameData open(storage);
    auto source = open_all(open);
    EXPECT_EQ(open.data_file(), c.chosen) << c.rule;
    EXPECT_EQ(storage->reads, std::vector<std::string>{c.chosen}) << c.rule;
    // Both kinds of failure end up as text: an open that failed gives its own message here, and a
    // member that cannot be read gives one through read_text.
    EXPECT_EQ(source ? read_text(*source, "who.txt") : "error: " + source.error().display(), c.result) << c.rule;
  }
}

TEST(OpenGameData, WaitsForTheStorageAndCannotBePolledAfterward) {
  auto storage = std::make_shared<MemoryStorage>();
  storage->files["velk.pak"] = testing::sample_pack();
  storage->pending_polls = 5;
  OpenGameData open(storage);
  int pending = 0;
  auto source = open_all(open, &pending);
  ASSERT_TRUE(source.has_value()) << source.error().display();
  // Five polls come back empty and the sixth delivers the source, so the count equals
  // pending_polls exactly.
  EXPECT_EQ(pending, 5);
  EXPECT_EQ(read_text(*source, "Title01.anm"), "title script");
  // open_all has already taken the result, so this poll is one too many. The exit takes place in a
  // child process, which lets the remaining tests run.
  EXPECT_EXIT(open.poll(), ::testing::ExitedWithCode(base::PANIC_EXIT_STATUS), "polled after it finished");
}

TEST(ContentSource, BothKindsReportFailuresAlike) {
  testing::PackWriter w;
  w.frame(FrameCodec::Stored).add("bad.txt", "bytes");
  Bytes tampered = w.finish();
  // The bit is flipped after finish(), so the hash in the pack still belongs to the untouched
  // bytes. The pack must still open, as value() below relies on it; the damage shows only when
  // bad.txt is read.
  tampered[32] ^= 1;
  const ContentSource pack(Pack::open(tampered).value());
  const ContentSource archive(Archive::open(archive_with("a.txt", "a")).value());

  // The error repeats the name in the caller's spelling, and pack and archive report a missing
  // member in the same way.
  EXPECT_EQ(pack.read("Gone.Anm").error(), ArchiveError::not_found("Gone.Anm"));
  EXPECT_EQ(archive.read("Gone.Anm").error().display(), "Gone.Anm not in archive");
  EXPECT_EQ(pack.read("bad.txt").error(), ArchiveError::from(PackError::hash("bad.txt")));
  EXPECT_NE(pack.pack(), nullptr);
  EXPECT_EQ(pack.archive(), nullptr);
}

TEST(ReadAssetWithOverride, ReplacementOnlyBesideARealMember) {
  const ContentSource source(Pack::open(testing::sample_pack()).value());
  MountedPack mounted;
  auto images = std::make_shared<PackImages>();
  // Keys of by_name are in lower case. The request for TITLE01.anm below finds this entry, so the
  // lookup has to fold the requested name first.
  images->by_name["title01.anm"] = std::make_shared<const std::vector<std::uint8_t>>(bytes_of("translated"));
  images->by_name["only-here.png"] = std::make_shared<const std::vector<std::uint8_t>>(bytes_of("new"));
  // The asset reader asks the by-name map only.
  images->by_path["ascii.anm"] = std::make_shared<const std::vector<std::uint8_t>>(bytes_of("by path"));
  mounted.images = images;
  // No images are set here, so the loop below covers a mounted pack without any, besides a null
  // pointer and a pack whose images lack the name.
  const MountedPack empty;

  auto hit = read_asset_with_override(source, &mounted, "TITLE01.anm");
  ASSERT_TRUE(hit.has_value());
  // The original bytes are returned beside the replacement and are not overwritten by it.
  EXPECT_EQ(hit->bytes, bytes_of("title script"));
  ASSERT_NE(hit->replacement, nullptr);
  EXPECT_EQ(*hit->replacement, bytes_of("translated"));

  for (const MountedPack* overrides : std::initializer_list<const MountedPack*>{&mounted, &empty, nullptr}) {
    auto plain = read_asset_with_override(source, overrides, "ascii.anm");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->replacement, nullptr);
  }
  // The source is what decides whether a member exists: a replacement alone does not create one,
  // and the read fails as it would without a mounted pack.
  auto lone = read_asset_with_override(source, &mounted, "only-here.png");
  ASSERT_FALSE(lone.has_value());
  EXPECT_EQ(lone.error().display(), "only-here.png not in archive");
}

TEST(EndingFiles, LastComponentAndExactNames) {
  // The path is cut after its last slash or backslash, whichever comes later. The index needs an
  // exact match, so END01A.END has none although only its case differs, and a path ending in a
  // separator leaves an empty name that has none either.
  const struct {
    std::string_view path;
    std::string_view last;
    std::optional<std::size_t> index;
  } cases[] = {
      {"end00a.end", "end00a.end", 0},
      {"data/ending\\staff00b.end", "staff00b.end", 13},
      {"ending/END01A.END", "END01A.END", std::nullopt},
      {"ending/", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_path_component(c.path), c.last) << c.path;
    EXPECT_EQ(ending_index(last_path_component(c.path)), c.index) << c.path;
  }
}

TEST(GameFolder, BothFormsHoldTheSameMembers) {
  testing::TempDir archive_dir, pack_dir;
  testing::write_game_folder(archive_dir.path(), {.pack = false});
  testing::write_game_folder(pack_dir.path(), {.pack = true});
  std::vector<ContentSource> sources;
  // The archive goes first, so sources[0] is the archive and sources[1] the pack in all the checks
  // below.
  for (const auto* dir : {&archive_dir, &pack_dir}) {
    OpenGameData open(MemoryStorage::of_folder(dir->path()));
    auto source = open_all(open);
    ASSERT_TRUE(source.has_value()) << source.error().display();
    sources.push_back(std::move(*source));
  }
  EXPECT_NE(sources[0].archive(), nullptr);
  EXPECT_NE(sources[1].pack(), nullptr);
  const auto& files = testing::game_data_files();
  // Without this, an empty list would let the comparison loop pass while checking nothing.
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    auto from_archive = sources[0].read(f.name);
    auto from_pack = sources[1].read(f.name);
    ASSERT_TRUE(from_archive.has_value()) << f.name << ": " << from_archive.error().display();
    ASSERT_TRUE(from_pack.has_value()) << f.name << ": " << from_pack.error().display();
    EXPECT_EQ(*from_archive, f.bytes) << f.name;
    EXPECT_EQ(*from_pack, f.bytes) << f.name;
  }
}

}  // namespace
}  // namespace velk::formats

namespace velk::formats {
namespace {

Bytes pack_of_files(const std::vector<testing::GameFile>& files) {
  testing::PackWriter w;
  for (const auto& f : files) w.add(f.name, f.bytes);
  return w.finish();
}

TEST(LoadTextSources, CollectsWhatReadsAndParses) {
  auto files = testing::game_data_files();
  // One dialogue file and one ending are left out to show that a missing member leaves its own
  // slot empty and does not fail the load.
  std::erase_if(files, [](const testing::GameFile& f) { return f.name == "msg4dm.dat" || f.name == "staff00.end"; });
  for (auto& f : files) {
    if (f.name == "msg2b.dat") f.bytes = bytes_of("\x01");  // too short to parse
  }
  // The directory and the upper-case extension are deliberate: the pack reader must still be
  // chosen from this name.
  auto text = load_text_sources("data/VELK.PAK", pack_of_files(files));
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_EQ(text->data_digest.size(), 32u);  // a few files are not the game's data

  // A missing file gives nullopt, the same value an absent ending has, so the loop over
  // ENDING_FILES can compare both sides directly for present and missing files alike.
  auto bytes_of_file = [&](std::string_view name) -> std::optional<Bytes> {
    for (const auto& f : files) {
      if (f.name == name) return f.bytes;
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < DIALOGUE_STEMS.size(); ++i) {
    const std::string name = std::string(DIALOGUE_STEMS[i]) + ".dat";
    // A file that is missing and one that is present but does not parse look the same to the
    // caller: an empty entry at that index.
    if (name == "msg4dm.dat" || name == "msg2b.dat") {
      EXPECT_FALSE(text->dialogues[i].has_value()) << name;
    } else {
      ASSERT_TRUE(text->dialogues[i].has_value()) << name;
      EXPECT_EQ(text->dialogues[i]->data, *bytes_of_file(name)) << name;
    }
  }
  EXPECT_FALSE(text->dialogues[12].has_value());  // msg4dm's place in the game's order
  for (std::size_t i = 0; i < ENDING_FILES.size(); ++i) {
    EXPECT_EQ(text->endings[i], bytes_of_file(ENDING_FILES[i])) << ENDING_FILES[i];
  }
  EXPECT_FALSE(text->endings[12].has_value());
  EXPECT_EQ(text->music_comments, parse_musiccmt(*bytes_of_file("musiccmt.txt")));
  EXPECT_FALSE(text->music_comments.empty());
}

TEST(LoadTextSources, TheFileNameChoosesTheReader) {
  auto archive = load_text_sources("velk.dat", testing::game_data_archive());
  ASSERT_TRUE(archive.has_value()) << archive.error().display();
  // The digest is filled for a pack, with 32 bytes, and stays empty for an archive.
  EXPECT_TRUE(archive->data_digest.empty());
  EXPECT_TRUE(archive->dialogues[0].has_value());

  auto no_texts = load_text_sources("other.pak", testing::sample_pack());
  ASSERT_TRUE(no_texts.has_value());
  EXPECT_FALSE(no_texts->endings[0].has_value());
  // Even though the ending is absent, the music comment list holds one entry rather than none.
  EXPECT_EQ(no_texts->music_comments.size(), 1u);

  // The name alone selects the reader and its content is not probed: an archive called velk.pak
  // fails as a pack, and velk.pak.bak goes to the archive reader because only the final extension
  // counts.
  EXPECT_EQ(load_text_sources("velk.pak", testing::game_data_archive()).error().display(), "not a VKPK pack");
  EXPECT_EQ(load_text_sources("velk.pak.bak", testing::game_data_pack()).error().display(), "not a DRVA archive");
}

}  // namespace
}  // namespace velk::formats
