// One settings group of the launcher's Settings tab: its heading and a row
// per visible setting, each edited in place (chips, stepper, slider, a path
// with its dialog, a text field). The keyboard and gamepad groups are handed
// to their binding sections.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher.hpp"
#include "launcher/list_helpers.hpp"

namespace velk {

struct LauncherFrame;

// Whether the Settings tab lists the row: never game_dir, only rows of this
// platform, developer rows only while the toggle is on, and the store's row
// filter (the launcher's is 2: every row).
bool settings_row_listed(const Launcher& launcher, const SettingsRow& row);

// The indices of the rows of a group the tab lists, in store order.
std::vector<std::size_t> visible_group_rows(const Launcher& launcher, Group group);

// The extra game_text choices: one per installed pack language (the first
// pack of a language labels it; "ja" packs give none), then the row's own
// value when it is a language without a pack.
std::vector<ExtraOption> game_text_extras(const Launcher& launcher, UiLanguage language);

// Draws the group into the page below `area.y`. `left` and `width` are the
// content column's.
void settings_rows(Launcher& launcher, LauncherFrame& frame, PageArea& area, Group group, float left, float width);

// The check of a row's value against its entry's kind; a mismatch is a broken invariant.
void expect_value_kind(const SettingsRow& row);

}  // namespace velk
