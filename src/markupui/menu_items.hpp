// The menu's own item types that the markup uses as building blocks.
#pragma once

namespace velk::markupui {

// Registers them in the markup's module "Velk": SizedText, a text of a
// fractional pixel size (markupui/menu_items_qt.cpp).
void register_menu_items();

}  // namespace velk::markupui
