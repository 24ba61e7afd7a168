// The slot enumeration and the coverage counts.
#include "velk/sorpatcher/coverage.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "velk/formats/content.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::sorpatcher {

// Lists the keys of the text slots and measures how many of them a set of pack tables fills.
// slot_keys gathers dialogue, ending, music and built-in keys in a sorted set, then appends the
// spell keys. slot_coverage takes such a list, groups it by the part of the key before the first
// slash and formats one line per group plus a total. The key spelling here must match the tables
// exactly, or a filled slot counts as missing.
std::vector<std::string> slot_keys(const formats::TextSources& sources) {
  std::set<std::string> keys;
  for (std::size_t f = 0; f < sources.dialogues.size(); ++f) {
    if (!sources.dialogues[f]) continue;
    const formats::MsgFile& file = *sources.dialogues[f];
    std::set<std::uint32_t> seen;
    for (std::size_t j = 0; j < file.offsets.size(); ++j) {
      // Entries can share an offset; such a script is walked once, under its lowest index. Offsets
      // 40, 90, 40 give keys for j = 0 and j = 1.
      if (!seen.insert(file.offsets[j]).second) continue;
      std::uint64_t line = 0;
      for (const formats::MsgInstr& in : walk_msg_script(file.data, file.offsets[j])) {
        if (in.opcode == 3 || in.opcode == 16 || in.opcode == 19 || in.opcode == 20) {
          keys.insert(fmt::format("msg/{}.dat/{}/{}", formats::DIALOGUE_STEMS[f], j, line++));
        }
      }
    }
  }
  for (std::size_t f = 0; f < sources.endings.size(); ++f) {
    if (!sources.endings[f]) continue;
    const auto lines = end_script_lines(*sources.endings[f]);
    for (std::size_t n = 0; n < lines.size(); ++n) {
      // Here n counts non-text lines too, so ending keys can have gaps in their numbers.
      if (is_end_text_line(lines[n])) keys.insert(fmt::format("end/{}/{}", formats::ENDING_FILES[f], n));
    }
  }
  for (std::size_t n = 0; n < sources.music_comments.size(); ++n) {
    keys.insert(fmt::format("music/{}/title", n));
    for (std::size_t m = 0; m < sources.music_comments[n].lines.size(); ++m) {
      keys.insert(fmt::format("musiccmt/{}/{}", n, m));
    }
  }
  for (const output::TextRef ref : output::text_ref_triples()) keys.insert("builtin/" + output::text_key(ref));
  std::vector<std::string> out(keys.begin(), keys.end());
  // Added after the set is copied, which keeps card order; sorted as strings, spell/10 would come
  // before spell/2.
  for (std::size_t card = 0; card < SPELL_CARD_COUNT; ++card) {
    out.push_back(fmt::format("spell/{}/name", card));
    out.push_back(fmt::format("spell/{}/owner", card));
    out.push_back(fmt::format("spell/{}/comment0", card));
    out.push_back(fmt::format("spell/{}/comment1", card));
  }
  return out;
}

namespace {

double percent(std::uint64_t covered, std::uint64_t total) {
  return total == 0 ? 0.0 : 100.0 * static_cast<double>(covered) / static_cast<double>(total);
}

std::string coverage_line(std::string_view group, const GroupCount& c) {
  return fmt::format("  {:<9} {:>5} / {:<5} {:>5.1f}%\n", group, c.covered, c.total, percent(c.covered, c.total));
}

}  // namespace

SlotCoverage slot_coverage(const std::vector<std::string>& slots, const PackTables& tables) {
  SlotCoverage out;
  GroupCount all;
  for (const std::string& key : slots) {
    GroupCount& g = out.groups[key.substr(0, key.find('/'))];
    ++g.total;
    ++all.total;
    // A hit in one table is enough and a key found in several counts once; the stored text is not
    // looked at.
    const bool covered =
        std::any_of(tables.begin(), tables.end(), [&](const auto& t) { return t.second.contains(key); });
    if (covered) {
      ++g.covered;
      ++all.covered;
    }
  }
  out.overall = percent(all.covered, all.total);
  for (const auto& [group, count] : out.groups) out.text += coverage_line(group, count);
  out.text += coverage_line("all", all);
  return out;
}

}  // namespace velk::sorpatcher
