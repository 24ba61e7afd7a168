import QtQuick
import Velk
import Velk.Globals

// The pause page's body in the narrow layout (mode 2), left of the picture
// and standing on the safe area's foot, 40 above it: the resume card (item
// 0), the settings card (item 1), a 24-high divider with its rule 12 down
// (only with retry and quit offered) and the retry and quit cards (items 2
// and 3); while a confirmation is open, the question alone. The column is as
// tall as its parts and grows upward as parts come.
Item {
  id: body
  objectName: "pause-body-alt"
  property Item view: null
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}
  readonly property PauseBodyRowCount end_rows: PauseBodyRowCount { model: PauseBridge.rows_actions }

  readonly property real body_width: frame.body_width
  readonly property bool confirming: PauseBridge.confirm_open !== 0
  readonly property bool show_divider: !confirming && end_rows.count > 0

  function part(loader) {
    const it = loader.item;
    if (!loader.active || !it) return {present: false};
    const least = typeof it.least_height === "number" ? it.least_height : it.implicitHeight;
    return {minimum: least, preferred: it.implicitHeight, stretch: 1};
  }
  readonly property var cells: [
    part(resume_slot),
    part(settings_slot),
    {minimum: 24, preferred: 0, maximum: 24, stretch: 1, present: show_divider},
    part(side_slot),
    part(confirm_slot),
  ]
  readonly property real preferred_height: cells.reduce((sum, c) => {
    if (c.present === false) return sum;
    const top = c.maximum === undefined ? Infinity : c.maximum;
    return sum + Math.max(c.minimum, Math.min(c.preferred, top));
  }, 0)
  readonly property var slots: BoxLayout.solve(height, cells, 0, 0, 0, "stretch")
  function top_of(i) { return i < slots.length ? slots[i].position : 0; }
  function size_of(i) { return i < slots.length ? slots[i].size : 0; }

  x: frame.panel_left
  y: frame.safe_bottom - 40 - height
  width: body_width
  height: preferred_height
  implicitHeight: preferred_height

  Loader {
    id: resume_slot
    objectName: "resume-card-slot"
    active: !body.confirming
    y: body.top_of(0)
    width: body.body_width
    height: body.size_of(0)
    sourceComponent: PauseBodyCard {
      objectName: "resume-card"
      position: 0
      card: PauseBridge.resume_card
      accent: UiMetrics.touch && UiMetrics.input_mode !== 0
      font_size: body.view ? body.view.heading_size : 0
      subtitle_font_size: body.view ? Math.fround(0.85 * body.view.caption_size) : 0
      min_height: body.view ? body.view.header_height : 0
      wanted_height: body.view ? body.view.header_height : 0
      row_x: body.frame.column_left
      row_width: body.frame.column_width
    }
  }
  Loader {
    id: settings_slot
    objectName: "settings-card-slot"
    active: !body.confirming
    y: body.top_of(1)
    width: body.body_width
    height: body.size_of(1)
    sourceComponent: PauseBodyCard {
      objectName: "settings-card"
      position: 1
      card: PauseBridge.settings_card
      font_size: body.view ? body.view.body_size : 0
      subtitle_font_size: body.view ? Math.fround(0.85 * body.view.caption_size) : 0
      min_height: body.view ? body.view.row_height : 0
      wanted_height: body.view ? body.view.row_height : 0
      row_x: body.frame.column_left
      row_width: body.frame.column_width
    }
  }
  Loader {
    objectName: "divider-slot"
    active: body.show_divider
    y: body.top_of(2)
    width: body.body_width
    height: 24
    sourceComponent: Item {
      objectName: "divider"
      Rectangle {
        objectName: "divider-line"
        x: body.frame.column_left
        y: 12
        width: body.frame.column_width
        height: 1
        color: "#cc5a4038"
      }
    }
  }
  Loader {
    id: side_slot
    objectName: "side-group-slot"
    active: !body.confirming
    y: body.top_of(3)
    width: body.body_width
    height: body.size_of(3)
    sourceComponent: PauseCardGroupSide { view: body.view }
  }
  Loader {
    id: confirm_slot
    objectName: "confirm-slot"
    active: body.confirming
    y: body.top_of(4)
    width: body.body_width
    height: body.size_of(4)
    sourceComponent: PauseConfirm { view: body.view; side: true }
  }
}
