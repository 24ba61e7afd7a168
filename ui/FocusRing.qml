import QtQuick
import Velk.Globals

// The accent bar at a focused or selected row's left edge, over the middle
// three fifths of its height; its navigation id is "focus" while the row has
// the focus. Wider in the wide layout.
Rectangle {
  property real marker_height: 0
  property bool focused: false
  objectName: "focus-ring"
  color: "#ffcac2d1"
  x: 0
  y: Math.fround(0.2 * marker_height)
  width: UiMetrics.wide ? 5 : 4
  height: Math.fround(0.6 * marker_height)
  Accessible.role: Accessible.StaticText
  Nav.id: focused ? "focus" : ""
}
