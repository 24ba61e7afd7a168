import QtQuick
import Velk
import Velk.Globals

// The pause page's body beside the picture (layout mode 0) or over the play
// area (mode 1), under the title: the resume card, a gap, a rule and a gap,
// the quick cards, then (with retry and quit offered) a spacer, a second rule
// and a spacer, the retry and quit cards or, while a confirmation is open,
// the question in their place, and over the play area the row block of
// notes, device line and key hints. One column packed from the top: beside
// the picture it reaches from the view's content_top to its content_bottom,
// over the play area it is as tall as its parts. The gaps and spacers are
// halved while the view is compact. While a confirmation is open the resume
// card, the first rule and the quick cards are drawn at 0.3.
Item {
  id: body
  objectName: "pause-body"
  property Item view: null
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}
  readonly property PauseBodyRowCount end_rows: PauseBodyRowCount { model: PauseBridge.rows_actions }

  readonly property int mode: frame.mode
  readonly property real body_width: frame.body_width
  readonly property real panel_span: view ? view.panel_span : 0
  readonly property bool confirming: PauseBridge.confirm_open !== 0
  readonly property real dim_opacity: confirming ? 0.3 : 1.0
  readonly property real factor: view && view.compact ? 0.5 : 1.0
  readonly property real gap_above_line: (mode === 0 ? 14 : 10) * factor
  readonly property real gap_below_line: (mode === 0 ? 10 : 6) * factor
  readonly property real spacer_above_end: (mode === 0 ? 22 : 14) * factor
  readonly property real spacer_below_end: (mode === 0 ? 10 : 6) * factor

  readonly property bool show_quick_cards: !view || !view.confirm_crowded
  readonly property bool show_end_separator: end_rows.count > 0 && show_quick_cards
  readonly property bool show_end_spacer: end_rows.count > 0
  readonly property bool show_end_cards: !confirming
  readonly property bool show_confirmation: confirming
  readonly property bool show_row_block: mode === 1

  function fixed(h, present) { return {minimum: h, preferred: 0, maximum: h, stretch: 1, present: present}; }
  function part(loader) {
    const it = loader.item;
    if (!loader.active || !it) return {present: false};
    const least = typeof it.least_height === "number" ? it.least_height : it.implicitHeight;
    return {minimum: least, preferred: it.implicitHeight, stretch: 1};
  }
  // The column's cells in the order of its parts; a part not shown has none.
  readonly property var cells: [
    {minimum: resume.least_height, preferred: resume.implicitHeight, maximum: resume.implicitHeight, stretch: 1},
    fixed(gap_above_line, true),
    fixed(1, true),
    fixed(gap_below_line, true),
    part(quick_slot),
    fixed(spacer_above_end, show_end_separator),
    fixed(1, show_end_separator),
    fixed(spacer_below_end, show_end_spacer),
    part(end_slot),
    part(confirm_slot),
    part(row_block_slot),
  ]
  readonly property real least_height: cells.reduce((sum, c) => sum + (c.present === false ? 0 : c.minimum), 0)
  readonly property real preferred_height: cells.reduce((sum, c) => {
    if (c.present === false) return sum;
    const top = c.maximum === undefined ? Infinity : c.maximum;
    return sum + Math.max(c.minimum, Math.min(c.preferred, top));
  }, 0)
  readonly property real column_height: mode === 0 ? (view ? view.content_bottom - view.content_top : 0)
                                                   : preferred_height
  readonly property var slots: BoxLayout.solve(column_height, cells, 0, 0, 0, "start")
  function top_of(i) { return i < slots.length ? slots[i].position : 0; }
  function size_of(i) { return i < slots.length ? slots[i].size : 0; }

  x: frame.panel_left
  y: view ? view.content_top : 0
  width: body_width
  height: column_height
  implicitHeight: preferred_height

  Item {
    objectName: "resume-fade"
    opacity: body.dim_opacity
    y: body.top_of(0)
    width: body.body_width
    height: body.size_of(0)
    PauseBodyCard {
      id: resume
      objectName: "resume-card"
      position: 0
      card: PauseBridge.resume_card
      blocked: body.confirming
      gradient: body.mode === 1
      accent: UiMetrics.touch && UiMetrics.input_mode !== 0 && !body.confirming
      font_size: body.view ? body.view.heading_size : 0
      subtitle_font_size: body.view ? Math.fround(0.85 * body.view.caption_size) : 0
      min_height: body.view ? body.view.header_height : 0
      wanted_height: body.view ? body.view.header_height : 0
      row_x: body.frame.column_left
      row_width: body.frame.column_width
      width: body.body_width
      height: body.size_of(0)
    }
  }
  Item {
    objectName: "gap-above-line"
    y: body.top_of(1)
    width: body.panel_span
    height: body.gap_above_line
  }
  Item {
    objectName: "line-holder"
    y: body.top_of(2)
    width: body.panel_span
    height: 1
    Item {
      objectName: "line-fade"
      opacity: body.dim_opacity
      x: body.frame.column_left
      width: body.frame.column_width
      height: 1
      Rectangle {
        objectName: "line"
        width: body.frame.column_width
        height: 1
        color: "#cc5a4038"
      }
    }
  }
  Item {
    objectName: "gap-below-line"
    y: body.top_of(3)
    width: body.panel_span
    height: body.gap_below_line
  }
  Loader {
    id: quick_slot
    objectName: "quick-group-slot"
    active: body.show_quick_cards
    y: body.top_of(4)
    width: body.body_width
    height: body.size_of(4)
    sourceComponent: PauseCardGroup { view: body.view }
  }
  Loader {
    objectName: "spacer-above-end-slot"
    active: body.show_end_separator
    y: body.top_of(5)
    width: body.body_width
    height: body.spacer_above_end
    sourceComponent: Item { objectName: "spacer-above-end" }
  }
  Loader {
    objectName: "end-line-slot"
    active: body.show_end_separator
    y: body.top_of(6)
    width: body.body_width
    height: 1
    sourceComponent: Item {
      objectName: "end-line-holder"
      Rectangle {
        objectName: "end-line"
        x: body.frame.column_left
        width: body.frame.column_width
        height: 1
        color: "#cc5a4038"
      }
    }
  }
  Loader {
    objectName: "spacer-below-end-slot"
    active: body.show_end_spacer
    y: body.top_of(7)
    width: body.body_width
    height: body.spacer_below_end
    sourceComponent: Item { objectName: "spacer-below-end" }
  }
  Loader {
    id: end_slot
    objectName: "end-group-slot"
    active: body.show_end_cards
    y: body.top_of(8)
    width: body.body_width
    height: body.size_of(8)
    sourceComponent: PauseCardGroupAlt { view: body.view }
  }
  Loader {
    id: confirm_slot
    objectName: "confirm-slot"
    active: body.show_confirmation
    y: body.top_of(9)
    width: body.body_width
    height: body.size_of(9)
    sourceComponent: PauseConfirm { view: body.view }
  }
  KeptSlot {
    id: row_block_slot
    objectName: "row-block-slot"
    active: body.show_row_block
    y: body.top_of(10)
    width: body.body_width
    height: body.size_of(10)
    sourceComponent: PauseRowBlock { view: body.view }
  }
}
