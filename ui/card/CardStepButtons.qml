import QtQuick
import Velk
import Velk.Globals

// A choice setting whose choices do not fit, as a decrease button, the
// current value and an increase button across the card: the value is the
// selected choice (empty past the last one), or the record's value text
// while nothing is selected. The buttons keep their own widths and the value
// takes the rest, 8 apart (touching in the touch layout); it wraps, so it
// never asks for more than its longest word. Each click steps by −1 or +1.
Item {
  id: steps
  property Item card: null
  readonly property var record: card ? card.record : ({})
  readonly property bool highlighted: card ? card.highlighted : false
  readonly property real font_size: card ? card.font_size : 0
  readonly property real button_height: Math.max(height, MenuMetrics.min_target)
  readonly property real spacing: MenuMetrics.touch ? 0 : 8
  readonly property string step_text: {
    const r = record;
    if (!r) return "";
    const selected = r.selected !== undefined ? Number(r.selected) : -1;
    if (selected >= 0) {
      const choices = r.choices;
      return choices && selected < choices.length && choices[selected] !== undefined ? String(choices[selected]) : "";
    }
    return r.value_text ? String(r.value_text) : "";
  }
  readonly property real text_min_width: TextMeasure.min_width(step_text, value.font, value.pixel_size)
  readonly property var slots: BoxLayout.solve(width, [
    {minimum: decrease.width, maximum: decrease.width, preferred: 0, stretch: 1},
    {minimum: text_min_width, preferred: value.natural_width, stretch: 1},
    {minimum: increase.width, maximum: increase.width, preferred: 0, stretch: 1}
  ], spacing, 0, 0, "stretch")

  function forward(delta) { if (card) card.step(delta); }

  width: card ? card.width : 0
  height: card ? card.height : 0

  ValueStepper {
    id: decrease
    objectName: "step-decrease"
    direction: 0
    x: steps.slots[0].position
    height: steps.button_height
    highlighted: steps.highlighted
    onClicked: steps.forward(-1)
  }
  TextBlock {
    id: value
    objectName: "step-value"
    text: steps.step_text
    font_size: steps.font_size
    color: steps.highlighted ? "#fffcfcfc" : "#ffc4bccb"
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    x: steps.slots[1].position
    width: steps.slots[1].size
    height: steps.height
  }
  ValueStepper {
    id: increase
    objectName: "step-increase"
    direction: 1
    x: steps.slots[2].position
    height: steps.button_height
    highlighted: steps.highlighted
    onClicked: steps.forward(1)
  }
}
