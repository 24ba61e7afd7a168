/*
 * Walks the instructions of each sub in a parsed enemy script and stores the decoded name of the
 * spell-card declarations it meets. Filled entries are left alone, so one table can be passed
 * through several files and the earliest name stays. The step limit is shared by all subs of a
 * file, and names found before it is reached are kept.
 */
#include "card_names.hpp"

#include <algorithm>
#include <set>
#include <span>

#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/formats/ecl.hpp"

namespace velk {

void collect_card_names(std::vector<std::uint8_t> bytes, CardNameTable& table) {
  auto ecl = formats::parse_ecl_file(std::move(bytes));
  if (!ecl) return;
  const std::span<const std::uint8_t> data(ecl->data);
  std::set<std::uint32_t> walked;
  std::uint64_t steps = 0;
  for (const std::uint32_t sub : ecl->subs) {
    // A second sub at the same offset would only find the same names again.
    if (!walked.insert(sub).second) continue;
    std::uint64_t pos = sub;
    while (auto instr = formats::read_ecl_instr_header(data, pos)) {
      if (++steps > CARD_NAME_WALK_STEPS) {
        base::log::warn("velk::stats", "card names: the script walk stopped after {} instructions", CARD_NAME_WALK_STEPS);
        return;
      }
      if (instr->opcode == formats::ECL_END_OPCODE) break;
      if (instr->opcode == formats::ECL_SPELL_CARD_OPCODE) {
        // The last instruction may claim more bytes than the file has, so its end is cut to the
        // data.
        const std::size_t end = std::min<std::uint64_t>(pos + instr->size, data.size());
        const formats::SpellCardText text =
            formats::decode_spell_card_text(data.subspan(static_cast<std::size_t>(pos), end - static_cast<std::size_t>(pos)));
        // The sign is checked before the cast to an unsigned index. An empty name leaves the entry
        // open for a later declaration.
        if (text.card_number >= 0 && static_cast<std::size_t>(text.card_number) < CARD_NAME_COUNT &&
            !table[static_cast<std::size_t>(text.card_number)] && !text.name.empty())
          table[static_cast<std::size_t>(text.card_number)] = base::sjis_decode(std::string_view(text.name));
      }
      // Sizes are at least 12, so every step moves forward and the walk ends.
      pos += instr->size;
      if (pos > data.size()) break;
    }
  }
}

}  // namespace velk
