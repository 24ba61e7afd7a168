#include "markupui/text_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::markupui {
namespace {

TEST(NumberText, WritesLengthsAsTheMarkupDoes) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {14, "14"},
      {13.5, "13.5"},
      {0, "0"},
      {-0.0, "0"},
      // A product of decimals stored as single precision reads back as typed.
      {static_cast<double>(static_cast<float>(0.93 * 20)), "18.6"},
      {0.93, "0.93"},
      {-2.25, "-2.25"},
      {97, "97"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {16777215, "16777215"},
      {16777216, "16777216"},
      {-16777216, "-16777216"},
      // From 16777216 up the value is written as the double it is.
      {16777217, "16777217"},
      {123456789.5, "123456789.5"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.want) << c.value;
}

TEST(NumberText, WritesNonFiniteValuesAsWords) {
  EXPECT_EQ(number_text(std::nan("")), "NaN");
  EXPECT_EQ(number_text(INFINITY), "Infinity");
  EXPECT_EQ(number_text(-INFINITY), "-Infinity");
  EXPECT_EQ(number_text(1e308).size(), 309u);
}

}  // namespace
}  // namespace velk::markupui
