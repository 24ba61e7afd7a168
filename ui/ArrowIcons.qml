import QtQuick
import QtQuick.Shapes

// One arrow stroked in a 10 × 10 box scaled onto the item: 0 left, 1 right,
// 2 up, anything else down; a shaft along the middle and an open head.
Shape {
  id: icon
  property int direction: 0
  property color color: "#00000000"
  readonly property string commands: direction === 0 ? "M10 5 L1 5 M4.5 1.5 L1 5 L4.5 8.5"
      : direction === 1 ? "M0 5 L9 5 M5.5 1.5 L9 5 L5.5 8.5"
      : direction === 2 ? "M5 10 L5 1 M1.5 4.5 L5 1 L8.5 4.5"
      : "M5 0 L5 9 M1.5 5.5 L5 9 L8.5 5.5"

  ShapePath {
    strokeColor: icon.color
    strokeWidth: 1.2
    fillColor: "transparent"
    scale: Qt.size(icon.width / 10, icon.height / 10)
    PathSvg { path: icon.commands }
  }
}
