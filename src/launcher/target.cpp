/*
 * Compares launcher targets by the payload their kind uses, and writes them out as readable text.
 */
#include "launcher/target.hpp"

#include <array>

namespace velk {

bool operator==(const LauncherTarget& a, const LauncherTarget& b) {
  if (a.kind != b.kind) return false;
  if (a.has_text()) return a.key == b.key;
  if (a.kind == LauncherTarget::Kind::Replay) return a.index == b.index;
  return true;
}

std::string describe(const LauncherTarget& target) {
  // Indexed by the enumerator's value, so the order must match Kind; a new kind needs its name at
  // the same position and a larger array size.
  static constexpr std::array<std::string_view, 13> NAMES = {
      "Play",        "Folder",      "Row",      "Developer", "Reset",  "SavesExport", "SavesImport",
      "SavesCfg",    "Action",      "Choice",   "Replay",    "Back",   "Exit",
  };
  std::string out(NAMES[static_cast<std::size_t>(target.kind)]);
  if (target.has_text()) {
    out += "(\"";
    out += target.key;
    out += "\")";
  } else if (target.kind == LauncherTarget::Kind::Replay) {
    out += '(' + std::to_string(target.index) + ')';
  }
  return out;
}

}  // namespace velk
