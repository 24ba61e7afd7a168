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
// and rows_settled where it has them. Without it every length reads 0.
// `vertical` and `horizontal` are what the row asks of that column. The
// row's item (SettingRowItem) works out from those and the list position
// its place, y, width, height and opacity, its visible_fraction, cut,
// placed, near, in_sight, parts_wanted and card_made, and hands its
// measurer the panel's lengths and its height:
// - visible_fraction: the share of the row inside the visible list, 0
//   without a list; cut below 70 %, the opacity falling from 1 at 100 % to
//   0 at 70 %;
// - placed: a list may make its rows before it places them (its
//   rows_placed false): until it does, the row puts up no cover;
// - near: within a list's height of the visible list (both edges
//   included), by the row's place: the marker, the touch area, the details
//   and cards of setting rows further away are made only when the list
//   comes near them, so that a page up or down shows rows already made;
// - in_sight: whether any of the row lies inside the visible list. A list
//   may make the parts of its near rows out of sight only once it has
//   settled after it was made (its rows_settled false until then): the rows
//   in sight are made with the list, the others a moment later;
// - card_made: set the first time the parts are wanted (parts_wanted);
//   they are kept from then on.
SettingRowItem {
  id: row
  measure: measure
  list_position: SettingsBridge.list_position
  // `complete` is set once the row and everything it makes at once are
  // complete. Until then the measurements read nothing and neither the
  // detail nor the stacked parts are made: the texts, the slots and the
  // cards come one by one while the row is made, and each would lay the row
  // out again (and could make a detail only to drop it for the stacked
  // parts). `shown_record` is the record, none without a panel; the
  // measurer takes it and the completion from the row.

  signal touched()
  signal activated()
  signal chosen(int choice)
  signal slid(real fraction)
  signal stepped(int delta)

  onActivated: SettingsBridge.activate(index)
  onChosen: (choice) => SettingsBridge.choose(index, choice)
  onSlid: (fraction) => SettingsBridge.set_value(index, fraction)
  onStepped: (delta) => SettingsBridge.step(index, delta)

  property alias kind: measure.kind
  property alias label: measure.label

  readonly property bool narrow: MenuMetrics.wide
  readonly property bool keys_focused: MenuMetrics.input_mode === 0 && index >= 0 && index === SettingsBridge.focused_row
  readonly property bool has_pointer: parts_slot.item ? parts_slot.item.has_pointer : false
  readonly property bool pointer_hovered: has_pointer && MenuMetrics.input_mode === 1
  readonly property bool touch_pressed: !!parts_slot.item && parts_slot.item.target_pressed && MenuMetrics.input_mode === 2
  readonly property bool highlighted: keys_focused || pointer_hovered
  readonly property bool reset_armed_row: SettingsBridge.reset_armed && measure.reset_row

  readonly property real content_width: PanelGeometry.content_width
  readonly property real content_inset: PanelGeometry.content_left - PanelGeometry.panel_left

  // The measured texts (the choices on one line and one under the other,
  // the label's phrases one under the other, in the row's serif at its
  // label size; nothing before the row is complete), whether the row
  // stacks and its choices step, what it asks of the list and its body
  // column: the detail, or the stacked label and card, between paddings of
  // 6 (none with large targets). A setting's detail asks the height of its
  // label wrapped in the label column less the gap, worked out from the
  // text, so that the row is laid out the same before its detail is made.
  SettingRowMeasure {
    id: measure
    content_width: row.content_width
    min_target: MenuMetrics.min_target
    narrow: row.narrow
    touch: MenuMetrics.touch
  }
  property alias stacked: measure.stacked
  property alias choices_overflow: measure.choices_overflow
  property alias min_height: measure.min_height
  // The overlay of the measured boxes, the minimum raised to min_height.
  property alias vertical: measure.vertical
  // `horizontal`: across, the side panel's width; none of the boxes
  // stretches.

  // The marker, the touch area and one place-holder per choice (never
  // drawn nor hit: a new record with as many choices keeps them), made once
  // the row comes near the visible list.
  Loader {
    id: parts_slot
    objectName: "row-parts-slot"
    active: row.parts_active
    sourceComponent: Item {
      readonly property bool has_pointer: row_target.containsMouse
      readonly property bool target_pressed: row_target.pressed
      Item {
        objectName: "measure-clip"
        clip: true
        width: 0
        height: 0
        Item {
          objectName: "choices-line"
          Repeater {
            model: measure.choice_count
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
    }
  }

  // The body at the content's inset: the detail (made near the visible
  // list, the reset row's always, as its height comes from it), or the
  // stacked label over its card, in one slot.
  Loader {
    id: body_slot
    objectName: "body-slot"
    active: row.body_active
    x: row.content_inset
    y: row.stacked ? 0 : measure.detail_y
    sourceComponent: row.body_kind === 1 ? stacked_body : row.body_kind === 2 ? reset_detail : setting_detail
  }
  Component {
    id: setting_detail
    SettingRowDetail {
      objectName: "detail"
      record: row.shown_record
      highlighted: row.highlighted
      stepper: row.choices_overflow
      label_column_width: row.label_column_width
      font_size: row.label_text_size
      width: row.content_width
      height: measure.detail_height
      onChoose: (choice) => { row.touched(); row.chosen(choice); }
      onValue_changed: (fraction) => { row.touched(); row.slid(fraction); }
      onStep: (delta) => { row.touched(); row.stepped(delta); }
    }
  }
  Component {
    id: reset_detail
    ResetRowDetail {
      id: reset_part
      objectName: "detail"
      record: row.shown_record
      reset_armed: row.reset_armed_row
      font_size: row.label_text_size
      width: row.content_width
      height: measure.detail_height
      // What the reset row asks comes from its detail, at the content width.
      Binding {
        target: measure
        property: "reset_vertical"
        value: reset_part.vertical_at(row.content_width)
      }
    }
  }
  Component {
    id: stacked_body
    Item {
      objectName: "stacked-body"
      width: row.content_width
      height: row.height
      TextBlock {
        objectName: "stacked-label"
        y: measure.label_y
        text: row.label
        font_size: row.label_text_size
        color: row.highlighted ? "#fffcfcfc" : "#ffc4bccb"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        width: row.content_width
        height: measure.label_height
      }
      SettingCard {
        objectName: "stacked-card"
        y: measure.card_y
        record: row.shown_record
        stepper: measure.stacked_stepper
        highlighted: row.highlighted
        font_size: row.label_text_size * (row.narrow ? 1.07 : 0.96)
        width: row.content_width
        height: measure.card_height
        onChoose: (choice) => { row.touched(); row.chosen(choice); }
        onValue_changed: (fraction) => { row.touched(); row.slid(fraction); }
        onStep: (delta) => { row.touched(); row.stepped(delta); }
      }
    }
  }

  // The row's last child, over everything else of it.
  Loader {
    objectName: "cut-slot"
    active: row.cover_active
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
