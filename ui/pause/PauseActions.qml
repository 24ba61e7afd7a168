import QtQuick
import Velk
import Velk.Globals

// The strip at the foot of the pause page's column (layout mode 0): a rule,
// the focused entry's help line, the notes one under the other, the status
// row (input device on the left, version on the right) and the key hints.
// Its implicit height is what its column needs; the pause view hangs it from
// the safe area's bottom by that height, so a longer help line pushes its top
// up. The help line and the status row keep their cells when their texts are
// empty.
Item {
  id: actions
  property string device_label: ""
  property string help_text: ""
  property string version_line: ""
  property var hints_first: []
  property var hints_rest: []
  property var notes: []
  property bool show_notes: true
  property bool compact: false
  property real label_size: 0
  property real note_size: 0
  property real hint_size: 0
  // The key hints the column lays out: the inputs, unless the embedder keeps
  // other hints in them while the column is out of sight, so that showing it
  // again makes no hint anew.
  property var shown_hints_first: hints_first
  property var shown_hints_rest: hints_rest

  readonly property real spacing: compact ? 6 : 8
  readonly property real note_spacing: compact ? 4 : 8

  // The note lines' column: each line as tall as its text wrapped at the
  // block's width.
  property int note_revision: 0
  readonly property var note_heights: {
    note_revision;
    const out = [];
    for (let i = 0; i < note_lines.count; ++i) {
      const line = note_lines.itemAt(i);
      out.push(line ? line.natural_height : 0);
    }
    return out;
  }
  readonly property real notes_height: {
    let sum = 0;
    for (const h of note_heights) sum += h;
    return note_heights.length > 0 ? sum + note_spacing * (note_heights.length - 1) : 0;
  }
  readonly property var note_slots: BoxLayout.solve(notes_height, note_heights.map(h => fixed(h)), note_spacing, 0, 0,
                                                    "stretch")

  // The status row: the version keeps its natural width at the right end,
  // the device name takes what is left, down to its widest word.
  readonly property var status_slots: BoxLayout.solve(width, [
    {minimum: device_text.least_width, preferred: device_text.natural_width, stretch: 1},
    {minimum: version_text.natural_width, preferred: version_text.natural_width, stretch: 0}
  ], 0, 0, 0, "stretch")
  readonly property real status_height: Math.max(device_text.natural_height, version_text.natural_height)

  function fixed(h) { return {minimum: h, preferred: h, maximum: h, stretch: 0}; }
  readonly property var cells: [
    fixed(1),
    Object.assign(fixed(help_line.natural_height), {present: show_notes}),
    fixed(notes_height),
    Object.assign(fixed(status_height), {present: show_notes}),
    fixed(hint_list.implicitHeight)
  ]
  implicitHeight: {
    let sum = 0, present = 0;
    for (const c of cells) {
      if (c.present === false) continue;
      sum += c.preferred;
      ++present;
    }
    return sum + spacing * Math.max(present - 1, 0);
  }
  readonly property var slots: BoxLayout.solve(height, cells, spacing, 0, 0, "stretch")

  Rectangle {
    objectName: "actions-divider"
    color: "#cc5a4038"
    y: actions.slots[0].position
    width: actions.width
    height: 1
  }
  FooterLine {
    id: help_line
    objectName: "actions-help-line"
    visible: actions.show_notes
    text: actions.help_text
    font_size: actions.note_size
    y: actions.slots[1].position
    width: actions.width
    height: actions.slots[1].size
  }
  Item {
    objectName: "actions-notes-slot"
    y: actions.slots[2].position
    width: actions.width
    height: actions.slots[2].size
    Repeater {
      id: note_lines
      model: actions.notes
      onItemAdded: actions.note_revision++
      onItemRemoved: actions.note_revision++
      Label {
        required property var model
        required property int index
        objectName: "actions-note-line"
        text: model.text !== undefined ? String(model.text) : (model.modelData !== undefined ? String(model.modelData) : "")
        serif: false
        color: "#ffb6aebf"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        font_size: actions.hint_size
        width: actions.width
        readonly property var slot: actions && index < actions.note_slots.length ? actions.note_slots[index] : null
        y: slot ? slot.position : 0
        height: slot ? slot.size : 0
      }
    }
  }
  Item {
    objectName: "actions-status-row"
    visible: actions.show_notes
    y: actions.slots[3].position
    width: actions.width
    height: actions.slots[3].size
    Label {
      id: device_text
      objectName: "actions-device"
      readonly property real least_width: Math.ceil(TextMeasure.min_width(text, font, pixel_size))
      text: actions.device_label
      serif: false
      color: "#ff9a93a6"
      horizontalAlignment: Text.AlignLeft
      elide: Text.ElideRight
      font_size: actions.hint_size
      x: actions.status_slots[0].position
      width: actions.status_slots[0].size
      height: parent.height
    }
    Label {
      id: version_text
      objectName: "actions-version"
      text: actions.version_line
      serif: false
      color: "#ff9a93a6"
      horizontalAlignment: Text.AlignRight
      font_size: actions.hint_size
      x: actions.status_slots[1].position
      width: actions.status_slots[1].size
      height: parent.height
    }
  }
  RowList {
    id: hint_list
    objectName: "actions-hints"
    hints_first: actions.shown_hints_first
    hints_rest: actions.shown_hints_rest
    note: ""
    font_size: actions.label_size
    y: actions.slots[4].position
    width: actions.width
    height: actions.slots[4].size
  }
}
