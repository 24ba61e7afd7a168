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
// {position, size} per row: the row's own y and height). Without it every
// length reads 0. `vertical` and `horizontal` are what the row asks of that
// column.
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
  readonly property var choices: texts(shown_record.choices)
  readonly property var label_phrases: texts(shown_record.label_phrases)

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

  // What the hidden boxes measure: the choices on one line, the label's
  // phrases one under another, the choices one under another.
  readonly property var choices_line: info.along(word_cells, choice_spacing, 0)
  readonly property var choices_line_height: info.across(word_rows)
  readonly property var label_lines: info.across(phrase_widths)
  readonly property var label_lines_height: info.along(phrase_heights, 0, 0)
  readonly property var choices_column: info.across(choice_widths)
  readonly property var choices_column_height: info.along(choice_heights, 0, 0)

  readonly property bool choices_overflow: Math.abs(kind) < 1e-6 && choices_line.preferred > value_width
  readonly property bool stacked: (Math.abs(kind - 1) < 1e-6 && slider_width > value_width)
      || (choices_overflow && control_width + choices_column.preferred > value_width)
      || label_lines.preferred > label_column_width - (narrow ? 16 : 24)

  // The body column: the detail, or the stacked label and card, between
  // paddings of 6 (none with large targets).
  readonly property real body_padding: UiMetrics.touch ? 0 : 6
  readonly property real card_min_height: UiMetrics.touch ? UiMetrics.min_target : 48
  readonly property var body_cells: [
    detail_slot.item ? detail_cell(detail_slot.item.vertical_at(content_width)) : absent,
    stacked_label_slot.item ? info.fixed(stacked_label_slot.item.natural_height) : absent,
    stacked_card_slot.item ? {minimum: card_min_height, preferred: 0, maximum: Infinity, stretch: 1} : absent
  ]
  // The detail is the column's only cell and takes its whole height.
  function detail_cell(v) { return {minimum: v.minimum, preferred: v.preferred, maximum: v.maximum, stretch: 1}; }
  readonly property var absent: ({minimum: 0, preferred: 0, maximum: 0, stretch: 0, present: false})
  readonly property var body: BoxLayout.solve(height, body_cells, 0, body_padding, body_padding, "stretch")
  readonly property real min_height: Math.max(list_min_height, info.along(body_cells, 0, 2 * body_padding).preferred)

  // The overlay of the three hidden boxes; the minimum raised to min_height.
  readonly property var vertical: {
    const m = info.across([choices_line_height, label_lines_height, choices_column_height]);
    const minimum = Math.max(m.minimum, min_height);
    const maximum = Math.max(m.maximum, minimum);
    return {minimum: minimum, preferred: info.clamp(m.preferred, minimum, maximum), maximum: maximum,
            stretch: Math.min(m.stretch, 1)};
  }
  readonly property var horizontal: ({
    minimum: side_panel_width, maximum: side_panel_width,
    preferred: side_panel_width,
    stretch: Math.min(info.across([choices_line, label_lines, choices_column]).stretch, 1)
  })

  // The share of the row inside the visible list, 0 without a list.
  readonly property real visible_fraction: {
    if (!panel) return 0;
    const top = Math.fround(y + SettingsBridge.list_position);
    const bottom = Math.fround(y + height + SettingsBridge.list_position);
    return Math.fround(Math.max(Math.min(bottom, visible_list_height) - Math.max(top, 0), 0) / Math.max(height, 1));
  }
  readonly property bool cut: visible_fraction < Math.fround(0.7)

  y: place.position
  width: side_panel_width
  height: place.size
  opacity: Math.min(Math.max((visible_fraction - 0.7) / 0.3, 0), 1)

  BoxInfo { id: info }

  // Laid out like the rest, never drawn nor hit. The repeaters count the
  // entries, so a new record with as many keeps its texts and only renews
  // what they show.
  Item {
    objectName: "measure-clip"
    clip: true
    width: 0
    height: 0
    Item {
      id: words
      objectName: "choices-line"
      width: row.side_panel_width
      height: row.height
      property int revision: 0
      readonly property var slots: BoxLayout.solve(width, row.word_cells, row.choice_spacing, 0, 0, "stretch")
      Repeater {
        id: word_repeater
        model: row.choices.length
        onItemAdded: words.revision++
        onItemRemoved: words.revision++
        delegate: Item {
          objectName: "choice-word"
          required property int index
          readonly property real text_width: word.natural_width
          readonly property real text_height: word.natural_height
          x: info.slot(words.slots, index).position
          width: info.slot(words.slots, index).size
          height: row.height
          Label {
            id: word
            text: row.choices[index] !== undefined ? row.choices[index] : ""
            font_size: row.label_text_size
            x: (parent.width - width) / 2
            y: (row.height - height) / 2
            width: natural_width
            height: natural_height
          }
        }
      }
    }
    Item {
      id: phrases
      objectName: "label-lines"
      width: row.side_panel_width
      height: row.height
      property int revision: 0
      readonly property var slots: BoxLayout.solve(height, row.phrase_heights, 0, 0, 0, "stretch")
      Repeater {
        id: phrase_repeater
        model: row.label_phrases.length
        onItemAdded: phrases.revision++
        onItemRemoved: phrases.revision++
        delegate: Label {
          objectName: "label-line"
          required property int index
          text: row.label_phrases[index] !== undefined ? row.label_phrases[index] : ""
          font_size: row.label_text_size
          y: info.slot(phrases.slots, index).position
          width: row.side_panel_width
          height: info.slot(phrases.slots, index).size
        }
      }
    }
    Item {
      id: choice_lines
      objectName: "choice-lines"
      width: row.side_panel_width
      height: row.height
      property int revision: 0
      readonly property var slots: BoxLayout.solve(height, row.choice_heights, 0, 0, 0, "stretch")
      Repeater {
        id: choice_repeater
        model: row.choices.length
        onItemAdded: choice_lines.revision++
        onItemRemoved: choice_lines.revision++
        delegate: Label {
          objectName: "choice-line"
          required property int index
          text: row.choices[index] !== undefined ? row.choices[index] : ""
          font_size: row.label_text_size
          y: info.slot(choice_lines.slots, index).position
          width: row.side_panel_width
          height: info.slot(choice_lines.slots, index).size
        }
      }
    }
  }

  // Each hidden text's cell: [width, height] of the i-th item of a repeater.
  function measured(repeater, revision, f) {
    const out = [];
    if (!complete) return out;
    for (let i = 0; i < repeater.count; ++i) {
      const it = repeater.itemAt(i);
      out.push(it ? f(it) : info.fixed(0));
    }
    return out;
  }
  readonly property var word_cells: measured(word_repeater, words.revision, (it) => ({
    minimum: narrow ? 150 : 0, preferred: it.text_width + (narrow ? 32 : 0), maximum: Infinity, stretch: 0}))
  readonly property var word_rows: measured(word_repeater, words.revision, (it) => info.fixed(it.text_height))
  readonly property var phrase_widths: measured(phrase_repeater, phrases.revision, (it) => info.fixed(it.natural_width))
  readonly property var phrase_heights: measured(phrase_repeater, phrases.revision,
                                                 (it) => ({minimum: it.natural_height, preferred: it.natural_height,
                                                           maximum: Infinity, stretch: 0}))
  readonly property var choice_widths: measured(choice_repeater, choice_lines.revision, (it) => info.fixed(it.natural_width))
  readonly property var choice_heights: measured(choice_repeater, choice_lines.revision,
                                                 (it) => ({minimum: it.natural_height, preferred: it.natural_height,
                                                           maximum: Infinity, stretch: 0}))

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
      active: row.complete && !row.stacked
      y: info.slot(row.body, 0).position
      sourceComponent: SettingRowDetail {
        objectName: "detail"
        record: row.shown_record
        highlighted: row.highlighted
        stepper: row.choices_overflow
        reset_armed: row.reset_armed_row
        label_column_width: row.label_column_width
        font_size: row.label_text_size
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
      active: row.complete && row.stacked
      y: info.slot(row.body, 2).position
      sourceComponent: SettingCard {
        objectName: "stacked-card"
        record: row.shown_record
        stepper: row.choices_line.preferred > row.content_width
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
    active: row.cut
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
