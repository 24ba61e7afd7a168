import QtQuick
import Velk
import Velk.Globals

// The retry and quit cards under the quick cards: one card per row of the
// bridge's rows_actions at the positions after the quick cards' (with three
// quick cards, 4 and 5). The number of quick cards is read as it changes, so
// a quick card coming or going renumbers these cards in place. They only
// activate; their setting card, should they show one, reaches nothing.
PauseBodyCards {
  id: group
  objectName: "end-group"
  property Item view: null
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}
  readonly property PauseBodyRowCount quick: PauseBodyRowCount { model: PauseBridge.rows_main }

  model: PauseBridge.rows_actions
  first_position: 1 + quick.count
  gradient: frame.mode === 1
  font_size: view ? view.body_size : 0
  subtitle_font_size: view ? Math.fround(0.85 * view.caption_size) : 0
  min_height: view ? view.row_min_height : 0
  wanted_height: view ? view.fitted_row_height : 0
  row_x: frame.column_left
  row_width: frame.column_width
}
