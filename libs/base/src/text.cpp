/*
 * Checks and repairs UTF-8, and offers small ASCII case and quoting helpers. One scanner judges
 * the sequence at a position: validation stops at the first bad one, while the lossy conversion
 * writes one U+FFFD for it and goes on behind it. The case helpers touch only A to Z, so they
 * ignore the locale and leave multi-byte characters as they are.
 */
#include "velk/base/text.hpp"

#include <fmt/format.h>

namespace velk::base {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the
// bytes from i on are not one; `consumed` then holds the length of the maximal
// invalid subsequence (at least 1).
std::size_t utf8_sequence(std::span<const std::uint8_t> s, std::size_t i, std::size_t& consumed) {
  const std::uint8_t b0 = s[i];
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms, so they fail like stray continuation bytes and F5
  // upwards.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // The narrowed ranges keep out overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = s[i + k];
    const std::uint8_t l = k == 1 ? lo : 0x80;
    const std::uint8_t h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // Counts the bytes accepted so far. E2 82 41 fails at 41 with `consumed` at 2, so the caller
    // replaces E2 82 with one U+FFFD and reads 41 again as "A".
    consumed = k + 1;
  }
  return need;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t consumed = 1;
    const std::size_t n = utf8_sequence(s, i, consumed);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(s.data() + i), n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += consumed;
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view s) { return utf8_lossy(as_bytes(s)); }

bool is_utf8(std::string_view text) {
  const auto s = as_bytes(text);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t consumed = 1;
    const std::size_t n = utf8_sequence(s, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace velk::base
