// A Japanese phrase-segmentation model: weighted character n-gram features
// around each possible boundary. A boundary lies before character i when
// base + Σ(weights of the features present at i) > 0, where base is minus half
// the sum of every weight in the model; a feature reaching outside the run is
// absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velk/base/expected.hpp"

namespace velk::ui {

class PhraseModel {
 public:
  // Feature groups: unigrams at i-3 .. i+2, bigrams at i-2, i-1, i, trigrams
  // at i-3 .. i (the position of their first character).
  enum Group : std::uint8_t { UW1, UW2, UW3, UW4, UW5, UW6, BW1, BW2, BW3, TW1, TW2, TW3, TW4, GROUPS };

  // Reads a model given as a JSON object of group names ("UW1" ...) to objects
  // of feature texts to integer weights; unknown groups are ignored.
  static Expected<PhraseModel, std::string> from_json(std::string_view json);
  // This thread's Japanese model (made on first use, kept until the thread ends).
  static const PhraseModel& japanese();

  // The character indices (1 .. n-1) before which a phrase starts.
  std::vector<std::size_t> boundaries(std::u32string_view run) const;

 private:
  std::int64_t weight(Group g, std::uint64_t key) const;
  std::array<std::unordered_map<std::uint64_t, std::int32_t>, GROUPS> weights_;
  std::int64_t total_ = 0;
};

}  // namespace velk::ui
