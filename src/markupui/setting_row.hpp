// The settings row's measurer for the markup (the Qt build only).
#pragma once

namespace velk::markupui {

// Registers `SettingRowMeasure` in the markup's module "Velk": what a
// settings row asks of its list and how it lays out its body, worked out
// from the row's record, the list's lengths and the layout mode (see
// ui/rows/SettingRow.qml).
void register_setting_row_types();

}  // namespace velk::markupui
