import QtQuick
import Velk

// The back button's key chip: an outline chip naming the back key, centred
// in the button's height, or at its top when the button is lower than the
// chip. The slot takes the chip's cell of the button's row.
Item {
  id: slot
  property string key_label: ""
  property real font_size: 0
  property real button_height: 0
  readonly property real chip_width: chip.width

  KeyHintBar {
    id: chip
    objectName: "back-key-chip"
    hint: ({text: slot.key_label, circled: false})
    size: slot.font_size
    y: Math.max(slot.button_height - 1.5 * slot.font_size, 0) * 0.5
  }
}
