import QtQuick
import Velk
import Velk.Globals

// A slider's value as text in a fixed box: the record's slider text, then
// its note (a unit, a second reading) in a smaller grey while there is one,
// 3 apart and packed against the box's right edge. Neither wraps nor elides.
Item {
  id: end_label
  property var record: ({})
  property bool highlighted: false
  readonly property string note: {
    const r = record;
    if (!r) return "";
    const n = r.slider_note !== undefined ? r.slider_note : r.slider_unit;
    return n ? String(n) : "";
  }
  EndLabelLayout {
    id: slots
    width: end_label.width
    value_width: value.natural_width
    note_width: note_slot.item ? note_slot.item.natural_width : 0
    has_note: end_label.note !== ""
  }

  Label {
    id: value
    objectName: "end-value"
    text: end_label.record && end_label.record.slider_text ? String(end_label.record.slider_text) : ""
    serif: false
    font_size: Math.fround(MenuMetrics.touch ? Math.max(10 * MenuMetrics.dp, 24) : Math.max(13 * MenuMetrics.dp, 22))
    color: end_label.highlighted ? "#fffcfcfc" : "#ffc4bccb"
    horizontalAlignment: Text.AlignRight
    x: slots.value_x
    width: slots.value_size
    height: end_label.height
  }
  Loader {
    id: note_slot
    objectName: "end-note-slot"
    active: end_label.note !== ""
    sourceComponent: Label {
      objectName: "end-note"
      text: end_label.note
      serif: false
      font_size: Math.fround(MenuMetrics.touch ? Math.max(8 * MenuMetrics.dp, 16) : Math.max(11 * MenuMetrics.dp, 16))
      color: "#ff9a93a6"
      horizontalAlignment: Text.AlignLeft
      x: slots.note_x
      width: slots.note_size
      height: end_label.height
    }
  }
}
