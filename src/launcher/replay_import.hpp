// Copying replay files dropped on the launcher (or picked by the Replays
// tab) into the save folder's replay folder.
#pragma once

#include <string>
#include <vector>

#include "i18n/i18n.hpp"

namespace velk {

struct Launcher;

// Each file is read (at most 16 MiB), parsed as a replay (one recorded in slow
// mode counts as valid), and written under a safe unique name with the
// source's modification time. The outcome is the Replays tab's status line;
// the tab scans again unless there is no save folder.
void import_replays(Launcher& launcher, const std::vector<std::string>& paths, UiLanguage language);

}  // namespace velk
