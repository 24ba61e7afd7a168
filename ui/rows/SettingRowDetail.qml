import QtQuick
import Velk
import Velk.Globals

// A setting's row on one line: its label in the label column, a gap (16
// narrow, else 24) and its card over the rest of the row. Every part is as
// high as the detail, the label centred in it. The detail keeps no state:
// the row gives it the record, the label column, the text size and the
// highlight, and takes the card's edits from its three signals. The row
// makes it only once it is near the visible list.
Item {
  id: detail
  property var record: ({})
  property bool highlighted: false
  // The choices do not fit on one line beside the label: the card steps.
  property bool stepper: false
  property real label_column_width: 0
  property real font_size: 0

  signal choose(int choice)
  signal value_changed(real fraction)
  signal step(int delta)

  readonly property real gap: MenuMetrics.wide ? 16 : 24
  readonly property string label: record && record.label !== undefined && record.label !== null
      ? String(record.label) : ""
  readonly property real label_width: Math.max(0, label_column_width - gap)

  // The label, the gap and the card: the label and the gap as wide as they
  // are, the card over the rest.
  readonly property var slots: BoxLayout.solve(width, [
    {minimum: label_width, preferred: label_width, maximum: label_width, stretch: 0},
    {minimum: gap, preferred: 0, maximum: gap, stretch: 1},
    {minimum: 0, preferred: 0, maximum: Infinity, stretch: 1}
  ], 0, 0, 0, "stretch")

  Item {
    objectName: "row-label-slot"
    x: detail.slots[0].position
    TextBlock {
      objectName: "row-label"
      text: detail.label
      font_size: detail.font_size
      color: detail.highlighted ? "#fffcfcfc" : "#ffc4bccb"
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      width: detail.label_width
      height: detail.height
    }
  }
  Item {
    objectName: "row-gap-slot"
    x: detail.slots[1].position
    Item {
      objectName: "row-gap"
      width: detail.gap
      height: detail.height
    }
  }
  Item {
    objectName: "row-card-slot"
    x: detail.slots[2].position
    SettingCard {
      objectName: "row-card"
      record: detail.record
      stepper: detail.stepper
      highlighted: detail.highlighted
      font_size: detail.font_size * (MenuMetrics.wide ? 1.07 : 0.96)
      width: detail.slots[2].size
      height: detail.height
      onChoose: (choice) => detail.choose(choice)
      onValue_changed: (fraction) => detail.value_changed(fraction)
      onStep: (delta) => detail.step(delta)
    }
  }
}
