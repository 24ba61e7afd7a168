// The menu's own item types that the markup uses as building blocks.
#pragma once

namespace velk::markupui {

// Registers them in the markup's module "Velk" (markupui/menu_items_qt.cpp):
// SizedText, a text of a fractional pixel size; ProbeTexts, a row of
// never-drawn texts measured together; FocusMarker, a row's press, focus and
// hover background with its focus ring; KeptSlot, a slot that makes its
// part once, when first active, and keeps it out of the scene while inactive.
void register_menu_items();

}  // namespace velk::markupui
