// port.cfg: the user's settings file of `key = value` lines in the config
// folder. Reading turns it into lines for the start-up load; saving rewrites
// only the lines of the keys it is asked to change, so comments, blank lines,
// unknown keys and the order of the rest stay as the user left them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.hpp"
#include "settings_store.hpp"
#include "velk/base/expected.hpp"

namespace velk {

// Where a save failure is shown to the user (the port HUD's notices).
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void push_notice(std::string_view title, std::string_view body) = 0;
};

struct PortCfgLine {
  std::string key;  // as written in the file
  std::string value;
  // A line that is no `key = value`: its trimmed text is `value`, `key` is
  // empty; applying it only reports it.
  bool malformed = false;
};

struct SettingChange {
  std::string key;
  std::optional<std::string> value;  // none: remove the key's lines
};

struct PortCfgText {
  std::string text;
  bool utf8 = true;  // false: the bytes were decoded with U+FFFD replacements
};

inline constexpr std::string_view PORT_CFG_NAME = "port.cfg";

std::optional<std::filesystem::path> port_cfg_path(const StartupPaths& paths);

// Nothing for a missing file, else the text or the message "{path}: {reason}".
Expected<std::optional<PortCfgText>, std::string> read_port_cfg_text(const std::filesystem::path& path);

// The `key = value` lines of port.cfg; nothing when there is no config folder
// or file, and a logged warning for an unreadable file or a malformed line.
std::vector<PortCfgLine> read_port_cfg(const StartupPaths& paths);

// Applies the lines in file order with source PortCfg: unknown and developer
// keys are reported and skipped, relative paths are taken from the config folder.
void apply_port_cfg_lines(Settings& settings, const std::vector<PortCfgLine>& lines);

// The text with the key's first line replaced by "key = value" (or appended),
// its other lines dropped; with no value every line of the key goes.
std::string set_port_cfg_line(std::string_view text, std::string_view key, const std::optional<std::string>& value);

// Rewrites port.cfg crash-safely with the changes; writes nothing when the text
// would not change. Developer keys found in the file are removed.
Expected<void, std::string> save_port_cfg(const StartupPaths& paths, const std::vector<SettingChange>& changes);

// save_port_cfg, with a failure logged and (when there is a config folder)
// shown as a notice titled "port.cfg".
void save_setting(const StartupPaths& paths, const std::vector<SettingChange>& changes, NoticeSink& notices);

// The edited user rows of the store; back-to-default or empty rows remove their key.
std::vector<SettingChange> changed_settings(const SettingsStore& store);

void persist_settings(const SettingsStore& store, NoticeSink& notices);

// A path as port.cfg stores it: made absolute against `cwd` with "." parts dropped.
std::string absolute_path_text(std::string_view path, const std::optional<std::string>& cwd);

}  // namespace velk
