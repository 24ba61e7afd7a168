import QtQuick
import Velk
import Velk.Globals

// One arrow button: a background, lit only in the touch layout, and a
// triangle centred in it. It steps nothing itself; its parent handles
// clicked, raised once for every press, quick ones too. Its width is its own: 120 in the narrow layout, the minimum touch
// target in the touch layout, else 40. Every stepper, left or right, has the
// navigation id "target|step".
NavTarget {
  id: stepper
  property int direction: 0
  property bool highlighted: false
  readonly property real triangle: MenuMetrics.touch ? 26 : 14
  readonly property real inset: MenuMetrics.wide ? 6 : 0

  name: "step"
  // The hover stays with the row or item below, which lights up under it.
  hoverEnabled: false
  // A second press soon after the first comes as a double click (from a
  // touch screen always): it is a click of its own, so that quick taps each
  // step once (the toolkit then raises no click for its release).
  onDoubleClicked: (mouse) => stepper.clicked(mouse)
  width: MenuMetrics.wide ? 120 : MenuMetrics.touch ? MenuMetrics.min_target : 40

  Rectangle {
    id: face
    objectName: "step-face"
    y: stepper.inset
    width: stepper.width
    height: stepper.height - 2 * stepper.inset
    color: !MenuMetrics.touch ? "#00000000" : (stepper.highlighted || stepper.pressed) ? "#ff3a2226" : "#ff221214"
    TriangleIcons {
      objectName: "step-triangle"
      direction: stepper.direction
      width: stepper.triangle
      height: stepper.triangle
      x: (stepper.width - width) / 2
      y: (face.height - height) / 2
      color: stepper.highlighted ? "#fffcfcfc" : "#ff6c6474"
    }
  }
}
