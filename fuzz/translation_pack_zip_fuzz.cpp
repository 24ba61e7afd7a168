// Pack zips: the description look-up and the unpacking (with a small budget,
// so that the unpacked-size check is reached), then the tree reader. The
// seeds reach every kind of entry the reader sorts and each way a
// description fails.
#include "fuzz.hpp"

#include <algorithm>

#include "packs/pack_zip.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder_front_end.hpp"
#include "velk/testing/raw_zip.hpp"
#include "velk/testing/translation_pack_writer.hpp"
#include "velk/testing/game_folder_translation.hpp"

namespace {

// The unpacked total allowed here: small, so that inputs past it stay cheap.
constexpr std::uint64_t FUZZ_BUDGET = 64 * 1024;

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  (void)velk::zip_pack_toml_entry(data);
  auto entries = velk::unpack_pack_zip_bytes(data, FUZZ_BUDGET);
  if (!entries) return;
  std::stable_sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  (void)velk::read_pack_dir(std::move(*entries), "fuzz");
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  TempDir tmp("velk-fuzz-pack");
  std::vector<std::vector<std::uint8_t>> out;
  int n = 0;
  auto zip = [&](const PackTree& tree, ZipEntryOptions options = {.deflate = true}) {
    const auto file = tmp / ("z" + std::to_string(n++) + ".zip");
    write_pack_zip(file, tree, options);
    out.push_back(read_file(file));
  };
  // The synthetic game's pack, deflated and stored with raw names.
  const PackTree synthetic = translation_pack_tree("en");
  zip(synthetic);
  zip(synthetic, {.deflate = false, .raw_name = true});

  // Every kind of file a pack may hold, and the ones it may not.
  PackManifest m;
  m.id = "lang_xx";
  m.language = "xx";
  m.extra =
      "[targets]\ndialogue = \"wrap\"\nspell = \"shrink\"\nending = \"nowhere\"\nx = 1\n"
      "[fonts]\ntext = \"fonts/A.TTF\"\nfallback = [\"fonts/b.otf\", 3, \"fonts/missing.ttc\"]\n";
  const PackTree full = pack_tree(m, {{"text/a.json", text_bytes(R"({"a": "b", "c": [1, {"d": 2}], "e": null})")},
                                      {"text/b.json", text_bytes("{\"a\": ")},
                                      {"text/c.json", text_bytes("\xEF\xBB\xBF{\"a\": \"b\"}")},
                                      {"text/d.json", text_bytes("[\"a\"]")},
                                      {"text/e.txt", text_bytes("a")},
                                      {"fonts/A.TTF", text_bytes("font a")},
                                      {"fonts/b.otf", text_bytes("font b")},
                                      {"fonts/c.bin", text_bytes("c")},
                                      {"images\\data\\x.png", flat_png(2, 2, 1, 2, 3)},
                                      {"images/etama.jpg", text_bytes("jpg")},
                                      {"icon.png", text_bytes("png")},
                                      {"se/a.wav", {}},
                                      {"ecl/stage1.ecl", text_bytes("logic")},
                                      {"LICENSE", {}},
                                      {"README.md", text_bytes("readme")}});
  zip(full);
  zip(full, {.deflate = false});

  // Descriptions that fail: another case, another class, bad TOML, bad UTF-8, none.
  PackTree upper = synthetic;
  upper.front().path = "PACK.TOML";
  zip(upper);
  PackManifest logic;
  logic.language = "en";
  logic.extra = "class = \"logic\"\n";
  zip(pack_tree(logic));
  zip({{"pack.toml", text_bytes("language = \"en\n")}});
  zip({{"pack.toml", text_bytes("language = \"\xFF\xFE\"\n")}});
  zip({{"text/a.json", text_bytes("{}")}});

  // Past the fuzz budget, and a long list of entries.
  write_pack_zip_with_zeros(tmp / "zeros.zip", synthetic, "images/big.png", FUZZ_BUDGET + 1);
  out.push_back(read_file(tmp / "zeros.zip"));
  write_pack_zip_with_entries(tmp / "many.zip", synthetic, 40);
  out.push_back(read_file(tmp / "many.zip"));

  // What the writer will not make: a folder entry, a size that lies, a
  // code-page-437 name, an encrypted entry.
  const Bytes toml = text_bytes(pack_manifest_text(m));
  const RawZipEntry raw[] = {{.name = "images/", .data = {}, .unix_mode = 040755},
                             {.name = "pack.toml", .data = toml, .utf8 = true},
                             {.name = "text/a.json", .data = text_bytes(R"({"a": "b"})"), .recorded_size = 3},
                             {.name = "images/\x82t\x82.png", .data = text_bytes("png"), .host = 0},
                             {.name = "text/s.json", .data = text_bytes("{}"), .encrypted = true}};
  out.push_back(raw_zip(raw));
  return out;
}
