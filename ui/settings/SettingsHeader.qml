import QtQuick
import Velk
import Velk.Globals

// The settings page's back button: "‹ " and the title, after the back key's
// chip when there is one, packed at the start (serif, light) or at the end
// (sans, grey) of its width. Its height is never below a touch target. A
// click raises the touch area's `clicked`; the frame asks the program to go
// back.
NavTarget {
  id: header
  property string title: ""
  property string key_label: ""
  property bool align_start: true
  property real font_size: 0

  readonly property bool has_key: key_label !== ""
  readonly property real spacing: Math.fround(0.6 * font_size)
  readonly property real chip_width: has_key && chip_slot.item ? chip_slot.item.chip_width : 0
  readonly property real chip_height: Math.fround(1.5 * font_size)
  readonly property var row_layout: BoxLayout.solve(width, [
      {minimum: chip_width, preferred: chip_width, maximum: chip_width, stretch: 0, present: has_key},
      {minimum: back_text.minimum_width, preferred: back_text.natural_width, stretch: 0}],
      spacing, 0, 0, align_start ? "start" : "end")

  // Across: the cells summed with the spacing between them.
  readonly property real minimum_width: (has_key ? chip_width + spacing : 0) + back_text.minimum_width
  readonly property real preferred_width: (has_key ? chip_width + spacing : 0) + back_text.natural_width
  // Down: the taller cell, never below a touch target.
  readonly property real preferred_height: Math.max(has_key ? chip_height : 0, back_text.natural_height, 0)
  readonly property real minimum_height: Math.max(preferred_height, UiMetrics.touch ? 120 : 48)

  name: "back"

  Loader {
    id: chip_slot
    objectName: "hint-stepper-slot"
    active: header.has_key
    x: header.row_layout[0].position
    sourceComponent: HintStepperTree {
      key_label: header.key_label
      font_size: header.font_size
      button_height: header.height
      width: header.row_layout[0].size
      height: header.height
    }
  }
  TextBlock {
    id: back_text
    objectName: "back-text"
    readonly property real minimum_width: TextMeasure.min_width(text, font, pixel_size)
    x: header.row_layout[1].position
    y: 0
    width: header.row_layout[1].size
    height: header.height
    text: "‹ " + header.title
    font_size: header.font_size
    serif: header.align_start
    color: header.align_start ? "#ffc4bccb" : "#ff9a93a6"
    horizontalAlignment: Text.AlignLeft
  }
}
