// The key-hint line's measurer for the markup (the Qt build only).
#pragma once

namespace velk::markupui {

// Registers in the markup's module "Velk" `HintLineMeasure`: the widths,
// heights and places of a line of key hints (their caps and labels), worked
// out from the hints, the font size and the line's width (see
// ui/rows/RowListEntry.qml); and `RowListLayout`: a row list's lines and
// their places from what its hint lines and note ask (see
// ui/rows/RowList.qml).
void register_hint_line_types();

}  // namespace velk::markupui
