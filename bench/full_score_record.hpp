// The fullest score record the game keeps, shared by the benchmarks that
// save or carry one.
#pragma once

#include "velk/core/session/score.hpp"
#include "velk/formats/scoredat.hpp"

namespace velk::bench {

// Ten high scores for every shot type and difficulty, every spell card
// present with counts, practice records for every shot type.
inline void fill_score_record(formats::ScoreData& s) {
  for (std::uint8_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot) {
    for (std::uint8_t difficulty = 0; difficulty < formats::DIFFICULTY_COUNT; ++difficulty) {
      for (std::uint32_t k = 0; k < 10; ++k) {
        core::HighScoreRecord r = core::new_hscr_chunk();
        core::set_high_score_entry(r, 1'000'000 * (10 - k) + shot, shot, difficulty, 3,
                                   {'B', 'E', 'N', 'C', 'H', ' ', ' ', ' '}, "12/31");
        s.high_scores.push_back(r);
      }
    }
  }
  for (auto& card : s.spell_cards) {
    card.has_data = 1;
    card.name[0] = 'C';
    card.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][0] = 9;
  }
  for (auto& p : s.practice) {
    p.present = 1;
    p.games[0][1] = 4;
  }
}

}  // namespace velk::bench
