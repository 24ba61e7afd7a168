// velk-records stats SAVE_DIR [GAME_DIR]: the Stats tab's page as text, from
// the play statistics and the score file of SAVE_DIR and the spell-card
// names of the game data in GAME_DIR.
#include <cstdio>
#include <filesystem>

#include "launcher/stats_tab.hpp"
#include "packs/packs.hpp"
#include "records.hpp"
#include "settings/settings.hpp"

namespace velk::records {
namespace {

int run_stats(std::span<const std::string> args) {
  if (args.empty() || args.size() > 2) return usage_error("stats", "a save folder and at most one game folder");
  std::error_code ec;
  if (!std::filesystem::is_directory(args[0], ec)) return usage_error("stats", args[0] + " is not a folder");
  Settings settings = Settings::built_in();
  settings.paths.config_dir.reset();  // nothing of the user's is read
  settings.set_by_key(SettingSource::CommandLine, "save_dir", args[0]);
  if (args.size() == 2) settings.set_by_key(SettingSource::CommandLine, "game_dir", args[1]);
  const StatsView view = load_stats(settings, [](const Settings& s) { return mount_presentation_pack(s); });
  const StatsPageInput input{settings.stats, true, CARD_FILTER_ALL, false};
  const std::string text = stats_page_text(stats_page_model(view, input, UiLanguage::English));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

const RecordsCommand stats{"stats", "SAVE_DIR [GAME_DIR]",
                           "the play statistics, high scores, clear flags and spell-card history", run_stats};

}  // namespace
}  // namespace velk::records
