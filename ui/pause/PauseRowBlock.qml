import QtQuick
import Velk
import Velk.Globals

// The foot of the page body over the play area: a rule, the bridge's notes
// (one wrapped line each), the device line while the page still ends above
// the play area's foot with it, and the key hints. Its column holds them 8
// apart under a top margin of 8, inset like the text column; the notes go
// while the view gives them up (hide_notes) and the hint rows while it gives
// those up (hide_hints). It raises nothing and writes nothing.
Item {
  id: block
  objectName: "pause-row-block"
  property Item view: null
  // The block shows only over the play area (layout mode 1): it is laid out
  // in the last geometry the bridge gave for that layout (the memo is a
  // plain object the binding writes as it reads), and its texts at that
  // layout's sizes (where the fit scale is 1). Out of sight in the other
  // layouts it then changes nothing, and coming back lays out only what that
  // geometry changed.
  readonly property var overlay_memo: ({})
  readonly property var overlay_geometry: {
    const g = PauseBridge.geometry;
    if (g && g.mode === 1) overlay_memo.geometry = g;
    return overlay_memo.geometry !== undefined ? overlay_memo.geometry : g;
  }
  readonly property PauseBodyGeometry frame: PauseBodyGeometry { values: block.overlay_geometry }

  readonly property real left_inset: frame.column_left
  readonly property real right_inset: (frame.body_width - left_inset) - frame.column_width
  readonly property real inner_width: frame.body_width - left_inset - right_inset
  readonly property real content_inset: frame.field("content_left") - frame.panel_left
  readonly property real notes_width: frame.body_width - content_inset - right_inset
  readonly property real text_size: view ? view.hint_at(1) : 0
  readonly property real label_size: view ? view.label_at(1) : 0

  // Out of the scene (a slot keeping it while another layout shows) the block
  // keeps the bridge's notes and hints whatever the view gives up, so that
  // coming back makes no line anew.
  readonly property bool shown: visible
  readonly property var note_lines: (shown && view && view.hide_notes) || (view && view.n_notes === 0) ? []
                                                                                                 : PauseBridge.notes

  // The note lines one under the other, 8 apart.
  property int notes_revision: 0
  readonly property var note_cells: {
    notes_revision;
    const out = [];
    for (let i = 0; i < notes.count; ++i) {
      const line = notes.itemAt(i);
      const h = line ? line.natural_height : 0;
      out.push({minimum: h, preferred: h, maximum: h, stretch: 1});
    }
    return out;
  }
  readonly property real notes_height: note_cells.reduce((sum, c) => sum + c.preferred, 0)
      + 8 * Math.max(0, note_cells.length - 1)
  readonly property var note_slots: BoxLayout.solve(notes_column.height, note_cells, 8, 0, 0, "stretch")

  // The block's height without the device line: the notes, the hint rows,
  // the top margin and two spacings (the rule's pixel left out).
  readonly property real base_height: notes_height + rows.implicitHeight + 24
  // The device line shows while the page, this line included, ends at or
  // above the play area's foot.
  readonly property bool device_line_fits: !!view
      && frame.overlay_bottom >= ((view.content_top + view.overlay_stack_height) + base_height)
                                 + view.device_line_height + 8
  readonly property real device_height: device_slot.item ? device_slot.item.natural_height : 0

  readonly property var cells: [
    {minimum: 1, preferred: 0, maximum: 1, stretch: 1},
    {minimum: notes_height, preferred: notes_height, maximum: notes_height, stretch: 1},
    {minimum: device_height, preferred: device_height, maximum: device_height, stretch: 1, present: device_line_fits},
    rows.vertical,
  ]
  // The top margin and one spacing per cell: 24 without the device line, 32 with it.
  readonly property real spacing_height: device_line_fits ? 32 : 24
  implicitHeight: 1 + notes_height + (device_line_fits ? device_height : 0) + rows.implicitHeight + spacing_height
  readonly property var slots: BoxLayout.solve(height, cells, 8, 8, 0, "stretch")
  // A note line being taken away has the index −1.
  function slot_at(list, i) { return i >= 0 && i < list.length ? list[i] : {position: 0, size: 0}; }

  Rectangle {
    objectName: "row-block-rule"
    x: block.left_inset
    y: block.slot_at(block.slots, 0).position
    width: block.inner_width
    height: 1
    color: "#cc5a4038"
  }
  Item {
    id: notes_column
    objectName: "row-block-notes"
    x: block.content_inset
    y: block.slot_at(block.slots, 1).position
    width: block.notes_width
    height: block.slot_at(block.slots, 1).size
    Repeater {
      id: notes
      model: block.note_lines
      onItemAdded: block.notes_revision++
      onItemRemoved: block.notes_revision++
      Label {
        required property var model
        required property int index
        text: model.text !== undefined ? model.text : ""
        serif: false
        color: "#ffb6aebf"
        font_size: block.text_size
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        width: notes_column.width
        y: block.slot_at(block.note_slots, index).position
        height: block.slot_at(block.note_slots, index).size
      }
    }
  }
  Loader {
    id: device_slot
    objectName: "device-line-slot"
    active: block.device_line_fits
    x: block.left_inset
    y: block.slot_at(block.slots, 2).position
    width: block.inner_width
    height: block.slot_at(block.slots, 2).size
    sourceComponent: Label {
      objectName: "device-line"
      text: PauseBridge.device_line
      serif: false
      color: "#ff9a93a6"
      font_size: block.text_size
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
    }
  }
  RowList {
    id: rows
    objectName: "row-block-rows"
    x: block.left_inset
    y: block.slot_at(block.slots, 3).position
    width: block.inner_width
    height: block.slot_at(block.slots, 3).size
    readonly property bool keep: !(block.shown && block.view && block.view.hide_hints)
    hints_first: keep ? PauseBridge.hints_first : []
    hints_rest: keep ? PauseBridge.hints_rest : []
    note: ""
    font_size: block.label_size
  }
}
