/*
 * Checks version parsing and the comparison that decides whether a release is newer than the
 * running build. Both tests are tables of inputs and expected answers. The parser is strict, while
 * the comparison first strips whitespace and leading "v"s from the release's version, then orders
 * by precedence and lastly by build metadata.
 */
#include <gtest/gtest.h>

#include "update/semver.hpp"

namespace velk {
namespace {

TEST(SemVer, TheParserTakesTheStandardFormOnly) {
  // Leading zeros are refused in numeric parts ("01.2.3", "1.2.3-01") but allowed in build
  // metadata ("+007") and in identifiers with a letter ("0A"). 18446744073709551615 is the largest
  // 64-bit unsigned value; one more must be refused, not wrapped.
  const std::pair<std::string_view, bool> cases[] = {
      {"0.1.6", true},          {"1.2.3-rc.1+b.7", true}, {"1.0.0-alpha-1", true}, {"1.0.0+007", true},
      {"1.0.0-0A", true},       {"0.2", false},           {"1.2.3.4", false},      {"01.2.3", false},
      {"1.2.3-01", false},      {"1.2.3-", false},        {"1.2.3+", false},       {"1.2.3-a..b", false},
      {"1.2.3+a_b", false},     {" 1.2.3", false},        {"v1.2.3", false},       {"1.2.-3", false},
      {"18446744073709551615.0.0", true},                 {"18446744073709551616.0.0", false},
      {"", false},              {"1..3", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_semver(text).has_value(), ok) << text;
}

TEST(SemVer, NewerByPrecedenceThenBuildMetadata) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"0.1.7", "0.1.6", true},
      {"v0.1.7", "0.1.6", true},
      {" vv0.1.7\n", "0.1.6", true},
      {"0.1.6", "0.1.6", false},
      {"0.1.5", "0.1.6", false},
      {"0.1.6+b1", "0.1.6", true},   // build metadata breaks the tie
      {"0.1.6", "0.1.6+b1", false},
      {"0.1.7-rc.1", "0.1.6", true},
      {"0.1.6-rc.1", "0.1.6", false},
      {"0.1.6-rc.2", "0.1.6-rc.1", true},
      {"0.1.6-rc.10", "0.1.6-rc.9", true},     // numeric identifiers by value
      {"0.1.6-rc.a", "0.1.6-rc.9", true},      // numeric below alphanumeric
      {"0.1.6-rc.1.x", "0.1.6-rc.1", true},    // more identifiers
      {"0.1.6-beta", "0.1.6-alpha", true},
      {"0.1.6+10", "0.1.6+9", true},           // all-digit build ids by value
      {"0.1.6+007", "0.1.6+7", true},          // at equal value more zeros is greater
      {"0.1.6+a", "0.1.6+9", true},
      {"0.1.6+0", "0.1.6", true},              // absent metadata is one empty identifier
      {"0.1.6+a.b", "0.1.6+a", true},
      {"10.0.0", "9.9.9", true},
      {"0.2", "0.1.6", false},
      {"0.1.7", "garbage", false},
  };
  // A version that can't be parsed on either side answers false, so "0.2" and "garbage" don't lead
  // to an update.
  for (const auto& [release, built_in, newer] : cases)
    EXPECT_EQ(is_newer_version(release, built_in), newer) << release << " vs " << built_in;
}

}  // namespace
}  // namespace velk
