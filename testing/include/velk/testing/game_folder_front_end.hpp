// The front-end screens' parts of the synthetic game folder that tools and
// tests use by themselves.
#pragma once

#include "velk/formats/scoredat.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// A score record worth dumping: high scores of two shot types (one cleared
// run), cards met in the game and in practice, play counts and times. Its
// version matches the synthetic folder's version list.
formats::ScoreData front_end_score_data();
// That record as "score.dat".
Bytes front_end_score_dat();

// A w x h PNG of one opaque colour.
Bytes flat_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace velk::testing
