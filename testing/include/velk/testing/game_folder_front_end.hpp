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

// Where the folder's conversation lines show, in pixels of the 640 x 480
// frame: each line a band DIALOGUE_LINE_WIDTH wide and 16 high centred at x
// DIALOGUE_LINE_X, the first at y DIALOGUE_LINE_Y and the second a step below,
// both inside the dialogue box's dark band.
inline constexpr float DIALOGUE_LINE_X = 224.0f, DIALOGUE_LINE_Y = 400.0f, DIALOGUE_LINE_STEP = 18.0f,
                       DIALOGUE_LINE_WIDTH = 336.0f;

// A baseline JPEG of w x h RGBA pixels (their alpha dropped), encoded by libjpeg-turbo.
Bytes encode_jpeg(int w, int h, const Bytes& rgba);

// A w x h PNG of one opaque colour.
Bytes flat_png(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace velk::testing
