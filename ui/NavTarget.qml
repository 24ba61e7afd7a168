import QtQuick
import Velk.Globals

// The pointer and touch area of a navigable element: its navigation id is
// "target|" + name, its label the name unless the parent gives another. The
// parent reads pressed, containsMouse and clicked.
MouseArea {
  property string name: ""
  enabled: true
  hoverEnabled: true
  Accessible.role: Accessible.Button
  Accessible.name: name
  Nav.id: "target|" + name
}
