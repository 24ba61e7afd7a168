import QtQuick
import QtQuick.Shapes

// Over the picture (layout mode 1): the soft shadow behind the menu box, a
// circle of flat shade out to 45 % of its radius that fades out by the box's
// corners (the radius is half the box's diagonal).
Shape {
  id: glow
  property Item view: null
  readonly property real centre_x: width / 2
  readonly property real centre_y: height / 2
  readonly property real radius: Math.sqrt(width * width + height * height) / 2
  objectName: "box-shadow"
  x: view ? view.field("backdrop_left") : 0
  y: view ? view.field("backdrop_top") : 0
  width: view ? view.field("backdrop_width") : 0
  height: view ? view.field("backdrop_height") : 0

  ShapePath {
    strokeColor: "transparent"
    strokeWidth: 0
    fillGradient: RadialGradient {
      centerX: glow.centre_x
      centerY: glow.centre_y
      centerRadius: glow.radius
      focalX: glow.centre_x
      focalY: glow.centre_y
      focalRadius: 0
      GradientStop { position: 0.45; color: "#5a000000" }
      GradientStop { position: 1.0; color: "#00000000" }
    }
    startX: 0
    startY: 0
    PathLine { x: glow.width; y: 0 }
    PathLine { x: glow.width; y: glow.height }
    PathLine { x: 0; y: glow.height }
    PathLine { x: 0; y: 0 }
  }
}
