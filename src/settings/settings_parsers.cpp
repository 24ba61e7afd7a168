// Text parsers shared by the settings' setters.
#include "settings_parsers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "velk/base/text.hpp"

namespace velk {
namespace {

// Turns setting texts into typed values in two layers: the private readers below check the syntax
// and return an empty optional on a mismatch, and the public parsers add the message or the range
// check. Most parsers trim first, and those that compare words also lower-case into a buffer their
// caller owns; parse_ending takes its text as it stands. Numbers go through a hand-written syntax
// check before std::from_chars converts them, so one grammar holds for all settings. Nothing here
// keeps state, so the parsers can be called in any order.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The empty text counts as no number, which is what makes a lone sign fail in read_int once the
// sign is stripped.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// The word for T in the "expected a ..." message, so a bad 16-bit value reads "expected a u16". A
// type newly given to parse_setting_int needs its own line here.
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

// A sign, then only decimal digits; std::from_chars checks the range.
template <class T>
std::optional<T> read_int(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    // Unsigned types refuse any minus before the digits are looked at, so "-0" fails for them as
    // well.
    if (negative && !std::is_signed_v<T>) return std::nullopt;
    t.remove_prefix(1);
  }
  // Also rejects a second sign: "+-5" has become "-5" here, which is not all digits.
  if (!all_digits(t)) return std::nullopt;
  // from_chars takes the '-' itself; give it the digits back with their sign.
  std::string buf = negative ? "-" : "";
  // Converting with the sign attached lets the lowest value through: "-2147483648" fits an i32,
  // while its digits alone would not.
  buf.append(t);
  T v{};
  auto [p, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  // An overflow ends here as an empty result rather than a wrapped number: "256" read as u8 gives
  // nothing.
  if (ec != std::errc() || p != buf.data() + buf.size()) return std::nullopt;
  return v;
}

// Checks the decimal floating-point syntax that from_chars alone would be
// looser about ("nan(...)", a leading '+'); returns the text to convert.
std::optional<std::string> real_syntax(std::string_view t) {
  // Only a minus is carried over to the result. A leading plus is dropped because std::from_chars
  // does not accept one.
  std::string sign;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = "-";
    t.remove_prefix(1);
  }
  const std::string lower = base::ascii_lower(t);
  // These three words are the only accepted texts without digits. Anything longer, such as
  // "nan(1)", goes on to the digit scan and fails there.
  if (lower == "inf" || lower == "infinity" || lower == "nan") return sign + lower;
  std::size_t i = 0, mantissa_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++mantissa_digits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass while "." and the empty
  // text do not.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are rejected.
    if (exp_digits == 0) return std::nullopt;
  }
  // Whatever the scan did not consume makes the whole text invalid, as the "x" in "1.5x" does.
  if (i != t.size()) return std::nullopt;
  return sign + std::string(t);
}

template <class F>
std::optional<F> read_real(std::string_view text) {
  auto s = real_syntax(trim(text));
  if (!s) return std::nullopt;
  F v{};
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  // Out-of-range results are the infinities or zeros the usual parsers give.
  if (ec == std::errc::result_out_of_range) {
    // std::from_chars leaves v unchanged when the result is out of range, so the outcome is chosen
    // from the text. As a float, "1e-50" has a minus after its "e" and becomes 0, while "-1e50"
    // becomes negative infinity. Index 0 exists because real_syntax never returns an empty string.
    const bool neg = (*s)[0] == '-';
    const auto e = s->find_last_of("eE");
    const bool tiny = e != std::string::npos && e + 1 < s->size() && (*s)[e + 1] == '-';
    if (tiny) return neg ? -F(0) : F(0);
    return neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
  }
  if (ec != std::errc() || p != s->data() + s->size()) return std::nullopt;
  return v;
}

// The returned view points into buf, so the caller must keep buf alive and unchanged for as long
// as it uses the view.
std::string_view lower_view_buf(std::string_view text, std::string& buf) {
  buf = base::ascii_lower(trim(text));
  return buf;
}

}  // namespace

// Returns a view into the caller's text, without a copy. Two offsets close in from both ends: " 12
// " gives begin 1 and end 3.
std::string_view trim(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // The ICU macros below work with 32-bit signed offsets, hence the cap on the length.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t begin = 0;
  while (begin < n) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    // A negative c means malformed UTF-8. It stops the trimming, so broken bytes stay in the text
    // for the parser to reject.
    if (c < 0 || !base::is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = n;
  // The backward scan stops at begin, so an all-blank text, where begin has already reached n,
  // ends as an empty view.
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !base::is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

Parsed<bool> parse_bool_setting(std::string_view text) {
  std::string buf;
  const auto t = lower_view_buf(text, buf);
  // Only the listed words count; a number is not tested for being nonzero, so "2" is an error and
  // not on.
  if (t.empty() || t == "0" || t == "false" || t == "off" || t == "no") return false;
  if (t == "1" || t == "true" || t == "on" || t == "yes") return true;
  return fail(std::string("expected 1/0, true/false or on/off"));
}

// Bad syntax and a value out of range share one message: both "abc" and "300" give "expected a u8"
// for that type.
template <class T>
Parsed<T> parse_setting_int(std::string_view text) {
  if (auto v = read_int<T>(trim(text))) return *v;
  return fail(fmt::format("expected a {}", int_name<T>()));
}
// The template's body is visible only in this source file, so other files can link just the types
// instantiated here. A new type needs a line here and a name in int_name.
template Parsed<std::uint8_t> parse_setting_int<std::uint8_t>(std::string_view);
template Parsed<std::uint16_t> parse_setting_int<std::uint16_t>(std::string_view);
template Parsed<std::uint32_t> parse_setting_int<std::uint32_t>(std::string_view);
template Parsed<std::uint64_t> parse_setting_int<std::uint64_t>(std::string_view);
template Parsed<std::int32_t> parse_setting_int<std::int32_t>(std::string_view);
template Parsed<std::int64_t> parse_setting_int<std::int64_t>(std::string_view);

Parsed<std::uint64_t> parse_setting_usize(std::string_view text) {
  if (auto v = read_int<std::uint64_t>(trim(text))) return *v;
  return fail(std::string("expected a usize"));
}

Parsed<float> parse_setting_f32(std::string_view text) {
  if (auto v = read_real<float>(text)) return *v;
  return fail(std::string("expected a f32"));
}

// Gives no message of its own; the caller decides how to report an empty result.
std::optional<double> parse_real(std::string_view text) { return read_real<double>(text); }

std::optional<Difficulty> parse_difficulty(std::string_view text) {
  std::string buf;
  const auto t = lower_view_buf(text, buf);
  static constexpr std::string_view LETTERS[] = {"0e", "1n", "2h", "3l", "4x"};
  static constexpr std::string_view NAMES[] = {"easy", "normal", "hard", "lunatic", "extra"};
  for (std::size_t i = 0; i < 5; ++i) {
    // A single character matches the digit or letter of its row: "H" is lower-cased, found in "2h"
    // at i = 2 and becomes Hard. The length test keeps t[0] valid and stops longer texts from
    // matching by their first letter. Both tables must keep the order of Difficulty, as i is cast
    // to it.
    if ((t.size() == 1 && LETTERS[i].find(t[0]) != std::string_view::npos) || t == NAMES[i])
      return static_cast<Difficulty>(i);
  }
  return std::nullopt;
}

std::optional<StageIndex> parse_stage(std::string_view text) {
  std::string buf;
  auto t = lower_view_buf(text, buf);
  if (t.empty()) return std::nullopt;
  if (t.starts_with("idx:")) {
    // After "idx:" comes the raw index, not the stage's number: "idx:3" is index 3, which is stage
    // 4a, while plain "3" is index 2.
    t.remove_prefix(4);
    if (!t.empty() && t[0] == '-') return std::nullopt;
    auto n = read_int<std::uint64_t>(t);
    if (n && *n < 9) return static_cast<StageIndex>(*n);
    return std::nullopt;
  }
  while (t.ends_with(".std")) t.remove_suffix(4);
  // Together with the suffix loop above, this reduces a file name to its stage: "stage4b.std"
  // becomes "stage4b", then "4b", index 4.
  if (t.size() > 4 && t.starts_with("stage")) t.remove_prefix(5);
  // Plain 6, 7 and 8 are further spellings of "6a", "6b" and "extra". Stage 4 needs its letter, as
  // "4" has no row.
  static constexpr std::pair<std::string_view, StageIndex> NAMES[] = {
      {"1", 0}, {"2", 1}, {"3", 2}, {"4a", 3}, {"4b", 4}, {"5", 5}, {"6a", 6}, {"6b", 7},
      {"ex", 8}, {"extra", 8}, {"6", 6}, {"7", 7}, {"8", 8},
  };
  for (const auto& [name, index] : NAMES)
    if (t == name) return index;
  return std::nullopt;
}

std::optional<ShotType> parse_shot_type(std::string_view text) {
  std::string buf;
  const auto t = lower_view_buf(text, buf);
  if (t.empty() || t == "+" || t == "-") return std::nullopt;
  const std::string_view digits = t[0] == '+' ? t.substr(1) : t;
  // An all-digit text is settled here and never reaches the names, so "12" is rejected as out of
  // range. A text such as "-1" is not all digits and then matches no name.
  if (all_digits(digits)) {
    auto n = read_int<std::uint8_t>(digits);
    if (n && *n < 12) return *n;
    return std::nullopt;
  }
  static constexpr std::pair<std::string_view, ShotType> NAMES[] = {
      {"arlen&veska", 0}, {"av", 0}, {"halvane", 0}, {"corra&linnet", 1}, {"cl", 1}, {"orrisk", 1},
      {"tamsin&oriel", 2}, {"tq", 2}, {"tavelle", 2}, {"hazel&wenna", 3}, {"we", 3}, {"murrel", 3},
      {"arlen", 4}, {"veska", 5}, {"corra", 6}, {"linnet", 7}, {"tamsin", 8}, {"oriel", 9},
      {"hazel", 10}, {"wenna", 11},
  };
  for (const auto& [name, index] : NAMES)
    if (t == name) return index;
  return std::nullopt;
}

Parsed<Ending> parse_ending(std::string_view text) {
  // The name is stored unchanged, with its case, and the shot fields stay zero. A filled `file` is
  // what marks this form.
  if (text.size() > 3 && text.ends_with(".end")) return Ending{std::string(text), 0, 0};
  if (text.size() >= 2) {
    const char letter = text.back();
    const bool ascii_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    // All but the last character must be a u8: "10b" splits into "10" and 'b' and gives shot 10,
    // letter 'b' in the case it was typed.
    std::string_view number = text.substr(0, text.size() - 1);
    if (ascii_letter && !number.empty() && number[0] != '-') {
      if (auto n = read_int<std::uint8_t>(number)) return Ending{{}, *n, letter};
    }
  }
  return fail(std::string("expected <shot><a|b|c> or a .end file"));
}

Parsed<std::uint16_t> parse_clear_mask(std::string_view text) {
  const auto t = trim(text);
  std::optional<std::uint64_t> v;
  if (t.starts_with("0x")) {
    std::string_view hex = t.substr(2);
    // std::from_chars takes neither a "0x" prefix nor a plus, so both are removed first.
    if (!hex.empty() && hex[0] == '+') hex.remove_prefix(1);
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), n, 16);
    if (!hex.empty() && ec == std::errc() && p == hex.data() + hex.size()) v = n;
  } else if (!t.empty() && t[0] != '-') {
    v = read_int<std::uint64_t>(t);
  }
  // Both notations are read as 64 bits so that one test covers the range: "0x1F" gives 31, and
  // "0x10000" is 65536 and fails.
  if (v && *v <= 0xFFFF) return static_cast<std::uint16_t>(*v);
  // The message quotes the element, since a mask may be one of several in a list and the user has
  // to see which one was wrong.
  return fail(fmt::format("{}: expected a decimal or 0x hex mask", t));
}

}  // namespace velk
