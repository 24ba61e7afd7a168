// Reading arbitrary text as a release version: the order is a total order on
// what parses (antisymmetric, reflexive), and parsing never crashes.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "update/semver.hpp"

// The first '|' splits the input into two version texts, and bytes after it, later bars included,
// belong to the second.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string text(data.begin(), data.end());
  const std::size_t bar = text.find('|');
  // Without a bar, substr(0, npos) keeps the whole input as the first text, and a fixed version
  // stands in as its partner.
  const std::string a = text.substr(0, bar), b = bar == std::string::npos ? "0.1.6" : text.substr(bar + 1);
  const auto x = velk::parse_semver(velk::trim_version_text(a));
  const auto y = velk::parse_semver(velk::trim_version_text(b));
  if (x && velk::compare_versions(*x, *x) != 0) std::abort();
  if (x && y) {
    const int c = velk::compare_versions(*x, *y), d = velk::compare_versions(*y, *x);
    // Swapping the arguments must mirror the result: c is positive exactly when d is negative, and
    // both are zero or neither is.
    if ((c > 0) != (d < 0) || (c == 0) != (d == 0)) std::abort();
    // is_newer_version gets the raw texts, so its own reading must agree with the trimmed parse
    // above.
    if (velk::is_newer_version(a, b) != (c > 0)) std::abort();
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const std::string seeds[] = {"v0.1.7|0.1.6", "0.1.6+b1|0.1.6", "1.0.0-rc.1.x|1.0.0-rc.1", "0.1.6+007|0.1.6+7",
                               " vv1.2.3 |1.2.3-0", "18446744073709551616.0.0", "1.0.0-01", "0.1.6+|0.1.6"};
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
