// Shift-JIS, the encoding of every text the game keeps in its data and its
// program. Texts stay Shift-JIS bytes while the game logic handles them and are
// decoded only where they are shown; the port's own UTF-8 texts are encoded
// the same way before they enter the game side.
//
// The mapping is the web's Shift_JIS: single bytes 0x00-0x80 are ASCII (0x5C is
// the backslash and 0x7E the tilde, not the yen sign and overline), 0xA1-0xDF
// are half-width katakana, and lead bytes 0xF0-0xF9 map to the private-use area.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk::base {

// Decodes Shift-JIS bytes to UTF-8. Every byte sequence that does not decode
// becomes one U+FFFD; a bad trail byte in the ASCII range is kept as its own
// character, so one broken pair never swallows the letter after it.
std::string sjis_decode(std::span<const std::uint8_t> bytes);
std::string sjis_decode(std::string_view bytes);

// Encodes UTF-8 text to Shift-JIS. A character without a Shift-JIS form is
// written as its decimal numeric character reference ("&#12345;"); U+00A5 and
// U+203E become 0x5C and 0x7E, U+2212 becomes the full-width minus. Bytes that
// are not UTF-8 count as U+FFFD.
std::string sjis_encode(std::string_view utf8);

// True when every character of the UTF-8 text has a Shift-JIS form.
bool sjis_encodable(std::string_view utf8);

}  // namespace velk::base
