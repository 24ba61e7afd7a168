// Reading arbitrary text as "stats.jsonl": every accepted line written back
// reads as the same event.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "records/stats_line.hpp"

// Reads events from the text one after another, writes each back with its time and parses that
// line again. It aborts when the second reading fails or differs from the first, so the writer and
// the parser must agree on whatever the parser accepts.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string text(data.begin(), data.end());
  velk::StatsLines lines{text};
  while (auto line = velk::parse_stats_event(lines)) {
    const auto again = velk::parse_stats_line(velk::stats_event_line(line->event, line->t));
    if (!again || !(*again == *line)) std::abort();
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk;
  using namespace velk::stats;
  const StatsEvent events[] = {Start{PlayMode::Practice, 3, 1, 2}, Stage{4}, Death{1}, Bomb{2}, Spell{12, 0, "Sign"},
                               SpellEnd{12, true}, Continue{0}, End{1230, 7384, 5, RunEndReason::Retry}};
  std::string all;
  for (const StatsEvent& e : events) all += stats_event_line(e, 1700000000) + "\n";
  // Adds lines in other shapes: a CRLF ending, text that is not JSON, and a last line without a
  // newline.
  all += "{\"ev\":\"death\",\"v\":2}\r\nnot json\n{\"ev\":\"end\",\"score\":1,\"frames\":2,\"stage\":3,\"t\":4,\"v\":1}";
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.emplace_back(all.begin(), all.end());
  // Balanced arrays nested 200 deep try the reader's handling of depth.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  seeds.emplace_back(deep.begin(), deep.end());
  return seeds;
}
