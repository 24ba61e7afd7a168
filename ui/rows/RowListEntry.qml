import QtQuick
import Velk
import Velk.Globals

// One line of key hints: each hint shows its key caps left to right, 5 apart,
// then its label in the hint grey; hints are 18 apart and never grow. `hints`
// is a hint model ({keys: [{text, circled}], label} per row) or an array of
// such rows. The caps are 0.85 of the font size and 1.5 times that high,
// centred on the line but never above its top; every hint and label is the
// line's height. Display only: no touch area, no callback. `horizontal` and
// `vertical` are what the line asks of its parent's layout. The widths and
// places come from one measurer, read again as the hints change.
Item {
  id: entry
  property var hints: []
  property real font_size: 0
  // Packs the hints at the line's start; otherwise the hints take the
  // layout's stretch alignment (the same while no hint stretches).
  property bool pack_start: false

  readonly property real cap_size: 0.85 * font_size
  readonly property var horizontal: measure.horizontal
  readonly property var vertical: measure.vertical

  implicitWidth: horizontal.preferred
  implicitHeight: vertical.preferred

  HintLineMeasure {
    id: measure
    hints: entry.hints
    font_size: entry.font_size
    length: entry.width
    pack_start: entry.pack_start
  }

  Repeater {
    model: measure.count

    delegate: Item {
      id: hint_item
      objectName: "hint"
      required property int index
      // A hint the measurer has just dropped reads as an empty one until it goes.
      readonly property var laid: {
        measure.layout;
        return measure.hint_at(index);
      }

      x: laid.x
      width: laid.width
      height: entry.height

      Repeater {
        model: hint_item.laid.keys.length
        delegate: KeyHintBar {
          required property int index
          readonly property var cap: hint_item.laid.keys[index] ?? ({text: "", circled: false, x: 0, cap_width: 0, text_width: 0})
          objectName: "key-chip"
          hint: cap
          size: entry.cap_size
          x: cap.x
          width: cap.cap_width
          text_width: cap.text_width
          y: Math.fround(Math.max(entry.height - height, 0) * 0.5)
        }
      }
      Label {
        objectName: "hint-label"
        text: hint_item.laid.label
        font_size: entry.font_size
        serif: false
        color: "#ff9a93a6"
        x: hint_item.laid.label_x
        width: hint_item.laid.label_width
        height: entry.height
      }
    }
  }
}
