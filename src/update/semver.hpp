// Semantic Versioning 2.0.0 versions as release tags carry them: the parser,
// precedence, and the order the update check uses, in which build metadata
// breaks a tie of precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct SemVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // the dot-separated pre-release identifiers; empty: none
  std::string build;             // the build metadata after "+"; empty: none
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD] exactly as the standard writes it: numbers
// without leading zeros that fit 64 bits, identifiers of [0-9A-Za-z-] that
// are never empty, numeric pre-release identifiers without leading zeros.
// Nothing else is accepted (no white space, no "v").
std::optional<SemVersion> parse_semver(std::string_view text);

// The text with surrounding ASCII white space trimmed and then every leading
// "v" removed, as tags are read.
std::string_view trim_version_text(std::string_view text);

// <0, 0 or >0: precedence (build metadata ignored).
int compare_precedence(const SemVersion& a, const SemVersion& b);

// Precedence, then build metadata: identifier by identifier, all-digit ones
// by value (at equal value more leading zeros is greater) and below the
// others, the others in ASCII order, and more identifiers greater. Absent
// build metadata is one empty identifier, which counts as all-digit.
int compare_versions(const SemVersion& a, const SemVersion& b);

// Whether the release's version (trimmed, "v"s removed) is greater than the
// built-in one by compare_versions; false when either does not parse.
bool is_newer_version(std::string_view release, std::string_view built_in);

}  // namespace velk
