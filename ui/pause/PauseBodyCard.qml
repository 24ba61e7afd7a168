import QtQuick
import Velk
import Velk.Globals

// One card of the pause page bodies: a list item standing for the entry of
// the page's item list at `position` (the resume card is 0). Its number, its
// focus, its activation and its hover report all use that position, read
// when the event arrives, so a card renumbered in place reports its new one.
// The pointer entering the card writes the position into the bridge's
// ui_selected; leaving puts −1 back only while the bridge still holds this
// card's position, since the card entered next may have reported first. A
// card that is made or dropped writes nothing: only a change of hover while
// the card is shown counts.
ListItem {
  id: card_item
  // The position in the item list (a sum the group takes in double).
  property real position: 0
  // Only the quick cards pass their setting card's edits on.
  property bool edits: false

  readonly property int place: as_position(position)
  // The least height the card may be given (its preferred is implicitHeight).
  readonly property real least_height: {
    const floor = card_item["floor_height"];
    return typeof floor === "number" ? floor : implicitHeight;
  }
  // The item list's positions are 32-bit: a sum past either end is held there.
  function as_position(p) {
    if (!isFinite(p)) return p > 0 ? 2147483647 : (p < 0 ? -2147483648 : 0);
    return Math.max(-2147483648, Math.min(2147483647, Math.round(p)));
  }

  // Whether the pointer is over the card's touch target.
  readonly property bool pointer_over: target_hovered

  number: place
  current: PauseBridge.selected_index === place

  onActivated: PauseBridge.activate(as_position(position))
  onChoose: (choice) => { if (edits) PauseBridge.choose(as_position(position), choice); }
  onSet_fraction: (fraction) => { if (edits) PauseBridge.set_value(as_position(position), fraction); }
  onStep: (delta) => { if (edits) PauseBridge.step(as_position(position), delta); }
  onPointer_overChanged: {
    // A card leaving the scene loses the pointer too; that is no report.
    if (!visible) return;
    const at = as_position(position);
    if (pointer_over) PauseBridge.ui_selected = at;
    else if (PauseBridge.ui_selected === at) PauseBridge.ui_selected = -1;
  }
}
