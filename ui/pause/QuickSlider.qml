import QtQuick
import Velk
import Velk.Globals

// The slider of a quick setting (kind 1), always 192 high: a 120 row with a
// step button at each end and the value centred over the whole width, the
// unit or detail text 4 after it when there is one; under it a 72 row with
// the track, whose touch area is a pointer target high and centred on the
// row. It only reports: set_value(fraction) from the track, step(−1 / +1)
// from the buttons; the host rounds, limits and sends the new record.
Item {
  id: slider
  property var record: ({})
  property bool active: false
  signal set_value(real value)
  signal step(int delta)

  function text_of(v) { return v === undefined || v === null ? "" : String(v); }
  readonly property string value_text: record ? text_of(record.slider_text) : ""
  readonly property string detail_text: record ? text_of(record.slider_note) : ""
  readonly property bool show_detail: detail_text !== ""
  readonly property real button_height: Math.max(UiMetrics.min_target, 120)

  readonly property var button_slots: BoxLayout.solve(width, [
    {minimum: decrement.width, maximum: decrement.width, stretch: 1},
    {minimum: 0, stretch: 1},
    {minimum: increment.width, maximum: increment.width, stretch: 1}
  ], 0, 0, 0, "stretch")
  readonly property var value_slots: BoxLayout.solve(width, [
    {minimum: value_label.natural_width, preferred: value_label.natural_width, stretch: 0},
    {present: show_detail, minimum: detail.item ? detail.item.natural_width : 0,
     preferred: detail.item ? detail.item.natural_width : 0, stretch: 0}
  ], 4, 0, 0, "center")

  implicitHeight: 192

  Item {
    objectName: "slider-track-row"
    y: 120
    width: slider.width
    height: 72
    SliderTrack {
      record: slider.record
      active: slider.active
      width: slider.width
      height: UiMetrics.min_target
      y: 36 - UiMetrics.min_target / 2
      onChanged: (fraction) => slider.set_value(fraction)
    }
  }
  Item {
    objectName: "slider-button-row"
    width: slider.width
    height: 120
    ValueStepper {
      id: decrement
      objectName: "slider-decrement"
      direction: 0
      height: slider.button_height
      highlighted: slider.active
      x: slider.button_slots[0].position
      onClicked: slider.step(-1)
    }
    Item {
      objectName: "slider-spacer"
      x: slider.button_slots[1].position
      width: slider.button_slots[1].size
      height: 120
    }
    ValueStepper {
      id: increment
      objectName: "slider-increment"
      direction: 1
      height: slider.button_height
      highlighted: slider.active
      x: slider.button_slots[2].position
      onClicked: slider.step(1)
    }
    Label {
      id: value_label
      objectName: "slider-value"
      text: slider.value_text
      color: "#fffcfcfc"
      font_size: Math.max(12 * UiMetrics.dp, 30)
      serif: false
      x: slider.value_slots[0].position
      width: slider.value_slots[0].size
      height: 120
    }
    Loader {
      id: detail
      objectName: "slider-detail-slot"
      active: slider.show_detail
      sourceComponent: Label {
        objectName: "slider-detail"
        text: slider.detail_text
        color: "#ff9a93a6"
        font_size: Math.max(9 * UiMetrics.dp, 20)
        serif: false
        x: slider.value_slots[1].position
        width: slider.value_slots[1].size
        height: 120
      }
    }
  }
}
