/*
 * Parses semantic versions and puts them in order for the update check. parse_semver works from
 * the back: it cuts off the build metadata, then the pre-release part, and reads three numbers
 * from what is left. compare_versions asks compare_precedence first and looks at build metadata
 * only on a tie. is_newer_version joins the two, trimming both texts first, because the parser
 * itself accepts neither white space nor a "v".
 */
#include "update/semver.hpp"

namespace velk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// True for an empty string as well, which is how absent build metadata comes to count as a number.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A numeric part: digits, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product could wrap. At 1844674407370955161 a next digit of
    // 5 gives the largest 64-bit value and passes, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Splits at "." into identifiers that are never empty and hold only [0-9A-Za-z-].
std::optional<std::vector<std::string>> split_identifiers(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches "a..b", a leading dot and a trailing one, which leaves an empty last piece.
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!is_ident_char(c)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

template <class T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Digit strings by value: the one without leading zeros that is longer is larger.
int compare_digit_values(std::string_view a, std::string_view b) {
  // At equal length the character order is the numeric order, so "9" is below "10" by length and
  // "12" below "13" by text. No conversion means no limit on the digits.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return cmp(a, b);
}

std::string_view strip_zeros(std::string_view s) {
  while (!s.empty() && s[0] == '0') s.remove_prefix(1);
  return s;
}

int compare_pre_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_digit_values(a, b);  // no leading zeros in pre-release numbers
  if (an != bn) return an ? -1 : 1;
  return cmp(a, b);
}

int compare_build_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (const int c = compare_digit_values(strip_zeros(a), strip_zeros(b))) return c;
    // For "007" and "7" both strip to "7", and the longer one wins. "0" against an empty
    // identifier strips to two empty strings, and "0" wins by its length of 1.
    return cmp(a.size(), b.size());  // more leading zeros is greater
  }
  if (an != bn) return an ? -1 : 1;
  return cmp(a, b);
}

}  // namespace

std::optional<SemVersion> parse_semver(std::string_view text) {
  SemVersion v;
  // Cut first because build metadata may hold hyphens: "1.0.0+a-b" has no pre-release part.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!split_identifiers(build)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first hyphen splits, later ones belong to an identifier: "1.0.0-a-b" has the single
  // identifier "a-b".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = split_identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const std::string& id : *pre)
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto n = parse_number(text.substr(start, i < 2 ? dot - start : std::string_view::npos));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    start = dot + 1;
  }
  return v;
}

std::string_view trim_version_text(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const std::size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  s = s.substr(a, s.find_last_not_of(ws) - a + 1);
  while (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  return s;
}

int compare_precedence(const SemVersion& a, const SemVersion& b) {
  if (const int c = cmp(a.major, b.major)) return c;
  if (const int c = cmp(a.minor, b.minor)) return c;
  if (const int c = cmp(a.patch, b.patch)) return c;
  // A version without a pre-release part ranks above one with it: 1.0.0 is greater than
  // 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (const int c = compare_pre_identifier(a.pre[i], b.pre[i])) return c;
  // With all shared identifiers equal the longer list is greater: alpha is below alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

int compare_versions(const SemVersion& a, const SemVersion& b) {
  if (const int c = compare_precedence(a, b)) return c;
  std::string_view x = a.build, y = b.build;
  while (true) {
    const std::size_t dx = x.find('.'), dy = y.find('.');
    if (const int c = compare_build_identifier(x.substr(0, dx), y.substr(0, dy))) return c;
    const bool x_more = dx != std::string_view::npos, y_more = dy != std::string_view::npos;
    // When one side runs out first it is the smaller, so build "1" is below "1.2"; when both end
    // together they are equal.
    if (!x_more || !y_more) return x_more == y_more ? 0 : (x_more ? 1 : -1);
    x.remove_prefix(dx + 1);
    y.remove_prefix(dy + 1);
  }
}

bool is_newer_version(std::string_view release, std::string_view built_in) {
  const auto r = parse_semver(trim_version_text(release));
  const auto b = parse_semver(trim_version_text(built_in));
  return r && b && compare_versions(*r, *b) > 0;
}

}  // namespace velk
