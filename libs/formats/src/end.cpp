// The END script cursor and its token readers.
#include "velk/formats/end.hpp"

#include <span>

#include "velk/base/text.hpp"

namespace velk::formats {
namespace {

constexpr std::uint8_t LF = 10;
constexpr std::uint8_t CR = 13;

bool ends_line(std::uint8_t b) { return b == 0 || b == LF; }
bool ends_token(std::uint8_t b) { return b == 0 || b == LF || b == CR; }

void swallow_zeros(const std::vector<std::uint8_t>& text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == 0) ++pos;
}

}  // namespace

std::int32_t EndScript::read_number() {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::uint32_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  const auto result = static_cast<std::int32_t>(negative ? 0u - value : value);
  // Commands put their operands on one line, separated by blanks ("@w 60 20"):
  // a blank after the digits stays for the next number. Any other byte ends
  // the line's numbers, and the rest of the line is passed over.
  if (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') {
    while (pos < text.size() && !ends_line(text[pos])) ++pos;
    if (pos >= text.size()) return result;
    swallow_zeros(text, pos);
  }
  return result;
}

std::string EndScript::read_word() {
  if (pos >= text.size()) return {};
  const std::size_t start = pos;
  std::size_t end = start;
  while (end < text.size() && !ends_token(text[end])) ++end;
  std::string word = base::utf8_lossy(std::span(text).subspan(start, end - start));
  pos = end;
  if (pos < text.size()) {
    while (pos < text.size() && !ends_line(text[pos])) ++pos;
    swallow_zeros(text, pos);
  }
  return word;
}

std::vector<std::uint8_t> EndScript::read_text() {
  std::vector<std::uint8_t> out;
  while (pos < text.size() && !ends_token(text[pos])) {
    const std::size_t pair_at = out.size();
    out.push_back(text[pos]);
    out.push_back(pos + 1 < text.size() ? text[pos + 1] : 0);
    pos += 2;
    if (pair_at == END_TEXT_LAST_PAIR_AT) break;
  }
  return out;
}

}  // namespace velk::formats
