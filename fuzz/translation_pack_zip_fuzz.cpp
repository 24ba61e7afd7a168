// Pack zips: the description look-up and the unpacking (with a small budget,
// so that the unpacked-size check is reached), then the tree reader.
#include "fuzz.hpp"

#include <algorithm>

#include "packs/pack_zip.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/game_folder_translation.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  (void)velk::zip_pack_toml_entry(data);
  auto entries = velk::unpack_pack_zip_bytes(data, 1 << 20);
  if (!entries) return;
  std::stable_sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  (void)velk::read_pack_dir(std::move(*entries), "fuzz");
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  velk::testing::TempDir tmp("velk-fuzz-pack");
  std::vector<std::vector<std::uint8_t>> out;
  const auto tree = velk::testing::translation_pack_tree("en");
  velk::testing::write_pack_zip(tmp / "a.zip", tree, {.deflate = true});
  velk::testing::write_pack_zip(tmp / "b.zip", tree, {.deflate = false, .raw_name = true});
  out.push_back(velk::testing::read_file(tmp / "a.zip"));
  out.push_back(velk::testing::read_file(tmp / "b.zip"));
  return out;
}
