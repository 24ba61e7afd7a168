import QtQuick

// The mirror of the right band, left of the picture (layout mode 2): from the
// window's edge to the picture's, the lighter rule touching the picture and
// the darker one 3 further out. A picture at the window's left edge leaves
// the band empty and its rules outside the window.
Rectangle {
  id: band
  property Item view: null
  readonly property real view_height: view ? view.height : 0
  readonly property real edge: view ? view.field("picture_left") : 0
  objectName: "left-band"
  color: "#ff170c0d"
  x: 0
  y: 0
  width: edge
  height: view_height
  Rectangle {
    objectName: "left-band-outer-rule"
    color: "#ff5a4038"
    x: band.edge - 1
    width: 1
    height: band.view_height
  }
  Rectangle {
    objectName: "left-band-inner-rule"
    color: "#ff33221f"
    x: band.edge - 4
    width: 1
    height: band.view_height
  }
}
