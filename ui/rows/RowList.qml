import QtQuick
import Velk
import Velk.Globals

// The key hints of a page and a short note, on one to three lines by width:
// all on one line (leading hints, the other hints, free space, the note at
// the end) while that fits; else the leading hints on a line of their own
// above the others and the note; else the note on a third line, right
// aligned. The decisions compare the list's width with the widths of the
// two candidate lines: the other hints from the hint line that shows, the
// leading hints (shown in one place or another by the width) and the note
// measured from their texts as their entries and labels measure them. Both
// comparisons are strict: a line exactly as wide as the list stays.
// The visible hint line has one gap of 18 more than the copy that admitted
// it (its spacer's), so a width less than 18 above that copy squeezes the
// line's cells toward their minimums.
// The embedder sets the hints, the note, the font size and the geometry;
// `horizontal` and `vertical` are what the list asks of the embedder's
// layout (the lines' heights plus 4 for each gap, the measuring cell
// counting 0 high).
Item {
  id: list
  property var hints_first: []
  property var hints_rest: []
  property string note: ""
  property real font_size: 0

  readonly property real probe_short_width: probe_short.preferred
  readonly property real probe_full_width: probe_full.preferred
  readonly property bool split_hints: probe_full_width > width
  readonly property bool note_below: split_hints && probe_short_width > width

  readonly property real note_width: TextMeasure.menu_width(note, false, font_size)
  readonly property var note_cell: ({minimum: note_width, preferred: note_width, maximum: Infinity, stretch: 0})
  readonly property real note_height: TextMeasure.menu_height(note, false, font_size)

  // The stack of lines: the measuring cell (always 0 high, yet a cell, so the
  // first line shown starts 4 below the top), the leading line, the hint
  // line and the note's line.
  readonly property var first_line_vertical: first_measure.vertical
  readonly property real note_line_height: note_slot.item ? note_slot.item.natural_height : 0
  readonly property var stack_cells: [
    {minimum: 0, preferred: 0, maximum: 0, stretch: 0},
    present(first_line_vertical, split_hints),
    hint_line.vertical,
    present(info.fixed(note_line_height), note_below)
  ]
  readonly property var stack: BoxLayout.solve(height, stack_cells, 4, 0, 0, "stretch")
  readonly property var vertical: info.along(stack_cells, 4, 0)
  readonly property var horizontal: info.across([
    info.across([probe_short.horizontal, probe_full.horizontal]),
    present(first_cell, split_hints),
    hint_line.horizontal,
    present(note_slot.item ? {minimum: note_slot.item.min_width, preferred: note_slot.item.natural_width,
                              maximum: Infinity, stretch: 0} : info.fixed(0), note_below)
  ])

  // The width that keeps everything on one line: the full copy with the
  // shown line's spacer gap. It reads no decision made from the width, so a
  // list whose width still follows it while it is made (before the
  // embedder's width binding or slot applies) is measured only once.
  implicitWidth: probe_full_width + 18
  implicitHeight: vertical.preferred

  function present(cell, shown) {
    return {minimum: cell.minimum, preferred: cell.preferred, maximum: cell.maximum, stretch: cell.stretch,
            present: shown};
  }
  // An entry as a cell of a line: its own widths, never stretching.
  function entry_cell(e) {
    const h = e.horizontal;
    return {minimum: h.minimum, preferred: h.preferred, maximum: h.maximum, stretch: 0};
  }

  BoxInfo { id: info }

  // [the other hints, the note] and [the leading hints, the other hints, the
  // note]. The other hints are those of the hint line, which is always there
  // and asks the same whatever its width; the leading hints and the note are
  // measured as their texts.
  QtObject {
    id: probe_short
    readonly property var cells: [list.entry_cell(rest_entry), list.note_cell]
    readonly property var horizontal: info.along(cells, 18, 0)
    readonly property real preferred: horizontal.preferred
  }
  QtObject {
    id: probe_full
    readonly property var cells: [list.first_cell, list.entry_cell(rest_entry), list.note_cell]
    readonly property var horizontal: info.along(cells, 18, 0)
    readonly property real preferred: horizontal.preferred
  }

  // The leading hints as a cell of a line, as an entry of them lays them
  // out (the hint model read again as it changes).
  HintLineMeasure {
    id: first_measure
    hints: list.hints_first
    font_size: list.font_size
  }
  readonly property var first_cell: first_measure.horizontal

  Loader {
    id: first_slot
    objectName: "first-line-slot"
    active: list.split_hints
    y: info.slot(list.stack, 1).position
    sourceComponent: RowListEntryAlt {
      objectName: "first-line"
      hints: list.hints_first
      font_size: list.font_size
      width: list.width
      height: info.slot(list.stack, 1).size
    }
  }

  Item {
    id: hint_line
    objectName: "hint-line"
    y: info.slot(list.stack, 2).position
    width: list.width
    height: info.slot(list.stack, 2).size

    readonly property var cells: [
      list.present(list.first_cell, !list.split_hints),
      list.entry_cell(rest_entry),
      {minimum: 0, preferred: 0, maximum: Infinity, stretch: 1},
      list.present(list.note_cell, !list.note_below)
    ]
    readonly property var slots: BoxLayout.solve(width, cells, 18, 0, 0, "stretch")
    readonly property var horizontal: info.along(cells, 18, 0)
    readonly property var vertical: info.across([
      list.present(list.first_line_vertical, !list.split_hints),
      rest_entry.vertical,
      {minimum: 0, preferred: 0, maximum: Infinity, stretch: 1},
      list.present(info.fixed(list.note_height), !list.note_below)
    ])

    Loader {
      id: first_inline_slot
      objectName: "inline-first-slot"
      active: !list.split_hints
      x: info.slot(hint_line.slots, 0).position
      sourceComponent: RowListEntry {
        objectName: "inline-first"
        hints: list.hints_first
        font_size: list.font_size
        width: info.slot(hint_line.slots, 0).size
        height: hint_line.height
      }
    }
    RowListEntry {
      id: rest_entry
      objectName: "rest-entry"
      hints: list.hints_rest
      font_size: list.font_size
      x: info.slot(hint_line.slots, 1).position
      width: info.slot(hint_line.slots, 1).size
      height: hint_line.height
    }
    Item {
      objectName: "line-spacer"
      x: info.slot(hint_line.slots, 2).position
      width: info.slot(hint_line.slots, 2).size
      height: hint_line.height
    }
    Loader {
      id: note_inline_slot
      objectName: "inline-note-slot"
      active: !list.note_below
      x: info.slot(hint_line.slots, 3).position
      sourceComponent: Label {
        objectName: "inline-note"
        text: list.note
        font_size: list.font_size
        serif: false
        color: "#ff9a93a6"
        width: info.slot(hint_line.slots, 3).size
        height: hint_line.height
      }
    }
  }

  Loader {
    id: note_slot
    objectName: "note-line-slot"
    active: list.note_below
    y: info.slot(list.stack, 3).position
    sourceComponent: Label {
      readonly property real min_width: TextMeasure.min_width(text, font, pixel_size)
      objectName: "note-line"
      text: list.note
      font_size: list.font_size
      serif: false
      color: "#ff9a93a6"
      horizontalAlignment: Text.AlignRight
      wrapMode: Text.WordWrap
      width: list.width
      height: info.slot(list.stack, 3).size
    }
  }
}
