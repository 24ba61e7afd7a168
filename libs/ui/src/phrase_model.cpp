// The phrase model's scorer and its loading from JSON.
#include "velk/ui/phrase_model.hpp"

#include <nlohmann/json.hpp>

#include "velk/base/text.hpp"

namespace velk::ui {

namespace detail {
extern const char JA_PHRASE_MODEL[];
}

namespace {

constexpr std::array<std::string_view, PhraseModel::GROUPS> GROUP_NAMES = {
    "UW1", "UW2", "UW3", "UW4", "UW5", "UW6", "BW1", "BW2", "BW3", "TW1", "TW2", "TW3", "TW4"};

// Up to three scalar values (21 bits each) packed into one key.
std::uint64_t pack(char32_t a) { return a; }
std::uint64_t pack(char32_t a, char32_t b) { return (std::uint64_t{a} << 21) | b; }
std::uint64_t pack(char32_t a, char32_t b, char32_t c) { return (std::uint64_t{a} << 42) | (std::uint64_t{b} << 21) | c; }

}  // namespace

Expected<PhraseModel, std::string> PhraseModel::from_json(std::string_view json) {
  const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(std::string("the phrase model is no JSON object"));
  PhraseModel m;
  for (std::size_t g = 0; g < GROUPS; ++g) {
    const auto it = doc.find(std::string(GROUP_NAMES[g]));
    if (it == doc.end() || !it->is_object()) continue;
    const std::size_t width = g <= UW6 ? 1 : g <= BW3 ? 2 : 3;
    for (const auto& [key, value] : it->items()) {
      if (!value.is_number_integer()) return fail("phrase model " + std::string(GROUP_NAMES[g]) + ": weight of " + key + " is no integer");
      const auto w = value.get<std::int64_t>();
      if (w < INT32_MIN || w > INT32_MAX) return fail(std::string("phrase model: weight out of range"));
      std::u32string chars;
      for (std::size_t pos = 0; pos < key.size();) chars.push_back(base::utf8_next(key, pos));
      // Every weight counts towards the base score, even one whose key has
      // another length than its group's and can never be looked up.
      m.total_ += w;
      if (chars.size() != width) continue;
      const std::uint64_t k = width == 1 ? pack(chars[0]) : width == 2 ? pack(chars[0], chars[1])
                                                                      : pack(chars[0], chars[1], chars[2]);
      m.weights_[g][k] = static_cast<std::int32_t>(w);
    }
  }
  return m;
}

const PhraseModel& PhraseModel::japanese() {
  // One model for the process, only read once parsed: text laid out ahead on
  // another thread (the port menu's fonts baked at a session's start) leaves
  // it parsed for the thread that draws.
  static const PhraseModel model = [] {
    auto m = from_json(detail::JA_PHRASE_MODEL);
    return m ? std::move(*m) : PhraseModel{};
  }();
  return model;
}

std::int64_t PhraseModel::weight(Group g, std::uint64_t key) const {
  const auto& map = weights_[g];
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

std::vector<std::size_t> PhraseModel::boundaries(std::u32string_view c) const {
  std::vector<std::size_t> out;
  const std::size_t n = c.size();
  for (std::size_t i = 1; i < n; ++i) {
    std::int64_t sum = 0;
    if (i >= 3) sum += weight(UW1, pack(c[i - 3])) + weight(TW1, pack(c[i - 3], c[i - 2], c[i - 1]));
    if (i >= 2) {
      sum += weight(UW2, pack(c[i - 2])) + weight(BW1, pack(c[i - 2], c[i - 1])) +
             weight(TW2, pack(c[i - 2], c[i - 1], c[i]));
    }
    sum += weight(UW3, pack(c[i - 1])) + weight(UW4, pack(c[i])) + weight(BW2, pack(c[i - 1], c[i]));
    if (i + 1 < n) {
      sum += weight(UW5, pack(c[i + 1])) + weight(BW3, pack(c[i], c[i + 1])) +
             weight(TW3, pack(c[i - 1], c[i], c[i + 1]));
    }
    if (i + 2 < n) sum += weight(UW6, pack(c[i + 2])) + weight(TW4, pack(c[i], c[i + 1], c[i + 2]));
    // base + sum > 0 with base = -total / 2, kept in integers.
    if (2 * sum - total_ > 0) out.push_back(i);
  }
  return out;
}

}  // namespace velk::ui
