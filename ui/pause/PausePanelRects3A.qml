import QtQuick

// The dark band right of the picture, from its edge to the window's, with a
// double rule along the edge: the lighter line touches the picture and the
// darker one runs 3 further out. A picture reaching the window's edge leaves
// the band empty (its rules still start at the picture's edge).
Rectangle {
  id: band
  property Item view: null
  readonly property real view_height: view ? view.height : 0
  objectName: "right-band"
  color: "#ff170c0d"
  x: view ? view.field("picture_right") : 0
  y: 0
  width: view ? view.width - x : 0
  height: view_height
  Rectangle {
    objectName: "right-band-outer-rule"
    color: "#ff5a4038"
    x: 0
    width: 1
    height: band.view_height
  }
  Rectangle {
    objectName: "right-band-inner-rule"
    color: "#ff33221f"
    x: 3
    width: 1
    height: band.view_height
  }
}
