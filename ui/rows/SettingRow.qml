import QtQuick
import Velk
import Velk.Globals

// One row of the settings page: a setting's label and its card, or the
// page's reset row. Compact, the label column and the card side by side (the
// detail), while the label and the editor fit their columns; otherwise
// stacked, the label on its own lines above a full-width card. Hidden
// measurements of the label's phrases and of the choices decide which.
// The highlight follows the input mode: the keys' focus in mode 0 (with the
// ring), the pointer in mode 1, the touch press in mode 2. The row fades out
// as less than all of it shows in the list, to nothing at 70 %, and below
// 70 % a cover over it takes every press, so a row mostly scrolled away
// can't be tapped. Every tap and edit leaves as a SettingsBridge callback
// with the row's index; `touched` is raised first and has no handler.
//
// `panel` is the settings list the row sits in; it reads its
// side_panel_width, label_column_width, label_text_size, row_min_height,
// visible_list_height and rows_layout (the solved column of rows, one
// {position, size} per row: the row's own y and height), and rows_placed
// where it has one. Without it every length reads 0. `vertical` and
// `horizontal` are what the row asks of that column.
Item {
  id: row
  property var record: ({})
  property int index: -1
  property var panel: null
  // Set once the row and everything it makes at once are complete. Until
  // then the measurements read nothing and neither the detail nor the
  // stacked parts are made: the texts, the slots and the cards come one by
  // one while the row is made, and each would lay the row out again (and
  // could make a detail only to drop it for the stacked parts).
  property bool complete: false
  Component.onCompleted: complete = true

  signal touched()
  signal activated()
  signal chosen(int choice)
  signal slid(real fraction)
  signal stepped(int delta)

  onActivated: SettingsBridge.activate(index)
  onChosen: (choice) => SettingsBridge.choose(index, choice)
  onSlid: (fraction) => SettingsBridge.set_value(index, fraction)
  onStepped: (delta) => SettingsBridge.step(index, delta)

  function panel_length(name) {
    const v = panel ? panel[name] : undefined;
    return typeof v === "number" && isFinite(v) ? v : 0;
  }
  function texts(v) {
    if (!v) return [];
    const out = [];
    for (let i = 0; i < v.length; ++i) out.push(v[i] === undefined || v[i] === null ? "" : String(v[i]));
    return out;
  }

  readonly property var shown_record: panel && record ? record : ({})
  readonly property real kind: typeof shown_record.kind === "number" ? shown_record.kind : 0
  readonly property string label: shown_record.label !== undefined && shown_record.label !== null
      ? String(shown_record.label) : ""
  // The choices and the label's phrases, held as text so that a new record
  // with the same ones changes nothing that depends on them.
  readonly property string choices_text: JSON.stringify(texts(shown_record.choices))
  readonly property string phrases_text: JSON.stringify(texts(shown_record.label_phrases))
  readonly property var choices: JSON.parse(choices_text)
  readonly property var label_phrases: JSON.parse(phrases_text)

  readonly property real side_panel_width: panel_length("side_panel_width")
  readonly property real label_column_width: panel_length("label_column_width")
  readonly property real label_text_size: panel_length("label_text_size")
  readonly property real list_min_height: panel_length("row_min_height")
  readonly property real visible_list_height: panel_length("visible_list_height")
  readonly property var place: info.slot(panel ? panel.rows_layout : null, index)

  readonly property bool narrow: UiMetrics.wide
  readonly property bool keys_focused: UiMetrics.input_mode === 0 && index >= 0 && index === SettingsBridge.focused_row
  readonly property bool has_pointer: row_target.containsMouse
  readonly property bool pointer_hovered: has_pointer && UiMetrics.input_mode === 1
  readonly property bool touch_pressed: row_target.pressed && UiMetrics.input_mode === 2
  readonly property bool highlighted: keys_focused || pointer_hovered
  readonly property bool reset_armed_row: SettingsBridge.reset_armed && Math.abs(kind - 3) < 1e-6

  readonly property real content_width: PanelGeometry.content_width
  readonly property real content_inset: PanelGeometry.content_left - PanelGeometry.panel_left
  readonly property real value_width: content_width - label_column_width
  readonly property real control_width: narrow ? 240 : (UiMetrics.touch ? 2 * UiMetrics.min_target : 96)
  readonly property real slider_width: UiMetrics.touch ? control_width + 196 : 284
  readonly property real choice_spacing: narrow ? 0 : Math.fround(1.2 * label_text_size)

  // The boxes of the measured texts: the choices on one line, the label's
  // phrases one under another, the choices one under another; across the
  // row each asks its widest text (the line its whole width), along the
  // column a line's height, or the lines' heights with room to grow.
  readonly property var choices_line_height: choice_count > 0 ? info.fixed(choice_line_height)
      : {minimum: 0, preferred: 0, maximum: Infinity, stretch: 0}
  readonly property var label_lines_height: phrase_count > 0 ? open_column(phrases_height) : info.fixed(0)
  readonly property var choices_column_height: choice_count > 0 ? open_column(choices_height) : info.fixed(0)
  function open_column(h) { return {minimum: h, preferred: h, maximum: Infinity, stretch: 0}; }

  readonly property bool choices_overflow: Math.abs(kind) < 1e-6 && choices_line_width > value_width
  readonly property bool stacked: (Math.abs(kind - 1) < 1e-6 && slider_width > value_width)
      || (choices_overflow && control_width + widest_choice > value_width)
      || widest_phrase > label_column_width - (narrow ? 16 : 24)

  // The body column: the detail, or the stacked label and card, between
  // paddings of 6 (none with large targets).
  readonly property real body_padding: UiMetrics.touch ? 0 : 6
  readonly property real card_min_height: UiMetrics.touch ? UiMetrics.min_target : 48
  // A setting's detail asks the height of its label wrapped in the label
  // column (less the gap) and grows from there; worked out here from the
  // text, so that the row is laid out the same before its detail is made.
  readonly property bool reset_row: Math.abs(kind - 3) < 1e-6
  readonly property real detail_label_height: complete && !reset_row && !stacked
      ? TextMeasure.menu_height(label, true, label_text_size, Math.max(0, label_column_width - (narrow ? 16 : 24))) : 0
  readonly property var body_cells: [
    !complete || stacked ? absent
        : !reset_row ? {minimum: detail_label_height, preferred: detail_label_height, maximum: Infinity, stretch: 1}
        : detail_slot.item ? detail_cell(detail_slot.item.vertical_at(content_width)) : absent,
    stacked_label_slot.item ? info.fixed(stacked_label_slot.item.natural_height) : absent,
    // The stacked card's cell is there also while its card is put off.
    complete && stacked ? {minimum: card_min_height, preferred: 0, maximum: Infinity, stretch: 1} : absent
  ]
  // The detail is the column's only cell and takes its whole height.
  function detail_cell(v) { return {minimum: v.minimum, preferred: v.preferred, maximum: v.maximum, stretch: 1}; }
  readonly property var absent: ({minimum: 0, preferred: 0, maximum: 0, stretch: 0, present: false})
  readonly property var body: BoxLayout.solve(height, body_cells, 0, body_padding, body_padding, "stretch")
  readonly property real min_height: Math.max(list_min_height, info.along(body_cells, 0, 2 * body_padding).preferred)

  // The overlay of the three boxes; the minimum raised to min_height.
  readonly property var vertical: {
    const m = info.across([choices_line_height, label_lines_height, choices_column_height]);
    const minimum = Math.max(m.minimum, min_height);
    const maximum = Math.max(m.maximum, minimum);
    return {minimum: minimum, preferred: info.clamp(m.preferred, minimum, maximum), maximum: maximum,
            stretch: Math.min(m.stretch, 1)};
  }
  // Across, the side panel's width; none of the boxes stretches.
  readonly property var horizontal: ({
    minimum: side_panel_width, maximum: side_panel_width, preferred: side_panel_width, stretch: 0
  })

  // The share of the row inside the visible list, 0 without a list.
  readonly property real visible_fraction: {
    if (!panel) return 0;
    const top = Math.fround(y + SettingsBridge.list_position);
    const bottom = Math.fround(y + height + SettingsBridge.list_position);
    return Math.fround(Math.max(Math.min(bottom, visible_list_height) - Math.max(top, 0), 0) / Math.max(height, 1));
  }
  readonly property bool cut: visible_fraction < Math.fround(0.7)
  // A list may make its rows before it places them (its rows_placed false):
  // until it does, the row puts up no cover.
  readonly property bool placed: !panel || panel.rows_placed !== false
  // Within a list's height of the visible list (both edges included), by
  // the row's place in the list (its y and height together): the details
  // and cards of setting rows further away are made only when the list
  // comes near them, so that a page up or down shows rows already made.
  readonly property bool near: {
    if (!panel || !(place.size > 0)) return false;
    const top = place.position + SettingsBridge.list_position;
    return top + place.size >= -0.5 * visible_list_height && top <= 1.5 * visible_list_height;
  }
  // Set the first time the row is near; its card is kept from then on.
  property bool reached: false
  onNearChanged: if (near) reached = true
  readonly property bool card_made: near || reached

  y: place.position
  width: side_panel_width
  height: place.size
  opacity: Math.min(Math.max((visible_fraction - 0.7) / 0.3, 0), 1)

  BoxInfo { id: info }

  // The measured texts, in the row's serif at its label size: the choices
  // and the label's phrases, each on one line. Nothing is measured until the
  // row is complete.
  readonly property var choice_widths: complete ? TextMeasure.menu_widths(choices, true, label_text_size) : []
  readonly property var choice_heights: complete ? TextMeasure.menu_heights(choices, true, label_text_size) : []
  readonly property var phrase_widths: complete ? TextMeasure.menu_widths(label_phrases, true, label_text_size) : []
  readonly property var phrase_heights: complete ? TextMeasure.menu_heights(label_phrases, true, label_text_size) : []
  // What they ask, kept as lengths: a new record whose texts measure the
  // same changes nothing that depends on them.
  readonly property int choice_count: choice_widths.length
  readonly property int phrase_count: phrase_widths.length
  readonly property real choices_line_width: choice_widths.reduce(
      (sum, w) => sum + Math.max(w + (narrow ? 32 : 0), narrow ? 150 : 0), 0) + choice_spacing * Math.max(choice_count - 1, 0)
  readonly property real widest_choice: choice_widths.reduce((m, w) => Math.max(m, w), 0)
  readonly property real widest_phrase: phrase_widths.reduce((m, w) => Math.max(m, w), 0)
  readonly property real choice_line_height: choice_heights.reduce((m, h) => Math.max(m, h), 0)
  readonly property real choices_height: choice_heights.reduce((sum, h) => sum + h, 0)
  readonly property real phrases_height: phrase_heights.reduce((sum, h) => sum + h, 0)

  // One place-holder per choice, never drawn nor hit: a new record with as
  // many choices keeps them.
  Item {
    objectName: "measure-clip"
    clip: true
    width: 0
    height: 0
    Item {
      objectName: "choices-line"
      Repeater {
        model: row.choices.length
        delegate: Item { objectName: "choice-word" }
      }
    }
  }

  FocusMarker {
    objectName: "row-marker"
    focused: row.keys_focused
    pressed: row.touch_pressed
    hovered: row.pointer_hovered
    width: row.side_panel_width
    height: row.height
  }

  NavTarget {
    id: row_target
    objectName: "row-target"
    name: "row|" + row.label
    width: row.side_panel_width
    height: row.height
    onClicked: {
      row.touched();
      row.activated();
    }
    Loader {
      objectName: "separator-slot"
      active: !!row.shown_record.is_reset
      sourceComponent: Rectangle {
        objectName: "separator"
        color: "#cc5a4038"
        x: row.content_inset
        width: row.content_width
        height: 1
      }
    }
  }

  Item {
    objectName: "body-column"
    x: row.content_inset
    width: row.content_width
    height: row.height

    Loader {
      id: detail_slot
      objectName: "detail-slot"
      active: row.complete && !row.stacked && (row.card_made || row.reset_row)
      y: info.slot(row.body, 0).position
      sourceComponent: SettingRowDetail {
        objectName: "detail"
        record: row.shown_record
        highlighted: row.highlighted
        stepper: row.choices_overflow
        reset_armed: row.reset_armed_row
        label_column_width: row.label_column_width
        font_size: row.label_text_size
        card_made: row.card_made
        width: row.content_width
        height: info.slot(row.body, 0).size
        onChoose: (choice) => { row.touched(); row.chosen(choice); }
        onValue_changed: (fraction) => { row.touched(); row.slid(fraction); }
        onStep: (delta) => { row.touched(); row.stepped(delta); }
      }
    }
    Loader {
      id: stacked_label_slot
      objectName: "stacked-label-slot"
      active: row.complete && row.stacked
      y: info.slot(row.body, 1).position
      sourceComponent: TextBlock {
        objectName: "stacked-label"
        text: row.label
        font_size: row.label_text_size
        color: row.highlighted ? "#fffcfcfc" : "#ffc4bccb"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        width: row.content_width
        height: info.slot(row.body, 1).size
      }
    }
    Loader {
      id: stacked_card_slot
      objectName: "stacked-card-slot"
      active: row.complete && row.stacked && row.card_made
      y: info.slot(row.body, 2).position
      sourceComponent: SettingCard {
        objectName: "stacked-card"
        record: row.shown_record
        stepper: row.choices_line_width > row.content_width
        highlighted: row.highlighted
        font_size: row.label_text_size * (row.narrow ? 1.07 : 0.96)
        width: row.content_width
        height: info.slot(row.body, 2).size
        onChoose: (choice) => { row.touched(); row.chosen(choice); }
        onValue_changed: (fraction) => { row.touched(); row.slid(fraction); }
        onStep: (delta) => { row.touched(); row.stepped(delta); }
      }
    }
  }

  // The row's last child, over everything else of it.
  Loader {
    objectName: "cut-slot"
    active: row.cut && row.placed
    sourceComponent: MouseArea {
      objectName: "cut"
      hoverEnabled: true
      width: row.side_panel_width
      height: row.height
      Accessible.role: Accessible.StaticText
      Nav.id: "cut"
    }
  }
}
