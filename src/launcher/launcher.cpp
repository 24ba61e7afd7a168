/*
 * Builds the launcher's starting state from the loaded settings and forwards the replay folder
 * query to the settings rows.
 */
#include "launcher/launcher.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/replays.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace {

// The file's text when it can be read and holds more than white space.
std::optional<std::string> read_last_error(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string s = text.str();
  // The first character that is not white space returns the whole text, untrimmed; an empty or
  // blank file gives none.
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return s;
  return std::nullopt;
}

}  // namespace

Launcher::Launcher(const Settings& settings) {
  if (settings.paths.config_dir) last_error_text = read_last_error(*settings.paths.config_dir / "last_error.txt");
  rows = collect_entry_values(settings);
  if (!settings.ignored_port_cfg_lines.empty()) ignored_port_cfg_line = settings.ignored_port_cfg_lines.front();
  developer_shown = rows.dev_active;
  translations = make_translations_context(settings.paths.config_dir);
  // Comes after `rows` and `translations` are filled, because the list's key is made of the game
  // folder and the translations' change counter.
  refresh_pack_list(*this);
  // Only the variable's presence counts, so an empty value also lets the check run under the
  // update test.
  const bool test_env = std::getenv("VELK_UPDATE_JSON") != nullptr;
  update_phase.stage = settings.update_check && (!settings.update_test || test_env) ? UpdatePhase::Stage::Pending
                                                                                   : UpdatePhase::Stage::Off;
}

std::optional<std::filesystem::path> replay_folder(const Launcher& launcher) { return replay_folder(launcher.rows); }

}  // namespace velk
