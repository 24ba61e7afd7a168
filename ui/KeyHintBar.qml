import QtQuick
import Velk
import Velk.Globals

// One key cap of a hint: the key's text in an outlined box, a filled circle
// for a circled pad button, or the drawn arrows for "↑↓" and "←→". hint is a
// key cap {text, circled}; the cap is 1.5 × size high and never narrower,
// an arrow pair 2.2 × size wide, a text its width plus 0.4 × size each side.
Rectangle {
  id: cap
  property var hint: ({text: "", circled: false})
  property real size: 0
  readonly property string key: hint && hint.text !== undefined && hint.text !== null ? String(hint.text) : ""
  readonly property bool circled: !!(hint && hint.circled)
  readonly property bool arrows: key === "↑↓" || key === "←→"
  // The text element's width: its natural width, never below its narrowest
  // wrap (a line of caps gives it as measured with the line).
  property real text_width: Math.max(key_text.natural_width, TextMeasure.min_width(key_text.text, key_text.font,
                                                                                   key_text.pixel_size))

  x: 0
  height: Math.fround(1.5 * size)
  width: {
    if (circled) return Math.fround(1.5 * size)
    const w = arrows ? 2.2 * size : key_text.natural_width + 0.8 * size
    return Math.fround(isNaN(w) ? 1.5 * size : Math.max(1.5 * size, w))
  }
  color: circled ? "#ffece6f0" : "#00000000"
  border.width: circled ? 0 : 1
  border.color: "#ff6c6474"
  radius: circled ? Math.fround(0.75 * size) : 3

  Label {
    id: key_text
    objectName: "key-text"
    text: cap.arrows ? "" : cap.key
    font_size: cap.size
    serif: false
    color: cap.circled ? "#ff170c0d" : "#ffece6f0"
    width: cap.text_width
    height: natural_height
    x: Math.fround((cap.width - width) / 2)
    y: Math.fround((cap.height - height) / 2)
  }
  Loader {
    objectName: "arrows-slot"
    active: cap.arrows
    sourceComponent: ArrowStepper {
      key: cap.key
      size: cap.size
      width: cap.width
      height: cap.height
    }
  }
}
