// The play statistics of velk-mkgame's save folder: runs that end in every
// way, one left unfinished, spell cards captured and failed, and one line
// that is no event, written with the recorder's own line writer.
#include "mkgame_stats.hpp"

#include <fstream>
#include <stdexcept>

#include "records/stats.hpp"

namespace velk::testing {

void write_sample_stats(const std::filesystem::path& file) {
  using namespace velk::stats;
  StatsRecorder r(file);
  std::uint64_t t = 1'700'000'000;
  auto batch = [&](std::initializer_list<StatsEvent> events) {
    record_stats_event(r, std::span<const StatsEvent>(events.begin(), events.size()), t);
    t += 600;
  };
  batch({Start{PlayMode::Story, 0, 1, 0}});
  batch({Spell{0, 0, "Sample Sign \"Lantern Ring\""}});
  batch({SpellEnd{0, true}, Death{0}, Bomb{0}});
  batch({Stage{1}, Spell{2, 1, "Lantern Sign \"First Light\""}});
  batch({Death{1}, SpellEnd{2, false}, Continue{1}});
  batch({End{1'234'560, 7384, 1, RunEndReason::Ending}});
  batch({Start{PlayMode::Practice, 4, 2, 3}, Bomb{3}, Death{3}});
  batch({End{52'000, 216000, 3, RunEndReason::Retry}});
  batch({Start{PlayMode::Spell, 1, 4, 8}, Spell{40, 8, "Practice Only"}});
  batch({SpellEnd{40, false}, End{0, 900, 8, RunEndReason::Menu}});
  {
    std::ofstream bad(file, std::ios::app | std::ios::binary);
    bad << "{\"ev\":\"death\",\"v\":2}\n";
    if (!bad) throw std::runtime_error("cannot write " + file.string());
  }
  batch({Start{PlayMode::Story, 2, 0, 0}, Spell{2, 0, ""}});
  batch({SpellEnd{2, false}, End{99'990, 3600, 0, RunEndReason::Quit}});
  batch({Start{PlayMode::Story, 3, 3, 0}, Death{0}});  // unfinished
  if (r.failure_reported) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace velk::testing
