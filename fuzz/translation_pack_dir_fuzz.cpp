// The presentation pack reader over arbitrary entry lists: each entry is a
// one-byte name length, the name, a two-byte little-endian data length and
// the data, until the input ends.
#include "fuzz.hpp"

#include <algorithm>

#include "packs/packs.hpp"
#include "velk/testing/game_folder_translation.hpp"

namespace {

// Writes a tree in the entry format that velk_fuzz_one reads. Names are cut to 255 bytes and data
// to 65,535, the most their length fields can hold, so a recorded length matches the bytes that
// follow it.
std::vector<std::uint8_t> encode(const velk::testing::PackTree& tree) {
  std::vector<std::uint8_t> out;
  for (const auto& f : tree) {
    const std::size_t n = std::min<std::size_t>(f.path.size(), 255);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), f.path.begin(), f.path.begin() + static_cast<std::ptrdiff_t>(n));
    const std::size_t len = std::min<std::size_t>(f.bytes.size(), 0xFFFF);
    // Low byte first: 300 is written as 2C 01.
    out.push_back(static_cast<std::uint8_t>(len & 0xFF));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.insert(out.end(), f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(len));
  }
  return out;
}

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  std::vector<velk::PackFileEntry> entries;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t want = data[at];
    ++at;
    // Lengths are clamped, not rejected: a name length of 10 with 4 bytes left gives a 4-byte
    // name, so any input yields a list.
    const std::size_t n = std::min<std::size_t>(want, data.size() - at);
    std::string name(reinterpret_cast<const char*>(data.data() + at), n);
    at += n;
    std::size_t len = 0;
    // With fewer than two bytes left the entry has no data, and a single leftover byte is read as
    // the next name length. The loop still ends, since each pass consumes at least that length
    // byte.
    if (at + 2 <= data.size()) {
      len = data[at] | (std::size_t{data[at + 1]} << 8);
      at += 2;
    }
    len = std::min(len, data.size() - at);
    entries.push_back({std::move(name), std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                                  data.begin() + static_cast<std::ptrdiff_t>(at + len))});
    at += len;
  }
  // Entries go to the reader in path order. The stable sort keeps entries with the same path in
  // input order, so an input gives the same list on each run.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  auto pack = velk::read_pack_dir(std::move(entries), "fuzz");
  // An accepted pack must have its images set, even when no entry is a picture.
  if (pack && !pack->images) __builtin_trap();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using velk::testing::text_bytes;
  velk::testing::PackManifest m;
  m.language = "en";
  m.extra = "[targets]\ndialogue = \"wrap\"\nx = 1\n[fonts]\ntext = \"fonts/a.ttf\"\nfallback = [\"fonts/b.otf\", 3]\n";
  // The second tree mixes in cut-off JSON, a font whose case differs from the manifest's, a path
  // with backslashes and files without data.
  return {encode(velk::testing::translation_pack_tree("en")),
          encode(velk::testing::pack_tree(m, {{"text/a.json", text_bytes(R"({"a": "b", "c": [1, {"d": 2}]})")},
                                              {"text/b.json", text_bytes("{\"a\": ")},
                                              {"fonts/A.TTF", text_bytes("font")},
                                              {"images\\data\\x.png", text_bytes("png")},
                                              {"se/a.wav", {}},
                                              {"LICENSE", {}}}))};
}
