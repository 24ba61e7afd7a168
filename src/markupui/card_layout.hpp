// The setting cards' layouts for the markup (the Qt build only).
#pragma once

namespace velk::markupui {

// Registers in the markup's module "Velk" `SliderRowLayout`: where a range
// card puts its step buttons, its track area, the bar in it and the value
// label (see ui/card/CardSlider.qml). It works its slots out with the box
// solver in one object, instead of a chain of markup bindings each card
// would evaluate while it is made.
void register_card_layout_types();

}  // namespace velk::markupui
