import QtQuick
import QtQuick.Shapes

// One filled triangle drawn in a 10 × 10 box scaled onto the item: 0 points
// left, 1 right, 2 up, anything else down.
Shape {
  id: icon
  property int direction: 0
  property color color: "#00000000"
  readonly property string commands: direction === 0 ? "M9 0 L9 10 L1 5 Z"
      : direction === 1 ? "M1 0 L1 10 L9 5 Z"
      : direction === 2 ? "M0 9 L10 9 L5 1 Z"
      : "M0 1 L10 1 L5 9 Z"
  width: 14
  height: 14

  ShapePath {
    strokeColor: "transparent"
    strokeWidth: 0
    fillColor: icon.color
    scale: Qt.size(icon.width / 10, icon.height / 10)
    PathSvg { path: icon.commands }
  }
}
