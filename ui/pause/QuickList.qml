import QtQuick
import Velk
import Velk.Globals

// The quick settings of the narrow layout (mode 2), in the column right of
// the picture: a caption, a rule, an 11 gap and one QuickItemRow per card of
// PauseBridge.rows_side. The column hangs 40 above the safe area's bottom and
// grows upwards; it is dimmed while a confirmation is pending. Each row is
// numbered in the page's item list after resume, settings and the action
// cards (row i is i + the action cards + 2): its edits reach the bridge with
// that number, and the pointer entering it names it in ui_selected, leaving
// it gives the field back (−1) only while it still holds the row's number.
Item {
  id: list
  property Item view: null
  objectName: "quick-list"

  // A real as the bridge's item numbers hold it: truncated, saturated, NaN 0.
  function to_int(v) {
    if (isNaN(v)) return 0;
    return Math.max(-2147483648, Math.min(2147483647, Math.trunc(v)));
  }
  readonly property real panel_left: view ? view.field("right_panel_left") : 0
  readonly property real column_width: view ? view.field("right_panel_right") - panel_left : 0
  readonly property real inset: view ? view.side_inset : 0
  readonly property real safe_bottom: view ? view.field("safe_bottom") : 0
  readonly property int action_count: view ? view.n_action : 0

  property int revision: 0
  readonly property var row_heights: {
    revision;
    const out = [];
    for (let i = 0; i < rows.count; ++i) {
      const r = rows.itemAt(i);
      out.push(r ? r.implicitHeight : 0);
    }
    return out;
  }
  readonly property real caption_height: caption.natural_height + 12
  readonly property var cells: [
    {minimum: caption_height, preferred: caption_height, maximum: caption_height},
    {minimum: 1, preferred: 1, maximum: 1},
    {minimum: 11, preferred: 11, maximum: 11}
  ].concat(row_heights.map(h => ({minimum: h, preferred: h, maximum: h})))
  implicitHeight: {
    let sum = 0;
    for (const c of cells) sum += c.preferred;
    return sum;
  }
  readonly property var slots: BoxLayout.solve(height, cells, 0, 0, 0, "stretch")

  opacity: Math.abs(Number(PauseBridge.confirm_open)) < 1e-6 ? 1.0 : 0.3
  x: panel_left
  y: safe_bottom - 40 - height
  width: column_width
  height: implicitHeight

  function track_hover(row) {
    if (row.pointer_over) PauseBridge.ui_selected = row.item_number;
    else if (Math.abs(Number(PauseBridge.ui_selected) - row.item_number) < 1e-6) PauseBridge.ui_selected = -1;
  }

  Item {
    objectName: "quick-caption-slot"
    y: list.slots[0].position
    width: list.column_width
    height: list.slots[0].size
    TextBlock {
      id: caption
      objectName: "quick-caption"
      text: PauseBridge.quick_heading
      font_size: 0.95 * (list.view ? list.view.caption_size : 0)
      color: "#ffcac2d1"
      horizontalAlignment: Text.AlignLeft
      x: list.inset
      width: Math.max(0, list.column_width - list.inset)
      height: Math.max(0, parent.height - 12)
    }
  }
  Item {
    objectName: "quick-separator-slot"
    y: list.slots[1].position
    width: list.column_width
    height: 1
    Rectangle {
      objectName: "quick-separator"
      color: "#cc5a4038"
      x: list.inset
      width: list.view ? list.view.field("right_content_width") : 0
      height: 1
    }
  }
  Item {
    objectName: "quick-gap"
    y: list.slots[2].position
    width: list.column_width
    height: 11
  }
  Repeater {
    id: rows
    model: PauseBridge.rows_side
    onItemAdded: list.revision++
    onItemRemoved: list.revision++
    QuickItemRow {
      required property var model
      required property int index
      view: list.view
      item: model.record
      position: index
      item_number: list.to_int(index + list.action_count + 2)
      row_count: rows.count
      row_y: 3 + index < list.slots.length ? list.slots[3 + index].position : 0
      onActivate: PauseBridge.activate(item_number)
      onChoose: (choice) => PauseBridge.choose(item_number, choice)
      onSet_value: (value) => PauseBridge.set_value(item_number, value)
      onStep: (delta) => PauseBridge.step(item_number, delta)
      onPointer_overChanged: list.track_hover(this)
    }
  }
}
