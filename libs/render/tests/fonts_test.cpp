// Faces, the font file cache, the dialogue font's discovery and the chain, on
// TrueType files written by the test font writer (every metric known).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "velk/base/log.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/render/fonts.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::render {
namespace {

namespace fs = std::filesystem;
using testing::TestFont;

// Every call installs the hook again, but the list lives as long as the process. A test therefore
// clears it before provoking records, and removes the hook when done. The level is ignored, so
// whatever reaches the hook is collected.
std::vector<std::string>& warnings() {
  static std::vector<std::string> seen;
  base::log::set_record_hook([](base::log::Level, std::string_view target, std::string_view message) {
    seen.push_back(std::string(target) + " " + std::string(message));
  });
  return seen;
}

// Takes its bytes by value, so a caller that still needs them can pass a copy.
FontBytes shared(std::vector<std::uint8_t> b) { return std::make_shared<const FontData>(std::move(b)); }

// A parse failure is recorded without ending the test, because ASSERT cannot be used in a function
// that returns a value. The caller then gets null.
std::shared_ptr<FontFace> face_of(const TestFont& f) {
  auto r = FontFace::parse(shared(testing::write_truetype(f)));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : nullptr;
}

// A directory removed with its contents at the end of the test. Font files are cached by path text
// for the whole process, so a fresh directory also keeps one test from meeting another's cached
// entries.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    // The process id separates test binaries running side by side, the counter separates
    // directories within one process.
    path_ = fs::temp_directory_path() / ("velk-fonts-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const auto p = path_ / name;
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // path is returned. Writing an existing name replaces its content.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(FontFace, MetricsAndWidthAreTheUnscaledAdvancesTimesSizeOverUnitsPerEm) {
  auto f = face_of(TestFont::boxes(2048, {{U'A', 1229}, {U'B', 600}, {U' ', 512}}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->units_per_em(), 2048u);
  EXPECT_EQ(f->advance(f->glyph_index(U'A')), 1229);
  // Glyph 0 is the answer for a character the face does not map.
  EXPECT_EQ(f->glyph_index(U'Z'), 0u);
  const FontFace* faces[] = {f.get()};
  const float size = 37.5f;
  // The advances are 1229, 512 and 600 units, 2341 together, so the width is 2341 * 37.5 / 2048,
  // about 42.87 pixels.
  const float want = 1229.0f * size / 2048.0f + 512.0f * size / 2048.0f + 600.0f * size / 2048.0f;
  EXPECT_FLOAT_EQ(measure_text_width(faces, "A B", size), want);
  EXPECT_EQ(measure_text_width(faces, "", size), 0.0f);
  // A character the face lacks measures as its glyph 0 (1024 units wide).
  EXPECT_FLOAT_EQ(measure_text_width(faces, "Z", 2048.0f), 1024.0f);
  // With no face at all there is not even a glyph 0 to measure, so the width is zero.
  EXPECT_EQ(measure_text_width(std::span<const FontFace* const>{}, "AB", 10.0f), 0.0f);
}

TEST(FontFace, RefusesBytesThatAreNoUsableFace) {
  EXPECT_EQ(FontFace::parse(shared({1, 2, 3, 4, 5, 6, 7, 8})).error(), "InvalidFont");
  EXPECT_FALSE(FontFace::parse(shared({})).has_value());
  // This font differs from a usable one only in lacking a Unicode character map, so the refusal
  // must come from that.
  TestFont no_cmap = TestFont::boxes(1000, {{U'A', 500}});
  no_cmap.unicode_cmap = false;
  EXPECT_FALSE(FontFace::parse(shared(testing::write_truetype(no_cmap))).has_value());
}

TEST(FontFace, UsesOnlyTheFirstFaceOfACollection) {
  // The faces disagree on the advance of 'A', and 'B' exists only in the second, so any use of the
  // second face would show.
  auto ttc = testing::write_truetype_collection(
      {TestFont::boxes(1000, {{U'A', 300}}), TestFont::boxes(1000, {{U'A', 900}, {U'B', 100}})});
  auto f = FontFace::parse(shared(ttc));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ((*f)->advance((*f)->glyph_index(U'A')), 300);
  EXPECT_EQ((*f)->glyph_index(U'B'), 0u);
}

TEST(FontChain, ChoosesTheFirstFaceWithTheCharacterElseTheFirstFacesGlyphZero) {
  auto p1 = face_of(TestFont::boxes(1000, {{U'A', 100}}));
  auto p2 = face_of(TestFont::boxes(1000, {{U'A', 200}, {U'B', 300}}));
  auto jp = face_of(TestFont::boxes(1000, {{U'B', 400}, {U'\u3042', 1000}}));
  // The pack faces come first in their given order and the dialogue face last. At size 1000 with
  // 1000 units per em, each width below equals the advance, which names the face that was chosen.
  FontChain chain{{p1, p2}, jp};
  ASSERT_EQ(chain.faces().size(), 3u);
  EXPECT_EQ(chain.faces()[2], jp.get());
  EXPECT_FLOAT_EQ(measure_text_width(chain, "A", 1000), 100);        // first pack face
  EXPECT_FLOAT_EQ(measure_text_width(chain, "B", 1000), 300);        // second pack face
  EXPECT_FLOAT_EQ(measure_text_width(chain, "\u3042", 1000), 1000);  // only the dialogue face
  EXPECT_FLOAT_EQ(measure_text_width(chain, "\u4e00", 1000), 500);   // nobody: p1's glyph 0
  EXPECT_EQ(choose_face(chain.faces(), U'\u4e00').face, p1.get());
  EXPECT_EQ(choose_face(chain.faces(), U'\u4e00').glyph, 0u);
  // An empty chain measures as zero, as an empty list of faces does.
  EXPECT_EQ(measure_text_width(FontChain{}, "AB", 10), 0.0f);
}

TEST(FontFileCache, ReadsEachPathTextOnceAndKeepsFailedParses) {
  TempDir dir;
  const auto good = testing::write_truetype(TestFont::boxes(1000, {{U'A', 500}}));
  const std::string path = dir.write("a.ttf", good);
  auto first = load_font_file(path);
  ASSERT_TRUE(first);
  // A changed file is not read again under the same path text ...
  dir.write("a.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'A', 700}})));
  auto second = load_font_file(path);
  ASSERT_TRUE(second);
  // The same address shows that the second load returned the stored bytes and read nothing.
  EXPECT_EQ(first->get(), second->get());
  // ... but another text naming the same file is a new entry.
  auto other = load_font_file((dir.path() / "." / "a.ttf").string());
  ASSERT_TRUE(other);
  EXPECT_NE(other->get(), first->get());

  // A file that is no font is remembered as read: fixing it on disk does not help.
  const std::string bad = dir.write("bad.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  // This load stores the failure, which is what the load after the repair meets.
  EXPECT_FALSE(load_font_file(bad));
  dir.write("bad.ttf", good);
  EXPECT_FALSE(load_font_file(bad));

  // A missing file is not cached: it loads once it exists.
  const std::string late = (dir.path() / "late.ttf").string();
  EXPECT_FALSE(load_font_file(late));
  dir.write("late.ttf", good);
  EXPECT_TRUE(load_font_file(late));

  // Only regular files within the cap are read (a sparse file costs no disk).
  const std::string huge = dir.write("huge.ttc", good);
  // The file still begins with a good font and is one byte over the cap, so only its size can
  // cause the refusal.
  fs::resize_file(huge, formats::port_choices::FONT_FILE_MAX + 1);
  EXPECT_FALSE(load_font_file(huge));
  EXPECT_FALSE(load_font_file(dir.path().string()));
  const auto fifo = (dir.path() / "fifo.ttf").string();
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(load_font_file(fifo));
}

// The read's one line says "CJK font" only of a face with kana, and gives the
// size in whole KiB, nothing else.
TEST(FontFileCache, TheReadsLineNamesACjkFontOnlyWhenTheFileIsOne) {
  TempDir dir;
  const std::string kana = dir.write("kana.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'\u3042', 1000}})));
  const std::string latin = dir.write("latin.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'A', 500}})));
  // 3000 bytes are 2.93 KiB, and whole KiB are cut down, not rounded: the line must say 2.
  const std::string junk = dir.write("junk.ttf", std::vector<std::uint8_t>(3000, 7));
  // The filter lets info lines of this target through for the capture; the plain info filter is
  // set again afterwards.
  base::log::set_filter("velk_render::text=info");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_font_file(kana));
  EXPECT_TRUE(load_font_file(latin));
  EXPECT_FALSE(load_font_file(junk));
  EXPECT_TRUE(load_font_file(kana)) << "cached: no second line";
  const std::string out = ::testing::internal::GetCapturedStderr();
  base::log::set_filter("info");
  const auto kib = [](const std::string& p) { return std::to_string(fs::file_size(p) / 1024); };
  const std::string want[] = {
      "velk_render::text: CJK font: " + kana + " (" + kib(kana) + " KiB)\n",
      "velk_render::text: font file without Japanese glyphs: " + latin + " (" + kib(latin) + " KiB)\n",
      "velk_render::text: font file without Japanese glyphs: " + junk + " (2 KiB)\n"};
  std::size_t at = 0;
  for (const std::string& line : want) {
    // Each search starts after the previous match, so the lines must also appear in the order of
    // the loads.
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "in\n" << out;
    at = found + line.size();
  }
  // The first check covers the output after the last expected line. The second starts behind the
  // first mention of the kana file, so a repeated line for it is found between the others too.
  EXPECT_EQ(out.find("CJK font", at), std::string::npos) << out;
  EXPECT_EQ(out.find("velk_render::text: CJK font: " + kana, out.find(kana) + kana.size()), std::string::npos) << out;
}

// Resident kB of the process's mapping that starts at `start`, from its smaps.
long resident_kb_at(const void* start) {
  // Every mapping in smaps opens with a line such as "7f00-7f10 r--p", followed by lines of the
  // form "Name: value". A dash within the first 17 characters and before any space marks the
  // opening line; an Rss line counts only while the last opening line began at the wanted address.
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool in = false;
  while (std::getline(smaps, line)) {
    const auto dash = line.find('-');
    if (dash != std::string::npos && dash <= 16 && line.find(' ') > dash) {
      in = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16) == reinterpret_cast<std::uintptr_t>(start);
    } else if (in && line.rfind("Rss:", 0) == 0) {
      return std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  // Distinct from 0, which means that the mapping exists but has no page resident.
  return -1;
}

// Letting a font's pages go keeps its bytes: a mapping's pages leave the
// process and come back from the file, held bytes stay as they are.
TEST(FontData, ReleasingResidentPagesKeepsEveryByte) {
  TempDir dir;
  // The odd 123 bytes leave the last page partly filled, so the end of the file is tested as well.
  std::vector<std::uint8_t> pattern(256 * 1024 + 123);
  // i * 7 alone repeats every 256 bytes, which would make all 4096-byte pages alike. Adding the
  // page number tells them apart: byte 0 is 0 and byte 4096 is 1, so a page restored from the
  // wrong offset is noticed.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  const std::string path = dir.write("big.ttc", pattern);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    FontBytes bytes;
  };
  // The descriptor is closed right after this, which a file mapping survives. The held case gets
  // its own copy of the pattern.
  const Case cases[] = {{"mapped", FontData::map_file(fd, pattern.size(), path)}, {"held", shared(pattern)}};
  ::close(fd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.bytes);
    ASSERT_EQ(c.bytes->size(), pattern.size());
    // Reading every byte also brings the mapping's pages into memory, so the release has something
    // to let go.
    const std::vector<std::uint8_t> read(c.bytes->data(), c.bytes->data() + c.bytes->size());
    EXPECT_EQ(read, pattern);
    c.bytes->release_resident_pages();
    if (c.bytes->mapped()) {
      EXPECT_EQ(resident_kb_at(c.bytes->data()), 0) << "the pages stayed in the process";
    }
    const std::vector<std::uint8_t> again(c.bytes->data(), c.bytes->data() + c.bytes->size());
    EXPECT_EQ(again, pattern);
    if (c.bytes->mapped()) {
      // The second read must have fetched the pages again, which shows that the zero above came
      // from the release.
      EXPECT_GT(resident_kb_at(c.bytes->data()), 0);
    }
  }
}

// A font file cut short while a face reads it (an upgrade rewriting it in
// place, a full disk) costs its glyphs, never the process.
TEST(FontData, AFileCutShortWhileInUseIsReportedOnceAndGivesNoGlyphs) {
  TempDir dir;
  const std::string path = dir.write("cut.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'A', 500}, {U'B', 600}})));
  auto bytes = load_font_file(path);
  ASSERT_TRUE(bytes);
  // Only mapped bytes can lose their file, so with a held copy the rest of the test would prove
  // nothing.
  ASSERT_TRUE((*bytes)->mapped());
  auto face = FontFace::parse(*bytes);
  ASSERT_TRUE(face);
  ASSERT_NE((*face)->glyph_index(U'A'), 0u);
  auto& seen = warnings();
  seen.clear();
  // The mapping keeps its length while the file behind it is now empty. Touching such a page
  // normally raises SIGBUS, which would end the process.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  struct NullSink final : OutlineSink {
    void move_to(float, float) override {}
    void line_to(float, float) override {}
    void quad_to(float, float, float, float) override {}
    void cubic_to(float, float, float, float, float, float) override {}
  } sink;
  GlyphBox box;
  // The results are dropped because these calls only serve to run into the cut; what they return
  // is not checked.
  for (char32_t c : {U'A', U'B'}) (void)(*face)->outline((*face)->glyph_index(c), sink, box);
  // A read of the bytes themselves meets the cut too.
  EXPECT_EQ((*bytes)->data()[(*bytes)->size() - 1], 0);
  EXPECT_TRUE((*face)->cut_short());
  // The same lookup gave a nonzero glyph before the cut. Once the face knows it was cut, lookups,
  // advances and outlines all come back empty.
  EXPECT_EQ((*face)->glyph_index(U'A'), 0u);
  EXPECT_EQ((*face)->advance(1), 0);
  EXPECT_FALSE((*face)->outline(1, sink, box));
  const std::string reported =
      "velk_render::text " + path + ": the font file was cut short while in use; text it no longer holds stays blank";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), reported), 1) << ::testing::PrintToString(seen);
  // The next load reads the file as it is now: empty, so no font.
  EXPECT_FALSE(load_font_file(path));
  base::log::set_record_hook({});
}

TEST(FontFileCache, ConcurrentLoadsOfOnePathShareOneRead) {
  TempDir dir;
  const std::string path = dir.write("c.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'A', 500}})));
  // Each thread writes only its own element, so the vector needs no lock.
  std::vector<const void*> seen(8);
  {
    // The inner block ends by joining the threads, so all eight results are written before they
    // are compared.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        auto b = load_font_file(path);
        seen[i] = b ? b->get() : nullptr;
      });
    }
  }
  for (const void* p : seen) {
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p, seen[0]);
  }
}

TEST(FontChain, DialogueFontFromTheUserPathThenTheCandidates) {
  TempDir dir;
  // Each usable file gives 'A' its own advance, 111 or 222, so the advance tells which file was
  // chosen.
  const auto user = dir.write("user.ttf", testing::write_truetype(TestFont::boxes(1000, {{U'A', 111}})));
  const auto cand = dir.write("cand.ttc", testing::write_truetype_collection({TestFont::boxes(1000, {{U'A', 222}})}));
  const auto not_font = dir.write("notfont.ttf", {'x', 'y', 'z', 'z', 'y'});
  const std::string missing = (dir.path() / "missing.ttf").string();
  // The missing file stands first, so the search has to go past an absent candidate. The views
  // point into the strings above, which must outlive them.
  const std::vector<std::string_view> candidates = {missing, cand};
  auto& warned = warnings();
  warned.clear();

  struct Case {
    std::optional<std::string> user;
    std::int32_t advance;
  };
  // A user path that is no font, or does not exist, falls back to the candidates just as no path
  // does.
  for (const Case& c : {Case{user, 111}, Case{not_font, 222}, Case{missing, 222}, Case{std::nullopt, 222}}) {
    FontChain chain = build_font_chain(c.user, {}, candidates);
    ASSERT_TRUE(chain.dialogue_face);
    EXPECT_EQ(chain.dialogue_face->advance(chain.dialogue_face->glyph_index(U'A')), c.advance);
  }
  // A user font that was passed over causes no record as long as a candidate takes its place.
  EXPECT_TRUE(warned.empty());

  FontChain none = build_font_chain(std::nullopt, {}, std::vector<std::string_view>{missing});
  EXPECT_FALSE(none.dialogue_face);
  EXPECT_TRUE(none.faces().empty());
  // The list was empty until here, so the single record belongs to the chain that found no font.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], "velk_render::text no Japanese font found (set VELK_FONT); dialogue text stays blank");
  base::log::set_record_hook({});
}

TEST(FontChain, KeepsThePackFontsThatParseInOrder) {
  auto& warned = warnings();
  warned.clear();
  std::vector<std::vector<std::uint8_t>> pack = {
      testing::write_truetype(TestFont::boxes(1000, {{U'A', 10}})),
      {'b', 'r', 'o', 'k', 'e', 'n', '!', '!'},
      testing::write_truetype(TestFont::boxes(1000, {{U'A', 30}})),
  };
  FontChain chain = build_font_chain(std::nullopt, std::move(pack), std::vector<std::string_view>{});
  // The broken middle file is left out and the third moves up to index 1, recognised by its
  // advance of 30.
  ASSERT_EQ(chain.pack_faces.size(), 2u);
  EXPECT_EQ(chain.pack_faces[1]->advance(1), 30);
  ASSERT_EQ(warned.size(), 2u);  // the missing Japanese font, then the broken pack file
  EXPECT_EQ(warned[1], "velk_render::text pack font: InvalidFont");
  base::log::set_record_hook({});
}

TEST(FontChain, NotoMeasuresKanaAtOneEm) {
  // This depends on a font of the system, so the test is skipped where the file cannot be loaded.
  auto bytes = load_font_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (!bytes) GTEST_SKIP() << "Noto Sans CJK is not installed";
  auto face = FontFace::parse(*bytes);
  ASSERT_TRUE(face.has_value());
  const FontFace* faces[] = {face->get()};
  // Three kana of one em each at size 16 make 48.
  EXPECT_FLOAT_EQ(measure_text_width(faces, "\u3042\u3044\u3046", 16.0f), 48.0f);
  // Latin falls back to nobody: Noto has it, with its own proportional advance.
  const float a = static_cast<float>((*face)->advance((*face)->glyph_index(U'a')));
  EXPECT_FLOAT_EQ(measure_text_width(faces, "a", 24.0f), a * 24.0f / 1000.0f);
  // A pack face in front: its own 'A', Noto's kana, its glyph 0 for what neither has.
  FontChain chain{{face_of(TestFont::boxes(2048, {{U'A', 1500}}))}, *face};
  // 'A' comes from the front face, 1500 * 32 / 2048 = 23.4375, and the kana adds one em of 32.
  EXPECT_FLOAT_EQ(measure_text_width(chain, "A\u3042", 32.0f), 1500.0f * 32.0f / 2048.0f + 32.0f);
  // Neither face has this character, so the front face's glyph 0 is measured: 1024 units of 2048,
  // half an em, 16 pixels.
  EXPECT_FLOAT_EQ(measure_text_width(chain, "\U0010FFFD", 32.0f), 1024.0f * 32.0f / 2048.0f);
}

}  // namespace
}  // namespace velk::render
