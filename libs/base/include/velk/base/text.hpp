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

// The Unicode White_Space characters: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character that starts at text[pos] and moves pos past it. A
// byte that does not start a well-formed sequence reads as U+FFFD and moves
// pos by one. pos must be below text.size().
char32_t utf8_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value (U+FFFD for a surrogate or a value
// above U+10FFFF).
void utf8_append(std::string& out, char32_t c);

// The text in double quotes as a log line shows it: quotes and backslashes
// escaped, \n \r \t and \0 as such, every other control character and DEL
// as \u{hex}; every other byte is kept.
std::string quoted(std::string_view s);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_chars(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace velk::base
