// Byte-to-text helpers shared by every reader: lossy UTF-8 decoding and the
// ASCII case folding used to match game-data member names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk::base {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence (the
// longest prefix of a well-formed sequence that cannot be completed) with one
// U+FFFD. Valid input comes back unchanged.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);

// True when the text is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Lower-cases the ASCII letters A-Z only; every other byte is kept.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace velk::base
