// The game data's version list, "velk_0100d.ver": one line per known build of
// the game, a five-character version name, a separator and two decimal numbers
// (executable size and checksum). Score files and replays carry such a triple
// and are refused when the list knows no line for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace velk::formats {

// The name of the build this program stands in for.
inline constexpr std::string_view CURRENT_VERSION_NAME = "0100d";

// The version triple stored in "score.dat" (VRSM) and in every replay's info header.
struct VersionRecord {
  std::array<std::uint8_t, 8> name{};  // NUL-padded
  std::uint32_t exe_size = 0;
  std::uint32_t exe_checksum = 0;

  bool operator==(const VersionRecord&) const = default;
};

// Skips leading white space (tab, line feed, form feed, carriage return,
// space), takes an optional sign and at least one decimal digit. Gives the
// value (accumulated with 32-bit wrap-around, negated for "-") and the text
// after the last digit, or nothing when no digit follows.
std::optional<std::pair<std::int32_t, std::string_view>> parse_leading_int(std::string_view text);

// True when the list is absent, when the name starts with "debug", or when a
// line of the list names the same version with the same two numbers.
bool check_exe_version(std::optional<std::string_view> version_list, const std::array<std::uint8_t, 8>& name,
                       std::uint32_t exe_size, std::uint32_t exe_checksum);

// The two numbers of the first line that the check would read for `name`
// (at most five bytes), or nothing when the list has no such line.
std::optional<std::pair<std::uint32_t, std::uint32_t>> version_list_numbers(std::string_view version_list,
                                                                            std::string_view name);

// The record new score files and replays carry: "0100d" with the list's
// numbers for that name when it has them, else the port's built-in pair.
VersionRecord current_version_record(std::optional<std::string_view> version_list);

}  // namespace velk::formats
