// The settings row's measurer for the markup (the Qt build only).
#pragma once

namespace velk::markupui {

// Registers in the markup's module "Velk" `SettingRowMeasure`: what a
// settings row asks of its list and how it lays out its body, worked out
// from the row's record, the list's lengths and the layout mode (see
// ui/rows/SettingRow.qml); and `SettingsLabelMeasure`: one row's whole
// label as the settings view's label column measures it.
void register_setting_row_types();

}  // namespace velk::markupui
