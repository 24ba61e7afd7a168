// The pack build from a downloaded stack, on local folders: 33 dialogue
// tables, 222 spell cards with comments, music, every built-in text, two
// fonts and 40 pictures. The whole build (aim: under 0.5 s) and, apart, the
// table conversion, the slot count and the font steps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/output/text_ref.hpp"
#include "velk/sorpatcher/build.hpp"
#include "velk/sorpatcher/coverage.hpp"
#include "velk/sorpatcher/fontchain.hpp"
#include "velk/testing/end_writer.hpp"
#include "velk/testing/font_writer.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/msg_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using nlohmann::json;

// Writes a whole patch folder and the matching game sources, and describes both in input.
// input.sources points at this object's own sources and the destructor deletes root, so a Stack
// has to stay in place and outlive each use of input.
struct Stack {
  fs::path root = fs::temp_directory_path() / ("velk-bench-import-" + std::to_string(::getpid()));
  formats::TextSources sources;
  sorpatcher::ImportInput input;

  void put(const fs::path& rel, std::string_view text) { (void)base::write_file_synced(root / rel, text); }
  Stack() {
    // The benchmark library may call a benchmark several times in one process, and each call
    // builds a Stack under the same path, so the folder is emptied first.
    fs::remove_all(root);
    const auto msg = *formats::parse_msg_file(testing::sample_msg());
    for (auto& d : sources.dialogues) d = msg;
    for (auto& e : sources.endings) e = testing::sample_end();
    // Twenty comments of three lines, to match the rows "1" to "20" of three entries each in
    // musiccmt.js below.
    sources.music_comments.resize(20);
    for (auto& m : sources.music_comments) m.lines = {{'a'}, {'b'}, {'c'}};

    for (std::string_view stem : formats::DIALOGUE_STEMS) {
      // nlohmann reads a braced list of pairs that start with a string as an object, and other
      // lists as arrays. So "0" becomes an object with the entries 0_0 (one line) and 30_0 (three
      // lines), and "1" has one entry of two lines.
      json j = {{"0", {{"0_0", {{"lines", {"<n$Wächterin>Wer geht da?"}}}},
                       {"30_0", {{"lines", {"Nur die Hüterin.", "Tritt zur Seite.", "Jetzt."}}}}}},
                {"1", {{"0_0", {{"lines", {"Die Nacht wird still.", "Weiter."}}}}}}};
      put(fmt::format("de/velk/{}.dat.jdiff", stem), j.dump());
    }
    // Made as objects from the start, so that even one that gets no rows is written as {} and not
    // as null.
    json spells = json::object(), comments = json::object(), themes = json::object(), music = json::object();
    // Spell keys count from 0, "0" to "221". The music keys below count from 1, padded in
    // themes.js ("velk_01") and plain in musiccmt.js ("1").
    for (int c = 0; c < 222; ++c) {
      spells[std::to_string(c)] = fmt::format("Zauberkarte {} «Ёлка»", c);
      comments[std::to_string(c)] = {{"owner", "Die Hüterin"}, {"comment_1", {"Zeile eins.", "Zeile zwei."}}};
    }
    for (int t = 1; t <= 20; ++t) {
      themes[fmt::format("velk_{:02}", t)] = fmt::format("Melodie {}", t);
      music[std::to_string(t)] = {"@", "Erste Zeile.", "Zweite Zeile."};
    }
    json defs = json::object();
    for (const output::TextRef ref : output::text_ref_triples()) {
      const auto row = output::builtin_text(ref);
      // Texts without a patch key have nothing to be filed under and are skipped; texts that share
      // a key end up as one entry.
      if (!row.patch_key.empty()) defs[std::string(row.patch_key)] = "Übersetzt";
    }
    put("de/velk/spells.js", spells.dump());
    put("de/velk/spellcomments.js", comments.dump());
    put("de/themes.js", themes.dump());
    put("de/velk/musiccmt.js", music.dump());
    put("de/stringdefs.js", defs.dump());
    put("de/files.js", "{}");
    // One picture, encoded once and written under forty names, p00.png to p39.png.
    const auto png = testing::flat_png(64, 64, 200, 40, 40);
    for (int i = 0; i < 40; ++i) {
      (void)base::write_file_synced(root / fmt::format("de/velk/data/title/p{:02}.png", i), png);
    }
    // The two fonts share no character: a.ttf has the 94 from '!' to '~' plus nine German letters
    // and quotes, b.ttf the 256 from U+0400 to U+04FF. A spell title such as "Zauberkarte 7
    // «Ёлка»" therefore needs both, its Ё being U+0401.
    std::vector<std::pair<char32_t, std::uint16_t>> latin, cyrillic;
    for (char32_t c = U'!'; c <= U'~'; ++c) latin.emplace_back(c, 500);
    for (char32_t c : std::u32string(U"äöüßÄÖÜ«»")) latin.emplace_back(c, 500);
    for (char32_t c = U'\u0400'; c <= U'\u04FF'; ++c) cyrillic.emplace_back(c, 500);
    (void)base::write_file_synced(root / "de/a.ttf", testing::write_truetype(testing::TestFont::boxes(1000, latin)));
    (void)base::write_file_synced(root / "de/b.ttf", testing::write_truetype(testing::TestFont::boxes(1000, cyrillic)));

    input.id = "lang_de";
    input.title = "Deutsch";
    input.patch_dirs = {root / "de"};
    input.fonts = {{"sorhub/lang_de", "a.ttf", "downloaded", root / "de/a.ttf"},
                   {"sorhub/lang_de", "b.ttf", "downloaded", root / "de/b.ttf"}};
    input.sources = &sources;
  }
  ~Stack() { fs::remove_all(root); }
};

void BM_ImportPatchStack(benchmark::State& state) {
  Stack s;
  std::size_t n = 0;
  for (auto _ : state) {
    // A new folder name for each pass, pack0, pack1 and so on, so no build meets the output of an
    // earlier one. The finished pack is deleted with the clock stopped.
    s.input.target = s.root / fmt::format("pack{}", n++);
    auto r = sorpatcher::import_patch_stack(s.input);
    if (!r) state.SkipWithError(r.error().chain().c_str());
    state.PauseTiming();
    fs::remove_all(s.input.target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportPatchStack)->Unit(benchmark::kMillisecond);

void BM_ConvertTables(benchmark::State& state) {
  Stack s;
  // The patch files are read once, ahead of the loop, so only the conversion is timed. The notes
  // are made anew in each pass and carry nothing over.
  const auto patch = *sorpatcher::load_patch_tables(s.input.patch_dirs);
  for (auto _ : state) {
    sorpatcher::ImportNotes notes;
    benchmark::DoNotOptimize(sorpatcher::convert_patch_tables(patch, s.sources, notes));
  }
}
BENCHMARK(BM_ConvertTables)->Unit(benchmark::kMillisecond);

void BM_SlotCoverage(benchmark::State& state) {
  Stack s;
  sorpatcher::ImportNotes notes;
  const auto tables = sorpatcher::convert_patch_tables(*sorpatcher::load_patch_tables(s.input.patch_dirs), s.sources, notes);
  // slot_keys() is called inside the loop, so listing the slots is timed together with counting
  // them.
  for (auto _ : state) benchmark::DoNotOptimize(sorpatcher::slot_coverage(sorpatcher::slot_keys(s.sources), tables));
}
BENCHMARK(BM_SlotCoverage)->Unit(benchmark::kMillisecond);

// The tables are converted before the loop. Each pass then runs the font steps in order, as each
// feeds the next: the characters the tables need, the declared fonts, the chain built from both,
// and the coverage of that chain.
void BM_FontSteps(benchmark::State& state) {
  Stack s;
  sorpatcher::ImportNotes notes;
  const auto tables = sorpatcher::convert_patch_tables(*sorpatcher::load_patch_tables(s.input.patch_dirs), s.sources, notes);
  for (auto _ : state) {
    const auto needed = sorpatcher::needed_chars(tables);
    const auto loaded = sorpatcher::load_declared_fonts(s.input.fonts);
    const auto chain = sorpatcher::build_pack_chain(loaded.fonts, std::nullopt, needed);
    benchmark::DoNotOptimize(sorpatcher::script_coverage(needed, chain, {}));
  }
}
BENCHMARK(BM_FontSteps)->Unit(benchmark::kMillisecond);

}  // namespace
