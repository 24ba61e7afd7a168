import QtQuick
import Velk
import Velk.Globals

// A range setting: a decrease button, the track area with the slider bar,
// an increase button and, outside the touch layout, the value label at the
// row's end (100 wide); in the touch layout the label moves into the track
// area after the bar (70 wide) and the row's gaps close. The step buttons
// show while show_steps. A click or a drag on the bar reports a fraction, a
// button −1 or +1; the knob moves only when the record does.
Item {
  id: slider
  property var record: ({})
  property bool highlighted: false
  property bool show_steps: true
  signal value_changed(real fraction)
  signal step(int delta)

  readonly property bool touch: UiMetrics.touch
  readonly property real button_height: Math.max(height, UiMetrics.min_target)
  readonly property real decrease_width: decrease_slot.item ? decrease_slot.item.width : 0
  readonly property real increase_width: increase_slot.item ? increase_slot.item.width : 0
  // The track area's row: the bar (at least 60), then label A in the touch layout.
  readonly property real track_pad_start: touch ? 14 : 0
  readonly property real track_pad_end: touch ? 12 : 0
  readonly property real track_min: 60 + (touch ? 12 + 70 : 0) + track_pad_start + track_pad_end
  readonly property var row_slots: BoxLayout.solve(width, [
    {minimum: decrease_width, maximum: decrease_width, preferred: 0, stretch: 1, present: show_steps},
    {minimum: track_min, preferred: track_min, stretch: 1},
    {minimum: increase_width, maximum: increase_width, preferred: 0, stretch: 1, present: show_steps},
    {minimum: 100, maximum: 100, preferred: 100, stretch: 0, present: !touch}
  ], touch ? 0 : 8, 0, 0, "stretch")
  readonly property var track_slots: BoxLayout.solve(row_slots[1].size, [
    {minimum: 60, preferred: 0, stretch: 1},
    {minimum: 70, maximum: 70, preferred: 70, stretch: 0, present: touch}
  ], 12, track_pad_start, track_pad_end, "stretch")

  Loader {
    id: decrease_slot
    objectName: "slider-decrease-slot"
    active: slider.show_steps
    sourceComponent: ValueStepper {
      objectName: "slider-decrease"
      direction: 0
      x: slider.row_slots[0].position
      height: slider.button_height
      highlighted: slider.highlighted
      onClicked: slider.step(-1)
    }
  }
  Item {
    id: track_area
    objectName: "track-area"
    x: slider.row_slots[1].position
    width: slider.row_slots[1].size
    height: slider.height
    SliderTrack {
      objectName: "slider-bar"
      record: slider.record
      active: slider.highlighted
      x: slider.track_slots[0].position
      width: slider.track_slots[0].size
      height: slider.height
      onChanged: (fraction) => slider.value_changed(fraction)
    }
    Loader {
      objectName: "end-label-a-slot"
      active: slider.touch
      sourceComponent: SliderEndLabel {
        objectName: "end-label-a"
        record: slider.record
        highlighted: slider.highlighted
        x: slider.track_slots[1].position
        width: 70
        height: slider.height
      }
    }
  }
  Loader {
    id: increase_slot
    objectName: "slider-increase-slot"
    active: slider.show_steps
    sourceComponent: ValueStepper {
      objectName: "slider-increase"
      direction: 1
      x: slider.row_slots[2].position
      height: slider.button_height
      highlighted: slider.highlighted
      onClicked: slider.step(1)
    }
  }
  Loader {
    objectName: "end-label-b-slot"
    active: !slider.touch
    sourceComponent: SliderEndLabel {
      objectName: "end-label-b"
      record: slider.record
      highlighted: slider.highlighted
      x: slider.row_slots[3].position
      width: 100
      height: slider.height
    }
  }
}
