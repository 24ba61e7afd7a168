// The Shift-JIS codec. ICU supplies the double-byte table (the Windows code
// page that the web's Shift_JIS index follows); the single-byte ranges, the
// private-use rows and the encoder's choice among duplicate codes follow the
// web's rules, written out here.
#include "velk/base/sjis.hpp"

#include <unicode/ucnv.h>

#include <array>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk::base {
namespace {

// Pointers count double-byte codes: (lead row) * 188 + trail column.
constexpr std::uint32_t POINTER_COUNT = 60 * 188;  // lead bytes 0x81-0x9F and 0xE0-0xFC
constexpr std::uint32_t EUDC_FIRST = 8836;        // lead 0xF0, the user-defined rows
constexpr std::uint32_t EUDC_LAST = 10715;
// The NEC-selected copies of the IBM extensions (lead 0xED, 0xEE) decode but
// are never produced: the encoder uses the IBM rows instead.
constexpr std::uint32_t ENCODE_SKIP_FIRST = 8272;
constexpr std::uint32_t ENCODE_SKIP_LAST = 8835;

struct Tables {
  std::array<char16_t, POINTER_COUNT> decode{};        // 0 = no character
  std::unordered_map<char16_t, std::uint16_t> encode;  // first pointer of each character
};

std::pair<std::uint8_t, std::uint8_t> pointer_bytes(std::uint32_t pointer) {
  const std::uint32_t lead = pointer / 188, trail = pointer % 188;
  return {static_cast<std::uint8_t>(lead + (lead < 0x1F ? 0x81 : 0xC1)),
          static_cast<std::uint8_t>(trail + (trail < 0x3F ? 0x40 : 0x41))};
}

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("windows-31j", &err);
    if (U_FAILURE(err)) panic("Shift-JIS converter missing from ICU");
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (std::uint32_t p = 0; p < POINTER_COUNT; ++p) {
      if (p >= EUDC_FIRST && p <= EUDC_LAST) continue;
      const auto [lead, trail] = pointer_bytes(p);
      const char src[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar dst[4];
      err = U_ZERO_ERROR;
      ucnv_resetToUnicode(cnv);
      const int32_t n = ucnv_toUChars(cnv, dst, 4, src, 2, &err);
      if (U_FAILURE(err) || n != 1 || dst[0] == 0xFFFD || dst[0] == 0x1A) continue;
      out.decode[p] = static_cast<char16_t>(dst[0]);
    }
    ucnv_close(cnv);
    for (std::uint32_t p = 0; p < POINTER_COUNT; ++p) {
      if (out.decode[p] == 0 || (p >= ENCODE_SKIP_FIRST && p <= ENCODE_SKIP_LAST)) continue;
      out.encode.emplace(out.decode[p], static_cast<std::uint16_t>(p));  // keeps the first
    }
    return out;
  }();
  return t;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Walks well-formed UTF-8 (the caller made it so) one code point at a time.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    f(c);
  }
}

// The Shift-JIS bytes of one code point, or false when it has none.
bool encode_one(char32_t c, std::string& out) {
  if (c <= 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (c == 0xA5) return out += '\x5C', true;
  if (c == 0x203E) return out += '\x7E', true;
  if (c >= 0xFF61 && c <= 0xFF9F) return out += static_cast<char>(c - 0xFF61 + 0xA1), true;
  if (c == 0x2212) c = 0xFF0D;
  if (c > 0xFFFF) return false;
  const auto& enc = tables().encode;
  const auto it = enc.find(static_cast<char16_t>(c));
  if (it == enc.end()) return false;
  const auto [lead, trail] = pointer_bytes(it->second);
  out += static_cast<char>(lead);
  out += static_cast<char>(trail);
  return true;
}

}  // namespace

std::string sjis_decode(std::span<const std::uint8_t> bytes) {
  const auto& dec = tables().decode;
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i++];
    if (b <= 0x80) {
      put_utf8(out, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      put_utf8(out, 0xFF61 - 0xA1 + b);
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i == bytes.size()) {
        put_utf8(out, 0xFFFD);
        break;
      }
      const std::uint8_t t = bytes[i];
      char32_t c = 0;
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
        const std::uint32_t pointer = (b - (b < 0xA0 ? 0x81u : 0xC1u)) * 188u + t - (t < 0x7F ? 0x40u : 0x41u);
        if (pointer >= EUDC_FIRST && pointer <= EUDC_LAST) {
          c = 0xE000 - EUDC_FIRST + pointer;
        } else {
          c = dec[pointer];
        }
      }
      if (c != 0) {
        ++i;
        put_utf8(out, c);
      } else {
        if (t >= 0x80) ++i;  // an ASCII trail is read again as its own character
        put_utf8(out, 0xFFFD);
      }
    } else {
      put_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string sjis_decode(std::string_view bytes) { return sjis_decode(as_bytes(bytes)); }

std::string sjis_encode(std::string_view utf8) {
  const std::string text = utf8_lossy(utf8);
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](char32_t c) {
    if (!encode_one(c, out)) fmt::format_to(std::back_inserter(out), "&#{};", static_cast<std::uint32_t>(c));
  });
  return out;
}

bool sjis_encodable(std::string_view utf8) {
  if (!is_utf8(utf8)) return false;
  bool ok = true;
  std::string scratch;
  for_each_code_point(utf8, [&](char32_t c) { ok = ok && encode_one(c, scratch); });
  return ok;
}

}  // namespace velk::base
