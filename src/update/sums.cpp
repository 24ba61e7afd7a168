/*
 * Finds the digest listed for one file name, going through the checksum list line by line and
 * passing over lines without the exact layout. The first match wins, even if a later line names
 * the same file.
 */
#include "update/self_update.hpp"

namespace velk {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> sha256sums_lookup(std::string_view sums, std::string_view asset_name) {
  std::size_t start = 0;
  while (start <= sums.size()) {
    const std::size_t end = sums.find('\n', start);
    std::string_view line = sums.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Without a final newline the start moves past the end, which stops the loop after the last
    // line.
    start = end == std::string_view::npos ? sums.size() + 1 : end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Guards the index: position 64 exists only in a longer line.
    if (line.size() <= 64 || line[64] != ' ') continue;
    if (line.size() < 66 || (line[65] != ' ' && line[65] != '*')) continue;
    bool hex = true;
    for (std::size_t i = 0; i < 64 && hex; ++i) hex = is_hex(line[i]);
    if (!hex || line.substr(66) != asset_name) continue;
    std::string digest(line.substr(0, 64));
    for (char& c : digest) c = lower_ascii(c);
    return digest;
  }
  return std::nullopt;
}

}  // namespace velk
