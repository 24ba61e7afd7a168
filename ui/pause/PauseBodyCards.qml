import QtQuick
import Velk
import Velk.Globals

// The cards of one of the bridge's card lists, stacked from the top without
// gaps: card r stands for position first_position + r of the page's item
// list. The stack shares its own height among the cards (each at its
// preferred height when the height is the sum of them, shrunk toward its
// least height when it is less) and reports the sums of the cards' least and
// preferred heights. A changed row reaches its card in place; only a new
// number of rows makes the cards afresh.
Item {
  id: stack
  property var model: null
  property real first_position: 0
  property bool edits: false
  property bool blocked: false
  property bool gradient: false
  property real font_size: 0
  property real subtitle_font_size: 0
  property real min_height: 0
  property real wanted_height: 0
  property real row_x: 0
  property real row_width: 0

  readonly property int count: cards.count
  property int revision: 0
  // The cards made with the stack come in one by one; they are laid out
  // together once the stack is complete.
  property bool complete: false
  Component.onCompleted: complete = true
  // One cell per row; a row whose card is not made yet takes none of the room.
  // Until the stack is complete the cells read nothing, so that the cards
  // arriving one by one lay nothing out.
  readonly property var cells: {
    const out = [];
    if (!complete) return out;
    revision;
    for (let i = 0; i < cards.count; ++i) {
      const c = cards.itemAt(i);
      out.push(c ? {minimum: c.least_height, preferred: c.implicitHeight, maximum: c.implicitHeight, stretch: 1}
                 : {minimum: 0, preferred: 0, stretch: 0});
    }
    return out;
  }
  readonly property real least_height: cells.reduce((sum, c) => sum + c.minimum, 0)
  implicitHeight: cells.reduce((sum, c) => sum + Math.max(c.minimum, c.preferred), 0)
  readonly property var slots: BoxLayout.solve(height, cells, 0, 0, 0, "stretch")
  // A card being taken away has the index −1.
  function slot_at(i) { return i >= 0 && i < slots.length ? slots[i] : {position: 0, size: 0}; }

  Repeater {
    id: cards
    model: stack.model
    onItemAdded: stack.revision++
    onItemRemoved: stack.revision++
    PauseBodyCard {
      required property var record
      required property int index
      card: record
      position: stack.first_position + index
      edits: stack.edits
      blocked: stack.blocked
      gradient: stack.gradient
      font_size: stack.font_size
      subtitle_font_size: stack.subtitle_font_size
      min_height: stack.min_height
      wanted_height: stack.wanted_height
      row_x: stack.row_x
      row_width: stack.row_width
      width: stack.width
      y: stack.slot_at(index).position
      // Until the stack is given its height (its cards are made before it is
      // laid out) a card keeps its preferred height, rather than being laid
      // out first at none and then at its share.
      height: stack.height > 0 ? stack.slot_at(index).size : implicitHeight
    }
  }
}
