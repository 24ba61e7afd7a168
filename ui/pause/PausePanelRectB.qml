import QtQuick

// Over the picture (layout mode 1): the veil that darkens the game's
// playfield behind the menu box.
Rectangle {
  property Item view: null
  objectName: "playfield-veil"
  color: "#b8060103"
  x: view ? view.field("play_left") : 0
  y: view ? view.field("play_top") : 0
  width: view ? view.field("play_width") : 0
  height: view ? view.field("play_height") : 0
}
