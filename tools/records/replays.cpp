// velk-records replays SAVE_DIR [--by-score]: the Replays tab's list of the
// save folder's "replay" folder as text, in the tab's order and words.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "launcher/replays_tab.hpp"
#include "records.hpp"

namespace velk::records {
namespace {

// Every argument is read before the folder is scanned, so a usage error gives 2 with nothing on
// stdout; an empty list still gives 0.
int run_replays(std::span<const std::string> args) {
  std::optional<std::filesystem::path> save;
  bool by_score = false;
  for (const std::string& a : args) {
    if (a == "--by-score") {
      by_score = true;
    } else if (!a.empty() && a[0] == '-') {
      // Tested before the folder case, so a folder whose name begins with '-' has to be passed as
      // "./-name".
      return usage_error("replays", "unknown option " + a);
    } else if (save) {
      return usage_error("replays", "one save folder only");
    } else {
      save = a;
    }
  }
  if (!save) return usage_error("replays", "SAVE_DIR is needed");
  const UiLanguage lang = UiLanguage::English;
  const std::filesystem::path folder = *save / "replay";
  const std::vector<ReplaySummary> list = scan_replay_folder(folder, by_score);
  std::string out = fmt::format("{} · {}\n", tr(lang, "tab_replays"), list.size());
  if (list.empty()) out += tr_args(lang, "rp_none", {UiArg{"dir", display_path(folder)}}) + "\n";
  for (const ReplaySummary& entry : list) {
    const ReplayRowTexts t = replay_row_texts(entry, lang);
    // The conditional takes in both whole sums, so each branch ends its own line and an empty
    // score leaves no trailing spaces.
    out += t.score.empty() ? t.title + "\n" : t.title + "  " + t.score + "\n";
    out += "    " + t.second + "\n";
    if (!t.detail.empty()) out += "    " + t.detail + "\n";
  }
  // Written by length, not as a format string, so a '%' in a replay's texts comes out unchanged.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The constructor stores this object's address in the list main searches, so it must live as long
// as the program.
const RecordsCommand replays{"replays", "SAVE_DIR [--by-score]",
                             "the replays of SAVE_DIR/replay as the launcher's Replays tab lists them", run_replays};

}  // namespace
}  // namespace velk::records
