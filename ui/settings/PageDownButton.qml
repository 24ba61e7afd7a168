import QtQuick
import Velk

// The page-down button in the strip right of the settings column, over the
// lower half of the window; the view keeps it while rows lie below the
// visible list and moves the list one page down on a click. No hover or
// pressed look: the triangle keeps its colour.
NavTarget {
  id: button
  property real strip_width: 0
  property real arrow_x: 0
  property real arrow_y: 0

  name: "page-down"
  width: strip_width

  TriangleIcons {
    objectName: "page-arrow"
    direction: 3
    color: "#ff9a93a6"
    x: button.arrow_x
    y: button.arrow_y
    width: 14
    height: 14
  }
}
