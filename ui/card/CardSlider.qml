import QtQuick
import Velk
import Velk.Globals

// A range setting: a decrease button, the track area with the slider bar,
// an increase button and, outside the touch layout, the value label at the
// row's end (100 wide); in the touch layout the label moves into the track
// area after the bar (70 wide) and the row's gaps close. The step buttons
// show while show_steps. Buttons and labels are each made when first shown
// and kept while hidden. A click or a drag on the bar reports a fraction, a
// button −1 or +1; the knob moves only when the record does.
Item {
  id: slider
  property var record: ({})
  property bool highlighted: false
  property bool show_steps: true
  signal value_changed(real fraction)
  signal step(int delta)

  readonly property bool touch: MenuMetrics.touch
  readonly property real button_height: Math.max(height, MenuMetrics.min_target)
  // The row's slots and the track area's (the bar, at least 60, then label A
  // in the touch layout), solved in one object.
  SliderRowLayout {
    id: row
    width: slider.width
    touch: slider.touch
    show_steps: slider.show_steps
    decrease_width: decrease_slot.item ? decrease_slot.item.width : 0
    increase_width: increase_slot.item ? increase_slot.item.width : 0
  }

  KeptSlot {
    id: decrease_slot
    objectName: "slider-decrease-slot"
    sized: false
    active: slider.show_steps
    sourceComponent: ValueStepper {
      objectName: "slider-decrease"
      direction: 0
      x: row.decrease_x
      height: slider.button_height
      highlighted: slider.highlighted
      onClicked: slider.step(-1)
    }
  }
  Item {
    id: track_area
    objectName: "track-area"
    x: row.track_x
    width: row.track_width
    height: slider.height
    SliderTrack {
      objectName: "slider-bar"
      record: slider.record
      active: slider.highlighted
      x: row.bar_x
      width: row.bar_width
      height: slider.height
      onChanged: (fraction) => slider.value_changed(fraction)
    }
    KeptSlot {
      objectName: "end-label-a-slot"
      sized: false
      active: slider.touch
      sourceComponent: SliderEndLabel {
        objectName: "end-label-a"
        record: slider.record
        highlighted: slider.highlighted
        x: row.label_a_x
        width: 70
        height: slider.height
      }
    }
  }
  KeptSlot {
    id: increase_slot
    objectName: "slider-increase-slot"
    sized: false
    active: slider.show_steps
    sourceComponent: ValueStepper {
      objectName: "slider-increase"
      direction: 1
      x: row.increase_x
      height: slider.button_height
      highlighted: slider.highlighted
      onClicked: slider.step(1)
    }
  }
  KeptSlot {
    objectName: "end-label-b-slot"
    sized: false
    active: !slider.touch
    sourceComponent: SliderEndLabel {
      objectName: "end-label-b"
      record: slider.record
      highlighted: slider.highlighted
      x: row.label_b_x
      width: 100
      height: slider.height
    }
  }
}
