// How many of the game's own text slots a pack's tables fill: per text group
// (the part of a key before its first "/") and over all of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velk/formats/text_sources.hpp"
#include "velk/sorpatcher/tables.hpp"

namespace velk::sorpatcher {

// Every slot the game can show, by text key: the dialogue, ending, music and
// built-in slots (sorted, each once), then the 888 spell-card slots.
std::vector<std::string> slot_keys(const formats::TextSources& sources);

struct GroupCount {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  bool operator==(const GroupCount&) const = default;
};

struct SlotCoverage {
  std::map<std::string, GroupCount> groups;
  double overall = 0.0;  // per cent
  std::string text;      // one line per group, then "all"
};

// A slot counts as covered when any table has an entry with its key.
SlotCoverage slot_coverage(const std::vector<std::string>& slots, const PackTables& tables);

}  // namespace velk::sorpatcher
