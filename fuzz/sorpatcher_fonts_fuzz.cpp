// Arbitrary bytes as a declared font file: loading never fails the import (a
// bad file is a problem text), the naming table walk stays inside its table,
// and the chain and script counts take whatever the font maps.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz.hpp"
#include "velk/base/file.hpp"
#include "velk/sorpatcher/fontchain.hpp"
#include "velk/testing/font_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::sorpatcher;
  (void)name_strings(data, 1);
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velk-fuzz-font-" + std::to_string(::getpid()) + ".ttf");
  if (!velk::base::write_file_synced(path, data)) return;
  const DeclaredFont declared[] = {{"sorhub/lang_x", "f.ttf", "downloaded", path}};
  const LoadedFonts loaded = load_declared_fonts(declared);
  if (loaded.fonts.size() + loaded.problems.size() != 1) std::abort();
  const std::set<char32_t> needed = {U'a', U'Z', U'\u00e9', U'\u0434', U'\u4e2d', U'\U0001F600'};
  for (const FontInfo& f : loaded.fonts) {
    for (const std::string& n : f.names) (void)normalize_name(n);
  }
  const PackFontChain chain = build_pack_chain(loaded.fonts, DeclaredFace{"p", "Test Sans"}, needed);
  (void)script_coverage(needed, chain, {});
  std::filesystem::remove(path);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using velk::testing::TestFont;
  TestFont named = TestFont::boxes(1000, {{U'a', 500}, {U'\u0434', 500}});
  named.names = {{1, u"Test Sans"}, {0, u"(c) someone"}, {13, u"SIL Open Font License"}, {16, u"Test"}};
  TestFont bare = TestFont::boxes(1000, {{U'Z', 500}});
  return {velk::testing::write_truetype(named), velk::testing::write_truetype_collection({bare, named}),
          {'n', 'o', 't'}};
}
