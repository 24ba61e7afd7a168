import QtQuick
import Velk
import Velk.Globals

// The quick cards under the resume card: one card per row of the bridge's
// rows_main at positions 1, 2, … of the item list. They pass their setting
// card's choices, slider values and steps on with their position, and while
// a confirmation is open the whole group is drawn at 0.3 and its cards are
// blocked; over the play area their highlight is the gradient.
Item {
  id: group
  objectName: "quick-group"
  property Item view: null
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}
  readonly property real least_height: stack.least_height

  opacity: PauseBridge.confirm_open !== 0 ? 0.3 : 1.0
  implicitHeight: stack.implicitHeight

  PauseBodyCards {
    id: stack
    objectName: "quick-stack"
    width: group.width
    height: group.height
    model: PauseBridge.rows_main
    first_position: 1
    edits: true
    blocked: PauseBridge.confirm_open !== 0
    gradient: group.frame.mode === 1
    font_size: group.view ? group.view.body_size : 0
    subtitle_font_size: group.view ? Math.fround(0.85 * group.view.caption_size) : 0
    min_height: group.view ? group.view.row_min_height : 0
    wanted_height: group.view ? group.view.fitted_row_height : 0
    row_x: group.frame.column_left
    row_width: group.frame.column_width
  }
}
