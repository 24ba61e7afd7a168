/*
 * Prepares a recorded replay for saving and builds the bytes of its file. finish_replay_for_saving
 * works on a decoded copy of the info block and encodes it back only after its checks pass, so a
 * refused replay is left unchanged. replay_file_bytes then puts the user section after the encoded
 * replay. It expects text that is already Shift-JIS, whereas replay_user_section_for does that
 * conversion itself.
 */
#include "velk/core/session/replay_file.hpp"

#include <algorithm>

#include "velk/base/sjis.hpp"
#include "velk/output/text_ref.hpp"


namespace velk::core {

bool finish_replay_for_saving(formats::Replay& replay, std::span<const std::uint8_t, 60> config_now,
                              const std::array<std::uint8_t, 8>& name,
                              std::span<const formats::SpellCardRecord> spell_cards) {
  formats::ReplayInfo info = formats::ReplayInfo::decode(replay.info);
  // Practice runs and difficulties of 4 and up skip this comparison; for the others the 60
  // configuration bytes must equal the recorded ones.
  if (info.practice == 0 && info.difficulty < 4 && !std::equal(config_now.begin(), config_now.end(), info.config.begin()))
    return false;
  if (replay.info[formats::REPLAY_INFO_SLOW_MODE_AT] != 0) return false;
  std::copy(name.begin(), name.end(), info.name.begin());
  info.name[8] = 0;
  info.float_172 = 1.12f;
  info.slow_rate = 0.0f;
  if (info.is_spell_practice()) {
    // The remainder keeps the index in range, and a list too short for it leaves the recorded card
    // name in place.
    const std::size_t card = info.spell_card % formats::SPELL_CARD_COUNT;
    if (card < spell_cards.size()) info.card_name = spell_cards[card].name;
  }
  replay.info = info.encode();
  return true;
}

std::string replay_character_name(std::uint8_t shot_type) {
  return std::string(output::builtin_text(output::TextRef::make(20, static_cast<std::uint8_t>(shot_type % 12))).text);
}

std::vector<std::uint8_t> replay_user_section_for(const formats::ReplayUserFields& fields) {
  return formats::replay_user_section(base::sjis_encode(formats::replay_user_text(fields)));
}

std::vector<std::uint8_t> replay_file_bytes(const formats::Replay& replay, const formats::ReplayDraws& draws,
                                            std::string_view user_text_sjis) {
  std::vector<std::uint8_t> file = formats::encode_replay_file(replay, draws);
  const std::vector<std::uint8_t> user = formats::replay_user_section(user_text_sjis);
  file.insert(file.end(), user.begin(), user.end());
  return file;
}

}  // namespace velk::core
