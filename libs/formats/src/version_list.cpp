// Reading the version list the way the game's own check does: the list is
// scanned as one text, so a number may be found on a later line when the
// line itself ends early.
#include "velk/formats/version_list.hpp"

#include <cstring>

#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The first five bytes compared as NUL-terminated texts: a NUL common to both
// ends the comparison early.
bool same_name(std::string_view line, const std::array<std::uint8_t, 8>& name) {
  for (std::size_t i = 0; i < 5; ++i) {
    const auto a = static_cast<std::uint8_t>(line[i]);
    if (a != name[i]) return false;
    if (a == 0) return true;
  }
  return true;
}

// The numbers read from the line that starts at `pos` (at least five bytes remain).
std::optional<std::pair<std::uint32_t, std::uint32_t>> line_numbers(std::string_view list, std::size_t pos) {
  if (pos + 6 > list.size()) return std::nullopt;
  auto size = parse_leading_int(list.substr(pos + 6));
  if (!size) return std::nullopt;
  auto sum = parse_leading_int(size->second);
  if (!sum) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(size->first), static_cast<std::uint32_t>(sum->first)};
}

// Calls `test` with the start of every line the check reads until it returns true.
template <class F>
bool scan_lines(std::string_view list, F&& test) {
  std::size_t pos = 0;
  while (list.size() - pos >= 5) {
    if (test(pos)) return true;
    const std::size_t lf = list.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    pos = lf + 1;
  }
  return false;
}

std::array<std::uint8_t, 8> name_bytes(std::string_view name) {
  std::array<std::uint8_t, 8> out{};
  for (std::size_t i = 0; i < name.size() && i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(name[i]);
  return out;
}

}  // namespace

std::optional<std::pair<std::int32_t, std::string_view>> parse_leading_int(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  std::uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10u + static_cast<std::uint32_t>(text[i++] - '0');
  if (i == digits) return std::nullopt;
  if (negative) value = 0u - value;
  return std::pair{static_cast<std::int32_t>(value), text.substr(i)};
}

bool check_exe_version(std::optional<std::string_view> version_list, const std::array<std::uint8_t, 8>& name,
                       std::uint32_t exe_size, std::uint32_t exe_checksum) {
  if (!version_list) return true;
  if (std::memcmp(name.data(), "debug", 5) == 0) return true;
  const std::string_view list = *version_list;
  return scan_lines(list, [&](std::size_t pos) {
    if (!same_name(list.substr(pos), name)) return false;
    const auto numbers = line_numbers(list, pos);
    return numbers && numbers->first == exe_size && numbers->second == exe_checksum;
  });
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> version_list_numbers(std::string_view version_list,
                                                                            std::string_view name) {
  const auto wanted = name_bytes(name.substr(0, 5));
  std::optional<std::pair<std::uint32_t, std::uint32_t>> found;
  scan_lines(version_list, [&](std::size_t pos) {
    if (!same_name(version_list.substr(pos), wanted)) return false;
    found = line_numbers(version_list, pos);
    return found.has_value();
  });
  return found;
}

VersionRecord current_version_record(std::optional<std::string_view> version_list) {
  VersionRecord v;
  v.name = name_bytes(CURRENT_VERSION_NAME);
  v.exe_size = port_choices::VERSION_EXE_SIZE;
  v.exe_checksum = port_choices::VERSION_EXE_CHECKSUM;
  if (version_list) {
    if (auto numbers = version_list_numbers(*version_list, CURRENT_VERSION_NAME)) {
      v.exe_size = numbers->first;
      v.exe_checksum = numbers->second;
    }
  }
  return v;
}

}  // namespace velk::formats
