// The patch path rules on arbitrary text: a path they accept never leaves
// its folder, and a wanted file or a picture is always a safe path.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "velk/sorpatcher/repo.hpp"

// Turns the input into one path and aborts when the path rules contradict each other: a wanted
// file or picture that is not safe, a safe path with a slash at either end or with an empty, "."
// or ".." piece, or a valid id that holds a slash. The calls whose results are dropped only have
// to return.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::sorpatcher;
  const std::string path(data.begin(), data.end());
  const bool safe = is_safe_patch_path(path);
  if ((is_wanted_patch_file(path) || is_patch_image(path)) && !safe) std::abort();
  if (safe) {
    if (path.front() == '/' || path.back() == '/') std::abort();
    // Walks the pieces between slashes, the last one included: "velk//x" gives "velk", then an
    // empty piece at index 5, which would abort had the path been accepted.
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = path.find('/', start);
      const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (piece.empty() || piece == "." || piece == "..") std::abort();
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  const std::size_t slash = path.find('/');
  (void)parse_dependency(path, "sorhub");
  if (is_valid_id(path) && slash != std::string::npos) std::abort();
  (void)is_language_patch_id(path);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const std::string seeds[] = {"velk/msg1.dat.jdiff", "velk/a b.png", "/velk/x", "velk/../x", "velk//x",
                               "lang_pt-br", "other/base_patch", "a/b/c", "velk/\xc3\xa9.png", ""};
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
