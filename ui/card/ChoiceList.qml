import QtQuick
import Velk
import Velk.Globals

// A choice setting's values side by side, one ChoiceItem per entry of the
// record's choices, packed at the row's start (or its end with align_end);
// the selected one is light. A click raises choose with the item's index and
// nothing else: the mark moves when the record's selected does. The items
// stand as high as the row or the minimum touch target, whichever is more,
// and are not clipped to the list.
Item {
  id: list
  property var record: ({})
  property real row_height: 0
  property bool align_end: false
  property real font_size: 0
  property real list_width: 0
  signal choose(int index)

  readonly property var choices: record && record.choices ? record.choices : []
  readonly property real selected: record && record.selected !== undefined ? Number(record.selected) : -1
  readonly property real choice_spacing: MenuMetrics.wide ? 0 : Math.fround(1.2 * font_size)
  // Grows whenever an item comes or goes, so that `cells` is read again.
  property int revision: 0
  // Once for all the items when the list is complete, then for each that
  // comes or goes; before that the cells read no item (neither the
  // repeater's count nor an item's measured width lays the list out again
  // while it is made).
  property bool complete: false
  Component.onCompleted: {
    complete = true;
    revision++;
  }
  readonly property var cells: {
    revision;
    const out = [];
    if (!complete) return out;
    for (let i = 0; i < items.count; ++i) {
      const entry = items.itemAt(i);
      out.push(entry ? entry.cell : {minimum: 0, preferred: 0, stretch: 0});
    }
    return out;
  }
  readonly property var slots: BoxLayout.solve(list_width, cells, choice_spacing, 0, 0, align_end ? "end" : "start")
  // What the list asks of its parent's row: the items' minimums and their
  // preferred widths (each at least its minimum), with the gaps between them.
  readonly property real gaps: Math.max(0, cells.length - 1) * choice_spacing
  readonly property real min_width: cells.reduce((sum, c) => sum + c.minimum, 0) + gaps
  readonly property real preferred_width: cells.reduce((sum, c) => sum + Math.max(c.minimum, c.preferred), 0) + gaps

  width: list_width
  height: row_height

  Repeater {
    id: items
    model: list.choices.length
    onItemAdded: if (list.complete) list.revision++
    onItemRemoved: if (list.complete) list.revision++
    ChoiceItem {
      required property int index
      objectName: "choice-" + index
      choice: index < list.choices.length ? String(list.choices[index]) : ""
      choice_index: index
      marked: index === list.selected
      font_size: list.font_size
      row_height: list.row_height
      x: index < list.slots.length ? list.slots[index].position : 0
      width: index < list.slots.length ? list.slots[index].size : 0
      onClicked: list.choose(choice_index)
    }
  }
}
