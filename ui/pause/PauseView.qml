import QtQuick
import Velk
import Velk.Globals

// The pause menu over the frozen game picture. Its properties turn the pause
// geometry, the menu's size factor and the number of cards into a fit scale,
// text sizes, row heights, the band the card rows may use, and three flags
// that take the help line, then the notes, then the key hints from the
// actions column as the window gets shorter. A group of texts that is never
// drawn measures what those flags weigh. The panel parts, the page bodies and
// the actions column are placed in slots by layout mode (0 beside the
// picture, 1 over the play area, 2 narrow) and read the view's properties.
Item {
  id: pause_root
  objectName: "pause-root"

  readonly property var geometry: PauseBridge.geometry
  function field_of(g, name) {
    const v = g ? g[name] : undefined;
    return typeof v === "number" && isFinite(v) ? v : 0;
  }
  function field(name) { return field_of(geometry, name); }
  function mode_of(g) { return g && typeof g.mode === "number" ? g.mode : 0; }
  readonly property int mode: mode_of(geometry)
  readonly property real safe_bottom: field("safe_bottom")
  readonly property real geometry_top: field("content_top")
  readonly property real content_left: field("content_left")
  readonly property real content_width: field("content_width")
  readonly property real play_bottom: field("overlay_bottom")
  readonly property real quick_top: field("overlay_footer_top")
  readonly property bool confirming: PauseBridge.confirm_open !== 0
  readonly property real s: UiMetrics.dp

  // Row counts of the quick and action card lists and of the notes.
  readonly property int n_quick: PauseBridge.rows_main ? PauseBridge.rows_main.count : 0
  readonly property int n_action: PauseBridge.rows_actions ? PauseBridge.rows_actions.count : 0
  readonly property int n_notes: PauseBridge.notes ? PauseBridge.notes.count : 0

  function by_mode_at(m, a, b, c) { return m === 0 ? a : (m === 1 ? b : c); }
  function by_mode(a, b, c) { return by_mode_at(mode, a, b, c); }
  function fit_at(compact, usable) { return compact ? Math.max(Math.min(usable / 640, 1.0), 0.72) : 1.0; }
  function label_at(m) { return by_mode_at(m, Math.max(11 * s, 15), Math.max(11 * s, 14), Math.max(11 * s, 16)); }
  function note_at(m) { return by_mode_at(m, Math.max(12 * s, 18), Math.max(12 * s, 14), Math.max(12 * s, 14)); }
  function hint_at(m) { return by_mode_at(m, Math.max(11 * s, 16), Math.max(11 * s, 14), Math.max(8 * s, 19)); }

  readonly property real usable_height: safe_bottom - geometry_top
  readonly property bool compact: mode === 0 && usable_height < 640
  readonly property real fit_scale: fit_at(compact, usable_height)
  readonly property real title_size: fit_scale * by_mode(Math.max(18 * s, 42), Math.max(18 * s, 34), Math.max(20 * s, 48))
  readonly property real heading_size: fit_scale * by_mode(Math.max(16 * s, 34), Math.max(16 * s, 28), Math.max(16 * s, 44))
  readonly property real body_size: fit_scale * by_mode(Math.max(14 * s, 28), Math.max(14 * s, 22), Math.max(12 * s, 32))
  readonly property real caption_size: fit_scale * by_mode(Math.max(11 * s, 17), Math.max(11 * s, 15), Math.max(11 * s, 21))
  readonly property real label_size: fit_scale * label_at(mode)
  readonly property real note_size: fit_scale * note_at(mode)
  readonly property real hint_size: fit_scale * hint_at(mode)

  // The actions column is laid out in the last geometry the bridge gave
  // beside the picture (the memo is a plain object the binding writes as it
  // reads), the same as the live one while that layout holds. Out of sight
  // in the other layouts, the column then changes nothing, and coming back
  // to the picture's side lays out only what that geometry changed.
  readonly property var beside_memo: ({})
  readonly property var beside_geometry: {
    const g = geometry;
    if (mode_of(g) === 0) beside_memo.geometry = g;
    return beside_memo.geometry;
  }
  readonly property real beside_usable_height: field_of(beside_geometry, "safe_bottom")
      - field_of(beside_geometry, "content_top")
  readonly property bool beside_compact: beside_usable_height < 640
  readonly property real beside_fit_scale: fit_at(beside_compact, beside_usable_height)
  readonly property real header_height: fit_scale * by_mode(88, 54, 140)
  readonly property real row_height: fit_scale * by_mode(72, 42, 120)
  readonly property real row_min_height: compact ? 1.35 * body_size : (mode === 1 ? row_height : 48 * fit_scale)
  readonly property real panel_span: field("panel_right") - field("panel_left")
  readonly property real content_inset: content_left - field("panel_left")
  readonly property real side_inset: field("right_content_left") - field("right_panel_left")
  readonly property real content_top: geometry_top + (compact ? 2.4 * title_size + 20 : (mode === 0 ? 160 : 116))
  readonly property real content_bottom: mode === 0 ? actions.y - 12 : quick_top
  readonly property real gap: compact ? 30 : 60
  readonly property real target_row: Math.max(row_height, UiMetrics.min_target)

  // What the measuring group measures.
  readonly property real notes_measured: notes_slot_a.measured
  readonly property real cards_measured: notes_slot_b.measured
  readonly property real confirm_measured: confirm_box.measured
  readonly property real help_measured: help_text_line.height

  readonly property real list_height: header_height + n_quick * row_height + gap
  readonly property real stack_height: header_height + gap
      + (confirming ? confirm_measured
                    : Math.max(n_action * row_min_height, cards_measured) + n_quick * row_min_height)
  readonly property real overlay_stack_height: header_height + 52
      + (overlay_confirm_crowded ? 0 : n_quick * target_row)
      + (confirming ? confirm_measured : n_action * target_row)
  readonly property real notes_block_height: 3.4 * label_size + notes_measured + 24
  readonly property real confirm_spacer_height: 0.9 * note_size + 2 * target_row
  readonly property real fitted_row_height: mode === 0 && !confirming
      ? Math.max(row_min_height,
                 Math.min((content_bottom - content_top - header_height - gap
                           - Math.max(cards_measured - n_action * row_min_height, 0)) / Math.max(n_quick + n_action, 1),
                          row_height))
      : row_height

  readonly property bool hide_hints: mode === 0
      ? notes_block_height + stack_height + content_top + 36 > safe_bottom
      : mode === 1 && notes_block_height + overlay_stack_height + content_top > play_bottom
  readonly property bool hide_notes: mode === 0
      ? notes_measured + stack_height + content_top + 170 > safe_bottom
      : mode === 1 && notes_measured + overlay_stack_height + content_top + 28 > play_bottom
  readonly property bool hide_help: mode === 0
      && 1.6 * hint_size + help_measured + notes_block_height + stack_height + content_top + 36 > safe_bottom
  readonly property bool overlay_confirm_crowded: confirming && mode === 1
      && notes_block_height + confirm_measured + list_height > play_bottom - content_top
  readonly property bool confirm_crowded: mode === 1 ? overlay_confirm_crowded
      : mode === 0 && confirming && confirm_measured + list_height > content_bottom - content_top

  // For the slots: the title column's place and the device line's height.
  readonly property real heading_top: title_fade.y
  readonly property real heading_height: title_text.height - 2 + subtitle_block.height
  readonly property real device_line_height: device_line_text.height

  width: Window.width
  height: Window.height
  // The measuring group's combined constraints.
  implicitWidth: Math.max(0, content_width, notes_slot_b.width)
  implicitHeight: Math.max(0, confirm_measured, notes_measured, cards_measured, help_measured, device_line_height)

  Item {
    objectName: "backdrop-clip"
    visible: pause_root.mode !== 1
    clip: true
    width: pause_root.width
    height: pause_root.height
    Rectangle {
      objectName: "backdrop"
      width: pause_root.width
      height: pause_root.height
      color: "#80060103"
    }
  }

  KeptSlot {
    objectName: "panel-rect-b-slot"
    sized: false
    active: pause_root.mode === 1
    sourceComponent: PausePanelRectB { view: pause_root }
  }
  KeptSlot {
    objectName: "panel-rect-a-slot"
    sized: false
    active: pause_root.mode === 1
    sourceComponent: PausePanelRectA { view: pause_root }
  }
  KeptSlot {
    objectName: "panel-rects-3a-slot"
    sized: false
    active: pause_root.mode !== 1
    sourceComponent: PausePanelRects3A { view: pause_root }
  }
  Loader {
    objectName: "panel-rects-3b-slot"
    active: pause_root.mode === 2
    sourceComponent: PausePanelRects3B { view: pause_root }
  }

  Item {
    id: title_fade
    objectName: "title-fade"
    x: pause_root.content_left
    y: pause_root.geometry_top + (pause_root.compact ? 20 : (pause_root.mode === 0 ? 44 : 32))
    width: pause_root.content_width
    height: pause_root.height
    opacity: pause_root.confirming ? 0.3 : 1.0
    Item {
      objectName: "title-block"
      width: pause_root.content_width
      height: pause_root.height
      // The title column: the title, then the stage line 2 up into it.
      TextBlock {
        id: title_text
        objectName: "title-text"
        width: pause_root.content_width
        height: natural_height
        text: PauseBridge.title
        font_size: pause_root.title_size
        color: "#fffcfcfc"
        horizontalAlignment: Text.AlignLeft
      }
      Item {
        id: subtitle_block
        objectName: "subtitle-block"
        y: title_text.height - 2
        width: pause_root.content_width
        height: subtitle_text.natural_height
        TextBlock {
          id: subtitle_text
          objectName: "subtitle-text"
          x: 2
          width: natural_width
          height: subtitle_block.height
          text: PauseBridge.stage_line
          font_size: pause_root.caption_size
          color: "#ffcac2d1"
          horizontalAlignment: Text.AlignLeft
        }
      }
    }
  }

  // The measuring group: laid out and measured, never drawn, no input.
  Item {
    objectName: "info-clip"
    width: 0
    height: 0
    clip: true
    enabled: false

    Item {
      id: confirm_box
      objectName: "confirm-box"
      x: (pause_root.width - pause_root.content_width) / 2
      width: pause_root.content_width
      height: pause_root.height
      readonly property real spacing: 0.3 * pause_root.body_size
      readonly property real measured: confirm_question_text.height + confirm_note_text.height
          + pause_root.confirm_spacer_height + 2 * spacing
      SizedText {
        id: confirm_question_text
        objectName: "confirm-question-text"
        width: pause_root.content_width
        height: TextMeasure.height(text, font, width, pixel_size)
        text: PauseBridge.ask
        textFormat: Text.PlainText
        font.family: MenuFonts.serif
        font.weight: MenuFonts.serif_weight
        pixel_size: Math.max(1, 1.14 * pause_root.body_size)
        wrapMode: Text.WordWrap
        color: ColorScheme.foreground
        Accessible.role: Accessible.StaticText
        Accessible.name: text
      }
      SizedText {
        id: confirm_note_text
        objectName: "confirm-note-text"
        y: confirm_question_text.height + confirm_box.spacing
        width: pause_root.content_width
        height: TextMeasure.height(text, font, width, pixel_size)
        text: PauseBridge.note
        textFormat: Text.PlainText
        font.family: MenuFonts.sans
        pixel_size: Math.max(1, pause_root.note_size)
        wrapMode: Text.WordWrap
        color: ColorScheme.foreground
        Accessible.role: Accessible.StaticText
        Accessible.name: text
      }
      Item {
        objectName: "confirm-spacer"
        y: confirm_note_text.y + confirm_note_text.height + confirm_box.spacing
        width: pause_root.content_width
        height: pause_root.confirm_spacer_height
      }
    }

    Item {
      id: notes_slot_a
      objectName: "notes-slot-a"
      x: (pause_root.width - pause_root.content_width) / 2
      width: pause_root.content_width
      height: pause_root.height
      property int revision: 0
      // The entries one under the other, 8 apart.
      readonly property real measured: {
        revision;
        let sum = 0;
        for (let i = 0; i < notes_a.count; ++i) {
          const entry = notes_a.itemAt(i);
          if (entry) sum += entry.implicitHeight;
        }
        return notes_a.count > 0 ? sum + 8 * (notes_a.count - 1) : 0;
      }
      Repeater {
        id: notes_a
        // No notes, no model: an empty list's delegate model is made and torn down for nothing.
        model: pause_root.n_notes > 0 ? PauseBridge.notes : 0
        onItemAdded: notes_slot_a.revision++
        onItemRemoved: notes_slot_a.revision++
        PausePanelTextA {
          required property var model
          required property int index
          view: pause_root
          position: index
          text: model.text !== undefined ? model.text : ""
          width: notes_slot_a.width
          y: {
            notes_slot_a.revision;
            let at = 0;
            for (let i = 0; i < index; ++i) {
              const entry = notes_a.itemAt(i);
              if (entry) at += entry.implicitHeight + 8;
            }
            return at;
          }
          height: implicitHeight
        }
      }
    }

    Item {
      id: notes_slot_b
      objectName: "notes-slot-b"
      width: pause_root.content_width - pause_root.body_size
      x: (pause_root.width - width) / 2
      height: pause_root.height
      property int revision: 0
      readonly property real measured: {
        revision;
        let sum = 0;
        for (let i = 0; i < notes_b.count; ++i) {
          const entry = notes_b.itemAt(i);
          if (entry) sum += entry.implicitHeight;
        }
        return sum;
      }
      Repeater {
        id: notes_b
        model: PauseBridge.rows_actions
        onItemAdded: notes_slot_b.revision++
        onItemRemoved: notes_slot_b.revision++
        PausePanelTextB {
          required property var model
          required property int index
          view: pause_root
          record: model.record
          position: index
          width: notes_slot_b.width
          y: {
            notes_slot_b.revision;
            let at = 0;
            for (let i = 0; i < index; ++i) {
              const entry = notes_b.itemAt(i);
              if (entry) at += entry.implicitHeight;
            }
            return at;
          }
          height: implicitHeight
        }
      }
    }

    SizedText {
      id: help_text_line
      objectName: "help-text-line"
      x: (pause_root.width - pause_root.content_width) / 2
      y: (pause_root.height - height) / 2
      width: pause_root.content_width
      height: TextMeasure.height(text, font, width, pixel_size)
      text: PauseBridge.help
      textFormat: Text.PlainText
      font.family: MenuFonts.sans
      pixel_size: Math.max(1, pause_root.note_size)
      wrapMode: Text.WordWrap
      color: ColorScheme.foreground
      Accessible.role: Accessible.StaticText
      Accessible.name: text
    }
    SizedText {
      id: device_line_text
      objectName: "device-line-text"
      x: (pause_root.width - pause_root.content_width) / 2
      y: (pause_root.height - height) / 2
      width: pause_root.content_width
      height: TextMeasure.height(text, font, width, pixel_size)
      text: PauseBridge.device_line
      textFormat: Text.PlainText
      font.family: MenuFonts.sans
      pixel_size: Math.max(1, pause_root.hint_size)
      wrapMode: Text.WordWrap
      color: ColorScheme.foreground
      Accessible.role: Accessible.StaticText
      Accessible.name: text
    }
  }

  Loader {
    objectName: "body-slot"
    active: pause_root.mode !== 2
    sourceComponent: PauseBody { view: pause_root }
  }

  Item {
    objectName: "actions-clip"
    visible: pause_root.mode === 0
    clip: true
    width: pause_root.width
    height: pause_root.height
    PauseActions {
      id: actions
      objectName: "actions"
      readonly property bool keep_help: !pause_root.hide_help
      readonly property bool keep_extras: pause_root.mode === 0 && keep_help
      readonly property bool keep_hints: pause_root.mode === 0 && !pause_root.hide_hints
      readonly property bool keep_notes: pause_root.mode === 0 && !pause_root.hide_notes
      device_label: keep_extras ? PauseBridge.device : ""
      help_text: keep_help ? PauseBridge.help : ""
      version_line: keep_extras ? PauseBridge.version : ""
      hints_first: keep_hints ? PauseBridge.hints_first : []
      hints_rest: keep_hints ? PauseBridge.hints_rest : []
      notes: keep_notes && pause_root.n_notes > 0 ? PauseBridge.notes : []
      // Out of sight (over the play area, narrow) the column keeps the
      // bridge's hints, so that coming back to the picture's side makes no
      // hint anew.
      shown_hints_first: pause_root.mode === 0 ? hints_first : PauseBridge.hints_first
      shown_hints_rest: pause_root.mode === 0 ? hints_rest : PauseBridge.hints_rest
      show_notes: true
      compact: pause_root.beside_compact
      label_size: pause_root.beside_fit_scale * pause_root.label_at(0)
      note_size: pause_root.beside_fit_scale * pause_root.note_at(0)
      hint_size: pause_root.beside_fit_scale * pause_root.hint_at(0)
      x: pause_root.field_of(pause_root.beside_geometry, "content_left")
      width: pause_root.field_of(pause_root.beside_geometry, "content_width")
      height: implicitHeight
      y: pause_root.field_of(pause_root.beside_geometry, "safe_bottom") - (compact ? 12 : 24) - height
    }
  }

  Loader {
    objectName: "note-slot"
    active: pause_root.mode === 2
    sourceComponent: PauseNote { view: pause_root }
  }
  Loader {
    objectName: "body-alt-slot"
    active: pause_root.mode === 2
    sourceComponent: PauseBodyAlt { view: pause_root }
  }
  Loader {
    objectName: "quick-list-slot"
    active: pause_root.mode === 2
    sourceComponent: QuickList { view: pause_root }
  }
}
