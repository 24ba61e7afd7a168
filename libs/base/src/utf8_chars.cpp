// Character-at-a-time UTF-8 decoding and encoding.
#include "velk/base/text.hpp"

namespace velk::base {

// `pos` must be below the text's size, as the first byte is read unchecked. Each call moves `pos`
// on by at least one, so a loop over the text ends. Bad input gives U+FFFD and skips just one
// byte: E2 82 41 yields two U+FFFD and then "A", where utf8_lossy writes only one.
char32_t utf8_next(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::uint8_t b0 = s[pos];
  if (b0 < 0x80) {
    pos += 1;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    pos += 1;
    return 0xFFFD;
  }
  // Cut off by the end of the text; checked here so that the loop below cannot read past it.
  if (n - pos < len) {
    pos += 1;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const std::uint8_t b = s[pos + i];
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      pos += 1;
      return 0xFFFD;
    }
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

void utf8_append(std::string& out, char32_t c) {
  // Surrogates and values out of range have no UTF-8 form; replacing them keeps the appended bytes
  // well-formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace velk::base
