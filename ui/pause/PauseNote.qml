import QtQuick
import Velk
import Velk.Globals

// The fine print of the narrow layout (mode 2), in the left column under the
// heading: one line per note of PauseBridge.notes, then the device line, 4
// apart from the top down. Every line is as tall as its text wrapped at the
// column's width, so a long note or device line moves what follows down.
Item {
  id: note
  property Item view: null
  objectName: "pause-note"
  x: view ? view.field("content_left") : 0
  y: view ? view.heading_top + view.heading_height + 24 : 24
  width: view ? view.field("content_width") : 0
  height: view ? view.height : 0

  readonly property real text_size: view ? view.hint_size : 0
  property int revision: 0
  readonly property var cells: {
    revision;
    const out = [];
    for (let i = 0; i < note_lines.count; ++i) {
      const line = note_lines.itemAt(i);
      const h = line ? line.natural_height : 0;
      out.push({minimum: h, preferred: h, maximum: h, stretch: 0});
    }
    const d = device_line.natural_height;
    out.push({minimum: d, preferred: d, maximum: d, stretch: 0});
    return out;
  }
  readonly property var slots: BoxLayout.solve(height, cells, 4, 0, 0, "start")
  // The block's own height: its lines and the gaps between them.
  implicitHeight: {
    let sum = 0;
    for (const c of cells) sum += c.preferred;
    return sum + 4 * (cells.length - 1);
  }

  Repeater {
    id: note_lines
    model: PauseBridge.notes
    onItemAdded: note.revision++
    onItemRemoved: note.revision++
    Label {
      required property var model
      required property int index
      objectName: "pause-note-line"
      text: model.text !== undefined ? String(model.text) : ""
      serif: false
      color: "#ffb6aebf"
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      font_size: note.text_size
      width: note.width
      readonly property var slot: note && index < note.slots.length ? note.slots[index] : null
      y: slot ? slot.position : 0
      height: slot ? slot.size : 0
    }
  }
  Label {
    id: device_line
    objectName: "pause-note-device"
    readonly property int slot: note.slots.length - 1
    text: PauseBridge.device_line
    serif: false
    color: "#ff9a93a6"
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.WordWrap
    font_size: note.text_size
    width: note.width
    y: slot >= 0 ? note.slots[slot].position : 0
    height: slot >= 0 ? note.slots[slot].size : 0
  }
}
