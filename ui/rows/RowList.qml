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

  readonly property real probe_short_width: layout.probe_short_width
  readonly property real probe_full_width: layout.probe_full_width
  readonly property bool split_hints: layout.split_hints
  readonly property bool note_below: layout.note_below

  readonly property real note_width: TextMeasure.menu_width(note, false, font_size)
  readonly property real note_height: TextMeasure.menu_height(note, false, font_size)

  // The stack of lines: the measuring cell (always 0 high, yet a cell, so the
  // first line shown starts 4 below the top), the leading line, the hint
  // line and the note's line; the hint line's cells: the leading hints
  // while they are inline, the other hints, the spacer and the note while
  // it is inline. One object solves both from the parts' asks.
  readonly property var vertical: layout.vertical
  readonly property var horizontal: layout.horizontal
  RowListLayout {
    id: layout
    first: first_measure.horizontal
    first_vertical: first_measure.vertical
    rest: rest_entry.horizontal
    rest_vertical: rest_entry.vertical
    note_width: list.note_width
    note_height: list.note_height
    note_line_made: !!note_slot.item
    note_line_height: note_slot.item ? note_slot.item.natural_height : 0
    note_line_min_width: note_slot.item ? note_slot.item.min_width : 0
    note_line_natural_width: note_slot.item ? note_slot.item.natural_width : 0
    width: list.width
    height: list.height
  }

  // The width that keeps everything on one line: the full copy with the
  // shown line's spacer gap. It reads no decision made from the width, so a
  // list whose width still follows it while it is made (before the
  // embedder's width binding or slot applies) is measured only once.
  implicitWidth: probe_full_width + 18
  implicitHeight: vertical.preferred

  // The leading hints as a cell of a line, as an entry of them lays them
  // out (the hint model read again as it changes).
  HintLineMeasure {
    id: first_measure
    hints: list.hints_first
    font_size: list.font_size
  }

  Loader {
    id: first_slot
    objectName: "first-line-slot"
    active: list.split_hints
    y: layout.first_line_y
    sourceComponent: RowListEntryAlt {
      objectName: "first-line"
      hints: list.hints_first
      font_size: list.font_size
      width: list.width
      height: layout.first_line_height
    }
  }

  Item {
    id: hint_line
    objectName: "hint-line"
    y: layout.hint_line_y
    width: list.width
    height: layout.hint_line_height

    Loader {
      id: first_inline_slot
      objectName: "inline-first-slot"
      active: !list.split_hints
      x: layout.inline_first_x
      sourceComponent: RowListEntry {
        objectName: "inline-first"
        hints: list.hints_first
        font_size: list.font_size
        width: layout.inline_first_width
        height: hint_line.height
      }
    }
    RowListEntry {
      id: rest_entry
      objectName: "rest-entry"
      hints: list.hints_rest
      font_size: list.font_size
      x: layout.rest_x
      width: layout.rest_width
      height: hint_line.height
    }
    Item {
      objectName: "line-spacer"
      x: layout.spacer_x
      width: layout.spacer_width
      height: hint_line.height
    }
    Loader {
      id: note_inline_slot
      objectName: "inline-note-slot"
      active: !list.note_below
      x: layout.inline_note_x
      sourceComponent: Label {
        objectName: "inline-note"
        text: list.note
        font_size: list.font_size
        serif: false
        color: "#ff9a93a6"
        width: layout.inline_note_width
        height: hint_line.height
      }
    }
  }

  Loader {
    id: note_slot
    objectName: "note-line-slot"
    active: list.note_below
    y: layout.note_line_y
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
      height: layout.note_line_slot_height
    }
  }
}
