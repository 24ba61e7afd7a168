import QtQuick
import Velk

// The page-up button in the strip right of the settings column, over the
// upper half of the window; the view keeps it while the list is scrolled
// down and moves the list one page up on a click. No hover or pressed look:
// the triangle keeps its colour.
NavTarget {
  id: button
  property real strip_width: 0
  property real arrow_x: 0
  property real arrow_y: 0

  name: "page-up"
  width: strip_width

  TriangleIcons {
    objectName: "page-arrow"
    direction: 2
    color: "#ff9a93a6"
    x: button.arrow_x
    y: button.arrow_y
    width: 14
    height: 14
  }
}
