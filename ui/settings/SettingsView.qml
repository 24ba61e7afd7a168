import QtQuick
import Velk
import Velk.Globals

// The settings page over the dimmed game picture: an opaque side panel from
// the panel's left edge to the window's right edge holding, between the safe
// insets, the wide layout's tab frame, the current tab's rows in a scrolling
// list, and a footer with the highlighted row's help and, wide, the key
// hints; page buttons beside the list while rows lie above or below it. The
// narrow layout puts its tab frame in a column left of the picture instead.
// The row labels and their pieces, measured, size the label column.
//
// The list position is one value shared with the program,
// SettingsBridge.list_position (0 at the top, negative scrolled): a host
// write moves the list as it is, scrolling writes it back, and the view
// reports the scroll distance (ui_scroll) and its largest value
// (scroll_max) whenever they change, and the row under the pointer (ui_row).
Item {
  id: view
  objectName: "settings-view"

  // UiMetrics.wide is the narrow layout (layout mode 2).
  readonly property bool narrow: UiMetrics.wide
  readonly property real dp: UiMetrics.dp
  readonly property real view_width: width
  readonly property real view_height: height
  readonly property real split_x: PanelGeometry.panel_left
  readonly property real panel_x: PanelGeometry.content_left
  readonly property real panel_width: PanelGeometry.content_width
  readonly property real safe_top: PanelGeometry.safe_top
  readonly property real safe_bottom: PanelGeometry.safe_bottom
  readonly property real side_panel_width: view_width - split_x
  // The settings column's left edge inside the side panel, and the strip
  // right of it where the page buttons sit.
  readonly property real column_left: panel_x - split_x
  readonly property real right_margin: view_width - panel_x - panel_width
  readonly property real strip_left: panel_x + panel_width - split_x
  readonly property real page_arrow_x: strip_left + right_margin * 0.5 - 8

  readonly property real text_size: narrow ? Math.max(Math.fround(dp * 9.5), 24) : Math.max(Math.fround(dp * 12), 19)
  readonly property real small_text_size: Math.max(Math.fround(dp * 11), 16)
  readonly property real label_text_size: narrow ? Math.max(Math.fround(dp * 11), 28) : Math.max(Math.fround(dp * 14), 25)
  readonly property real tab_text_size: narrow ? Math.max(Math.fround(dp * 11), UiMetrics.language_ru ? 28 : 30)
                                               : Math.max(Math.fround(dp * 13), UiMetrics.language_ru ? 20 : 22)
  readonly property real row_min_height: narrow ? 120 : Math.max(UiMetrics.min_target, 70)

  // The label column: from the widest whole label (narrow) or the column's
  // width, widened for the widest unbreakable piece, never past half the
  // column. The whole labels are read once the rows are placed, not again
  // for each measurer as the repeater adds it.
  readonly property real widest_segment: segment_widths.reduce((w, s) => Math.max(w, s), 0)
  readonly property real widest_label: rows_placed ? label_measures.widest : 0
  readonly property real narrow_label_width: Math.fround(Math.max(panel_width * 0.3,
                                                                  Math.min(widest_label + 16, panel_width * 0.36)))
  readonly property real base_label_width: narrow ? narrow_label_width
      : Math.fround(panel_width < 720 ? panel_width * 0.42 : Math.min(panel_width * 0.5, 440))
  readonly property real label_column_width: Math.fround(Math.min(panel_width * 0.5,
                                                                  Math.max(base_label_width, widest_segment + 24)))

  // Rows of SettingsBridge.rows, kept by the model's signals.
  property int rows_revision: 0
  readonly property int row_count: { rows_revision; return SettingsBridge.rows ? SettingsBridge.rows.rowCount() : 0; }
  Connections {
    target: SettingsBridge.rows
    function onModelReset() { view.rows_revision++; }
    function onRowsInserted() { view.rows_revision++; }
    function onRowsRemoved() { view.rows_revision++; }
    function onDataChanged() { view.rows_revision++; }
  }
  function row_record(i) {
    const m = SettingsBridge.rows;
    if (!m || i < 0 || i >= row_count) return null;
    return m.data(m.index(i, 0), Qt.UserRole);
  }
  // The highlighted row's help; nothing for no row or one past the end.
  readonly property string footer_line: {
    rows_revision;
    const r = row_record(SettingsBridge.highlighted_row);
    return r && r.help !== undefined && r.help !== null ? String(r.help) : "";
  }

  // The rows one under the other, each at its own constraints: none while
  // the view is made, so that the rows are laid out once for all of them
  // when it is complete, not again for each row as it comes.
  property int row_revision: 0
  property bool rows_placed: false
  readonly property var row_cells: {
    row_revision;
    const cells = [];
    if (!rows_placed) return cells;
    for (let i = 0; i < row_repeater.count; ++i) {
      const r = row_repeater.itemAt(i);
      const c = r ? r.vertical : null;
      if (!c) {
        cells.push({minimum: 0, preferred: 0, stretch: 0});
        continue;
      }
      cells.push({minimum: c.minimum, preferred: c.preferred, maximum: c.maximum, stretch: Math.min(c.stretch, 1)});
    }
    return cells;
  }
  readonly property real list_content_height: sum_preferred(row_cells)
  readonly property real list_maximum_height: {
    let m = 0;
    for (const c of row_cells) m += Math.max(c.maximum, c.minimum);
    return m;
  }
  readonly property var rows_layout: BoxLayout.solve(list_content_height, row_cells, 0, 0, 0, "stretch")

  // The settings column: the wide frame or the narrow spacer, the list, the footer.
  readonly property var content_layout: BoxLayout.solve(safe_bottom - safe_top, [
      {minimum: alt_slot.item ? alt_slot.item.minimum_height : 0,
       preferred: alt_slot.item ? alt_slot.item.preferred_height : 0, stretch: 0, present: !narrow},
      {minimum: 24, preferred: 0, maximum: 24, stretch: 1, present: narrow},
      {minimum: 0, preferred: list_content_height, maximum: list_maximum_height, stretch: 1},
      {minimum: footer_minimum, preferred: footer_preferred, stretch: 1}],
      0, 0, 0, "stretch")
  readonly property real list_y: content_layout[2].position
  readonly property real list_height: content_layout[2].size
  readonly property real visible_list_height: list_height
  readonly property real scroll_range: Math.max(list_content_height - list_height, 0)

  // The footer: the rule's cell is one pixel high, the rule's own height,
  // and the help text and the key hints follow it.
  readonly property real footer_padding: narrow ? 12 : 24
  readonly property var footer_cells: [
      {minimum: 1, maximum: 1, preferred: 0, stretch: 1},
      {minimum: 3 * text_size, preferred: footer_text.natural_height, stretch: 0},
      {minimum: hints_slot.item ? hints_slot.item.vertical.minimum : 0,
       preferred: hints_slot.item ? hints_slot.item.vertical.preferred : 0, stretch: 0, present: !narrow}]
  readonly property real footer_minimum: {
    let m = footer_padding, n = 0;
    for (const c of footer_cells) if (c.present !== false) { m += c.minimum; ++n; }
    return m + 10 * Math.max(n - 1, 0);
  }
  readonly property real footer_preferred: footer_padding + sum_preferred(footer_cells)
      + 10 * Math.max(footer_cells.filter(c => c.present !== false).length - 1, 0)
  readonly property var footer_layout: BoxLayout.solve(content_layout[3].size, footer_cells, 10, 0, footer_padding,
                                                       "stretch")

  // The merged constraints of the two measuring columns.
  implicitWidth: Math.max(widest_segment, widest_label, 0)
  implicitHeight: Math.max(segment_heights.reduce((h, s) => h + s, 0), sum_preferred(label_cells), 0)
  width: Window.width
  height: Window.height

  function sum_preferred(cells) {
    let s = 0;
    for (const c of cells) {
      if (c.present === false) continue;
      const maximum = c.maximum !== undefined ? c.maximum : Infinity;
      s += Math.max(Math.min(c.preferred, maximum), c.minimum);
    }
    return s;
  }
  function slot_of(layout, i) { return layout && i >= 0 && i < layout.length ? layout[i] : {position: 0, size: 0}; }

  // One page up (−1) or down (+1): 0.9 of the visible list, never past
  // either end.
  function scroll_page(direction) {
    let next = SettingsBridge.list_position - direction * 0.9 * list_height;
    next = Math.min(next, 0);
    next = Math.max(next, -scroll_range);
    SettingsBridge.list_position = next;
  }
  // A row that takes the keys' focus is brought wholly into the list: its
  // top to the list's top when it starts above, else its bottom to the
  // list's bottom when it ends below.
  function keep_row_visible(index) {
    const place = slot_of(rows_layout, index);
    const at = SettingsBridge.list_position;
    if (at + place.position < 0) SettingsBridge.list_position = -place.position;
    else if (at + place.position + place.size > list_height)
      SettingsBridge.list_position = list_height - place.position - place.size;
  }
  // The row under the pointer; a row the pointer left gives the place up
  // only while it still holds it (another row may have taken it first).
  function track_hovered_row(index, has_pointer) {
    if (has_pointer) SettingsBridge.ui_row = index;
    else if (SettingsBridge.ui_row === index) SettingsBridge.ui_row = -1;
  }

  // A host write moves the list as it stands; the view clamps nothing. The
  // scroll distance and its largest value go back to the program when they
  // change once the view is complete, never with the values it starts at.
  readonly property real scroll_distance: -SettingsBridge.list_position
  property bool reporting: false
  property bool following: false
  onScroll_distanceChanged: {
    hold_list_position();
    if (reporting) SettingsBridge.ui_scroll = scroll_distance;
  }
  // Puts the list where the shared position says: after a host write, and
  // after the toolkit's own settling of a list that shrank under it (the
  // list and the position never part).
  function hold_list_position() {
    if (following || Math.fround(row_list.contentY) === Math.fround(scroll_distance)) return;
    following = true;
    row_list.cancelFlick();
    row_list.contentY = scroll_distance;
    following = false;
  }
  onScroll_rangeChanged: if (reporting) SettingsBridge.scroll_max = scroll_range
  // Placing the rows reads the measured columns and the rows once for all
  // of them (those bindings read nothing before).
  Component.onCompleted: {
    row_list.contentY = scroll_distance;
    rows_placed = true;
    reporting = true;
  }
  // The rows near the visible list but out of sight make their parts only
  // after the first frame that shows the view: that frame asks for the
  // next, whose turn of the event loop makes them (none of them shows, so
  // that frame's picture is the same). The rows in sight and the whole
  // layout are made with the view.
  property bool rows_settled: false
  function settle_rows() { rows_settled = true; }
  Connections {
    target: view.rows_settled ? null : view.Window.window
    function onAfterRendering() {
      Qt.callLater(view.settle_rows);
      view.Window.window.update();
    }
  }
  // The rows are laid out again when their instances come and go after the
  // view is complete, once the repeater holds as many as its model has rows;
  // while it is made, placing the rows reads them all at once, not once for
  // each row. So a new list of rows (the repeater makes them one by one) is
  // laid out once, when its last row comes. The label measurers follow the
  // model at once and answer once for each change of it.
  property int rows_made: 0
  function items_changed() {
    if (!reporting || rows_made !== row_repeater.count) return;
    row_revision++;
  }
  // Where the user moved the list becomes the shared position. Only the
  // user's moves: the toolkit's own settling of a list that shrank under a
  // host-written position is not written back (hold_list_position undoes it).
  function user_scrolled_to(distance) {
    if (!following && Math.fround(-distance) !== SettingsBridge.list_position) SettingsBridge.list_position = -distance;
  }

  Rectangle {
    objectName: "screen-dim"
    width: view.view_width
    height: view.view_height
    color: "#80060103"
  }

  // The rows' whole labels, one measurer per row; the pieces are measured
  // as texts alone.
  Item {
    objectName: "measure-clip"
    width: 0
    height: 0
    clip: true
    enabled: false
    SettingsLabelMeasures {
      id: label_measures
      objectName: "label-measures"
      model: SettingsBridge.rows
      font_size: view.label_text_size
    }
  }
  readonly property var label_phrases: SettingsBridge.label_phrases ? SettingsBridge.label_phrases : []
  readonly property var segment_widths: TextMeasure.menu_widths(label_phrases, true, label_text_size)
  readonly property var segment_heights: TextMeasure.menu_heights(label_phrases, true, label_text_size)
  readonly property var label_cells: rows_placed ? label_measures.cells : []

  Loader {
    objectName: "tab-panel-tree-slot"
    active: view.narrow
    sourceComponent: TabPanelTree { panel: view }
  }

  Rectangle {
    objectName: "side-panel"
    x: view.split_x
    width: view.side_panel_width
    height: view.view_height
    color: "#ff170c0d"

    Rectangle {
      objectName: "edge-line"
      width: 1
      height: view.view_height
      color: "#ff5a4038"
    }
    Rectangle {
      objectName: "edge-shade"
      x: 3
      width: 1
      height: view.view_height
      color: "#ff33221f"
    }

    Item {
      objectName: "content-column"
      y: view.safe_top
      width: view.side_panel_width
      height: view.safe_bottom - view.safe_top

      Loader {
        id: alt_slot
        objectName: "tab-panel-tree-alt-slot"
        active: !view.narrow
        y: view.content_layout[0].position
        sourceComponent: TabPanelTreeAlt {
          panel: view
          width: view.side_panel_width
          height: view.content_layout[0].size
        }
      }
      Loader {
        objectName: "spacer-slot"
        active: view.narrow
        y: view.content_layout[1].position
        sourceComponent: SettingsPanelSpacer {
          width: view.side_panel_width
          height: 24
        }
      }

      Flickable {
        id: row_list
        objectName: "row-list"
        y: view.list_y
        width: view.side_panel_width
        height: view.list_height
        contentWidth: view.side_panel_width
        contentHeight: view.list_content_height
        // A mouse drag pans the list only in touch mode. The wheel and,
        // while the list is not interactive, a touch drag are taken below:
        // a list that is not interactive takes neither.
        interactive: UiMetrics.input_mode === 2
        Accessible.role: Accessible.List
        Nav.id: "list"
        onContentYChanged: {
          if (moving || dragging || flicking) view.user_scrolled_to(contentY);
          else view.hold_list_position();
        }
        onMovementEnded: view.user_scrolled_to(contentY)

        Item {
          id: row_column
          objectName: "row-column"
          x: (row_list.contentWidth - view.side_panel_width) * 0.5
          width: view.side_panel_width
          height: view.list_content_height

          Repeater {
            id: row_repeater
            model: SettingsBridge.rows
            onItemAdded: {
              view.rows_made++;
              view.items_changed();
            }
            onItemRemoved: {
              view.rows_made--;
              view.items_changed();
            }
            SettingRow {
              // The two watches act on changes only, never on the values a
              // row is made with (it is complete once made).
              panel: view
              record: model.record
              index: model.index
              onKeys_focusedChanged: if (complete && keys_focused) view.keep_row_visible(index)
              onHas_pointerChanged: if (complete) view.track_hovered_row(index, has_pointer)
            }
          }
        }
      }
      // The wheel in every input mode, moving the list at once, and touch
      // drags while the list itself is not interactive.
      Item {
        objectName: "list-input"
        y: row_list.y
        width: row_list.width
        height: row_list.height
        readonly property real scroll_end: Math.max(row_list.contentHeight - row_list.height, 0)
        // The shared position first; the list follows it.
        function scroll_to(y) { view.user_scrolled_to(Math.min(Math.max(y, 0), scroll_end)); }
        WheelHandler {
          target: null
          onWheel: (event) => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 72;
            parent.scroll_to(row_list.contentY - step);
          }
        }
        // Follows the finger from where it pressed, so that the move that
        // starts the drag already counts.
        DragHandler {
          property real start_y: 0
          enabled: !row_list.interactive
          target: null
          acceptedDevices: PointerDevice.TouchScreen
          xAxis.enabled: false
          function follow() {
            parent.scroll_to(start_y - (centroid.scenePosition.y - centroid.scenePressPosition.y));
          }
          onActiveChanged: {
            if (!active) return;
            start_y = row_list.contentY;
            follow();
          }
          onCentroidChanged: if (active) follow()
        }
      }

      Item {
        objectName: "footer-area"
        y: view.content_layout[3].position
        width: view.side_panel_width
        height: view.content_layout[3].size

        Rectangle {
          objectName: "footer-rule"
          x: view.column_left
          y: view.footer_layout[0].position
          width: view.panel_width
          height: 1
          color: "#cc5a4038"
        }
        FooterLine {
          id: footer_text
          objectName: "footer-text"
          x: view.column_left
          y: view.footer_layout[1].position
          width: view.panel_width
          height: view.footer_layout[1].size
          text: view.footer_line
          font_size: view.text_size
        }
        Loader {
          id: hints_slot
          objectName: "row-list-tree-slot"
          active: !view.narrow
          x: view.column_left
          y: view.footer_layout[2].position
          // The slot gives the list its size.
          width: view.panel_width
          height: view.footer_layout[2].size
          sourceComponent: RowList {
            note: SettingsBridge.device_line
            hints_first: SettingsBridge.hints_first
            hints_rest: SettingsBridge.hints_rest
            font_size: view.small_text_size
          }
        }
      }
    }

    Loader {
      objectName: "page-up-slot"
      active: SettingsBridge.list_position < -0.5
      x: view.strip_left
      sourceComponent: PageUpButton {
        strip_width: view.side_panel_width - view.strip_left
        height: view.view_height * 0.5
        arrow_x: view.page_arrow_x - view.strip_left
        arrow_y: view.list_y + 8
        onClicked: view.scroll_page(-1)
      }
    }
    Loader {
      objectName: "page-down-slot"
      active: -SettingsBridge.list_position < view.scroll_range - 0.5
      x: view.strip_left
      y: view.view_height * 0.5
      sourceComponent: PageDownButton {
        strip_width: view.side_panel_width - view.strip_left
        height: view.view_height * 0.5
        arrow_x: view.page_arrow_x - view.strip_left
        arrow_y: view.list_y + view.list_height - 22 - view.view_height * 0.5
        onClicked: view.scroll_page(1)
      }
    }
  }
}
