import QtQuick
import Velk

// The focus look of a tab: the menu's focus marker over the tab's full
// height, reaching 12 past the tab on either side. Its parent makes it only
// while the tab has the focus, so at most one tab of a page shows the ring.
FocusMarker {
  property real tab_width: 0
  property real tab_height: 0
  objectName: "focus-holder"
  focused: true
  x: -12
  y: 0
  width: tab_width + 24
  height: tab_height
}
