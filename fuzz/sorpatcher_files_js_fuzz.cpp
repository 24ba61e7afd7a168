// Reading arbitrary bytes as a patch's "files.js": either an error or a list
// whose every CRC-32 the document held as a plain number.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "velk/sorpatcher/repo.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto list = velk::sorpatcher::read_files_js(data);
  if (!list) {
    if (!list.error().chain().starts_with("files.js")) std::abort();
    return;
  }
  for (const auto& [path, crc] : *list) {
    // Every kept path goes through the path rules without trouble.
    (void)velk::sorpatcher::is_wanted_patch_file(path);
    (void)velk::sorpatcher::is_patch_image(path);
    (void)crc;
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const std::string seeds[] = {
      R"({"velk/msg1a.dat.jdiff":123,"themes.js":0,"velk/a b.png":4294967295})",
      "\xEF\xBB\xBF{\"a\":1}",
      R"({"null":null,"neg":-1,"frac":1.5,"big":4294967296,"exp":1e3,"s":"1"})",
      "[1,2,3]",
      std::string(600, '[') + std::string(600, ']'),
      "{\"a\":",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
