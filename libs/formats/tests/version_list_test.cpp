/*
 * Checks how a version list, text lines of a name and two numbers, is parsed and matched against
 * an executable's name, size and checksum. Two table-driven tests feed literal rows to the integer
 * parser and to the check. A third builds the current record from a sample list and passes it back
 * through that check, then covers the fallback to built-in numbers.
 */
#include "velk/formats/version_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velk/formats/port_choices.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::formats {
namespace {

// Fills the fixed name field from the front: a shorter text leaves zero bytes behind it, so
// "0100d" ends in three zeros, and anything past eight bytes is cut.
std::array<std::uint8_t, 8> name8(std::string_view s) {
  std::array<std::uint8_t, 8> out{};
  for (std::size_t i = 0; i < s.size() && i < 8; ++i) out[i] = static_cast<std::uint8_t>(s[i]);
  return out;
}

TEST(ParseLeadingInt, Table) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> value;
    // Compared only when a number was parsed; in the nullopt rows it is a placeholder.
    std::string_view rest;
  };
  const Case cases[] = {
      {"123 456", 123, " 456"},
      {" \t\r\n\f-42x", -42, "x"},
      {"+7", 7, ""},
      {"\v5", std::nullopt, ""},  // vertical tab is not skipped
      {"-", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"abc", std::nullopt, ""},
      {"4294967295", -1, ""},   // wraps at 32 bits
      {"4294967296", 0, ""},
      {"-2147483648", INT32_MIN, ""},
  };
  for (const auto& c : cases) {
    const auto r = parse_leading_int(c.text);
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.text;
    // The assertion above has already shown that both sides agree, so an empty result here is an
    // expected one and has nothing to dereference.
    if (!r) continue;
    EXPECT_EQ(r->first, *c.value) << c.text;
    EXPECT_EQ(r->second, c.rest) << c.text;
  }
}

TEST(CheckExeVersion, Table) {
  // The three lines end differently on purpose: a line feed, a carriage return with line feed, and
  // nothing.
  const std::string list = "0100a 11 22\n0100d 700 800\r\n0101b 5 6";
  struct Case {
    const char* rule;
    // Nullopt means there is no list at all, which passes, unlike a present list without a match,
    // which fails.
    std::optional<std::string_view> list;
    std::string_view name;
    std::uint32_t size, sum;
    bool pass;
  };
  const Case cases[] = {
      {"no list passes anything", std::nullopt, "0100d", 1, 2, true},
      {"a debug build passes any list", std::string_view(list), "debugxyz", 1, 2, true},
      {"a matching middle line", std::string_view(list), "0100d", 700, 800, true},
      {"the first line", std::string_view(list), "0100a", 11, 22, true},
      {"a last line without a line feed", std::string_view(list), "0101b", 5, 6, true},
      {"a wrong checksum", std::string_view(list), "0100d", 700, 801, false},
      {"a wrong size", std::string_view(list), "0100d", 701, 800, false},
      {"an unknown name", std::string_view(list), "0200d", 700, 800, false},
      {"only five name bytes count", std::string_view(list), "0100dXYZ", 700, 800, true},
      {"a list shorter than five bytes", std::string_view("0100"), "0100", 0, 0, false},
      {"negative numbers compare as 32 bits", std::string_view("0100d -1 -2"), "0100d", 0xFFFF'FFFF, 0xFFFF'FFFE, true},
      // The numbers are read from the list as one text: a line that ends
      // after its size takes its checksum from the next line.
      {"numbers run across lines", std::string_view("0100d 9\n10"), "0100d", 9, 10, true},
      {"a line without numbers", std::string_view("0100d\nxxxxx"), "0100d", 0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_exe_version(c.list, name8(c.name), c.size, c.sum), c.pass) << c.rule;
}

TEST(CurrentVersionRecord, TakesTheListsNumbersForItsLine) {
  const std::string list = testing::sample_version_list();
  const auto numbers = version_list_numbers(list, "0100d");
  // Must stop the test on failure, since the pair is dereferenced below.
  ASSERT_TRUE(numbers);
  const VersionRecord v = current_version_record(list);
  EXPECT_EQ(v.name, name8("0100d"));
  EXPECT_EQ(v.exe_size, numbers->first);
  EXPECT_EQ(v.exe_checksum, numbers->second);
  // Guards the test itself: if the sample held the built-in size, the size check above could not
  // tell a list lookup from the fallback.
  EXPECT_NE(v.exe_size, port_choices::VERSION_EXE_SIZE);
  EXPECT_TRUE(check_exe_version(list, v.name, v.exe_size, v.exe_checksum));

  // Without the list, or without a line for the name, the built-in pair.
  for (const std::optional<std::string_view> none : {std::optional<std::string_view>{}, std::optional<std::string_view>{"0100a 1 2\n"}}) {
    const VersionRecord d = current_version_record(none);
    EXPECT_EQ(d.exe_size, port_choices::VERSION_EXE_SIZE);
    EXPECT_EQ(d.exe_checksum, port_choices::VERSION_EXE_CHECKSUM);
  }
}

}  // namespace
}  // namespace velk::formats
