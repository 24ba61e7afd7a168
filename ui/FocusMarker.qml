import QtQuick

// A row's background showing press, focus and hover, and while the row is
// focused or selected its FocusRing. The colour is the first that holds:
// pressed; neither focused nor hovered (transparent); gradient (lavender,
// left to right); else the highlight. The root is an Item, since a
// Rectangle's own `gradient` would hide the input of that name.
Item {
  id: marker
  property bool focused: false
  property bool pressed: false
  property bool hovered: false
  property bool gradient: false
  property bool selected: false
  readonly property bool lavender: !pressed && (focused || hovered) && gradient

  Rectangle {
    objectName: "focus-background"
    width: marker.width
    height: marker.height
    color: marker.pressed ? "#ff3a2226" : !(marker.focused || marker.hovered) ? "#00000000" : "#ff2c181b"
    gradient: marker.lavender ? lavender_fill : null
    Gradient {
      id: lavender_fill
      orientation: Gradient.Horizontal
      GradientStop { position: 0; color: "#29cac2d1" }
      GradientStop { position: 1; color: "#0acac2d1" }
    }
  }
  Loader {
    objectName: "focus-ring-slot"
    active: marker.focused || marker.selected
    sourceComponent: FocusRing {
      marker_height: marker.height
      focused: marker.focused
    }
  }
}
