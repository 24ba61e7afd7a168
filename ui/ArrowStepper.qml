import QtQuick
import Velk.Globals

// The two drawn arrows of an arrow-pair key cap ("↑↓" up and down, else left
// and right), side by side 2 apart and centred in the cap.
Item {
  id: stepper
  property string key: ""
  property real size: 0
  readonly property real arrow: Math.fround(0.85 * size)
  readonly property real cap_height: Math.fround(1.5 * size)
  readonly property var cell: ({minimum: arrow, preferred: arrow, maximum: arrow, stretch: 1})
  readonly property var slots: BoxLayout.solve(width, [cell, cell], 2, 0, 0, "center")
  readonly property bool vertical: key === "↑↓"
  readonly property real arrow_y: Math.fround(Math.max(0, 1.5 * size - 0.85 * size) / 2)
  height: cap_height

  ArrowIcons {
    objectName: "first-arrow"
    direction: stepper.vertical ? 2 : 0
    color: "#ffece6f0"
    x: stepper.slots[0].position
    y: stepper.arrow_y
    width: stepper.arrow
    height: stepper.arrow
  }
  ArrowIcons {
    objectName: "second-arrow"
    direction: stepper.vertical ? 3 : 1
    color: "#ffece6f0"
    x: stepper.slots[1].position
    y: stepper.arrow_y
    width: stepper.arrow
    height: stepper.arrow
  }
}
