import QtQuick
import Velk

// One setting edited in place. The record's kind picks the one part shown:
// 0 the choice list (or, while stepper, step buttons around the value), 1 the
// slider, 2 the value as text; any other kind shows nothing. The card keeps
// nothing and changes nothing: a control raises choose (a choice's index),
// value_changed (a fraction 0..1) or step (−1 or +1), and the card's parent
// answers with a new record. A part is made when its kind comes and dropped
// when it goes; while it stays, it follows the record and the inputs. The
// choice list and the step buttons, which take turns as the room for the
// choices changes, are each kept once made.
Item {
  id: setting_card
  property var record: ({})
  property bool stepper: false
  property bool show_steps: true
  property bool highlighted: false
  property bool align_end: false
  property real font_size: 0
  signal choose(int index)
  signal value_changed(real fraction)
  signal step(int delta)

  readonly property real kind: record && record.kind !== undefined ? Number(record.kind) : NaN
  readonly property bool is_choice: Math.abs(kind) < 1e-6
  readonly property bool is_slider: Math.abs(kind - 1) < 1e-6
  readonly property bool is_text: Math.abs(kind - 2) < 1e-6

  KeptSlot {
    objectName: "card-choices-slot"
    sized: false
    active: setting_card.is_choice && !setting_card.stepper
    sourceComponent: CardChoicesTree { card: setting_card }
  }
  KeptSlot {
    objectName: "card-steps-slot"
    sized: false
    active: setting_card.is_choice && setting_card.stepper
    sourceComponent: CardStepButtons { card: setting_card }
  }
  Loader {
    objectName: "card-slider-slot"
    active: setting_card.is_slider
    sourceComponent: CardSliderTree { card: setting_card }
  }
  Loader {
    objectName: "card-texts-slot"
    active: setting_card.is_text
    sourceComponent: CardTexts { card: setting_card }
  }
}
