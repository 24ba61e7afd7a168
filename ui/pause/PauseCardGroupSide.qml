import QtQuick
import Velk
import Velk.Globals

// The retry and quit cards of the narrow layout, under the resume and
// settings cards: one card per row of the bridge's rows_actions at positions
// 2, 3 of the item list, row_height high with their text at 0.94 of the
// body size. They only activate.
PauseBodyCards {
  id: group
  objectName: "side-group"
  property Item view: null
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}

  model: PauseBridge.rows_actions
  first_position: 2
  font_size: view ? Math.fround(0.94 * view.body_size) : 0
  subtitle_font_size: view ? Math.fround(0.85 * view.caption_size) : 0
  min_height: view ? view.row_height : 0
  wanted_height: view ? view.row_height : 0
  row_x: frame.column_left
  row_width: frame.column_width
}
