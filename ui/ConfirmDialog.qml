import QtQuick
import Velk
import Velk.Globals

// The question asked before a retry or a quit: the question and its note,
// then two full-width answer rows, keep (go on) and act (carry it out). It
// draws nothing of its own; the rows light up through their focus markers,
// and the act caption is dimmed unless it is lit. Keys are the host's: in
// keyboard mode act_selected says which answer is the selected one.
// The page gives the width (band_width) and the height; implicitHeight is the
// least height the dialog needs at band_width (height_for_width at another).
Item {
  id: dialog
  property string question: ""
  property string note: ""
  property string keep_label: ""
  property string act_label: ""
  property bool act_selected: false
  property real body_size: 0
  property real note_size: 0
  property real row_height: 0
  property real band_width: 0
  property real text_inset: 0
  property real text_width: 0
  property bool overlay: false

  // 1 while the pointer is over act, 0 over keep, else -1.
  readonly property int hovered_answer: act_target.containsMouse ? 1 : (keep_target.containsMouse ? 0 : -1)
  signal answered(bool act)

  readonly property real right_inset: band_width - text_inset - text_width
  readonly property real answer_min_height: {
    const m = Math.max(row_height, UiMetrics.min_target);
    return isNaN(m) ? row_height : m;
  }
  readonly property bool act_lit: (UiMetrics.input_mode === 0 && act_selected)
      || (UiMetrics.input_mode === 1 && act_target.containsMouse)

  // The text column's height when its texts wrap at `inner` (their width).
  function text_column_height(question_height, note_height) {
    return question_height + body_size * 0.3 + note_height + note_size * 0.9;
  }
  // The least height at width w: the text column with its texts wrapped at
  // w − text_inset − right_inset, and two answer rows at their minimum.
  function height_for_width(w) {
    const inner = w - text_inset - right_inset;
    return text_column_height(TextMeasure.height(question, question_text.font, inner, question_text.pixel_size),
                              TextMeasure.height(note, note_text.font, inner, note_text.pixel_size)) + 2 * answer_min_height;
  }

  width: band_width
  implicitHeight: text_column.height + 2 * answer_min_height

  Item {
    id: answer_column
    objectName: "answer-column"
    width: dialog.width
    height: dialog.height
    // The answer rows share what the text column leaves, never below their minimum.
    readonly property real row_h: Math.max(dialog.answer_min_height, (height - text_column.height) / 2)

    Item {
      id: text_column
      objectName: "text-column"
      width: parent.width
      height: dialog.text_column_height(question_text.natural_height, note_text.natural_height)
      TextBlock {
        id: question_text
        objectName: "question-text"
        x: dialog.text_inset
        width: dialog.band_width - dialog.text_inset - dialog.right_inset
        height: natural_height
        text: dialog.question
        font_size: dialog.body_size * 1.14
        color: "#fff6c1c1"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
      }
      Label {
        id: note_text
        objectName: "note-text"
        x: dialog.text_inset
        y: question_text.height + dialog.body_size * 0.3
        width: question_text.width
        height: natural_height
        text: dialog.note
        font_size: dialog.note_size
        serif: false
        color: "#ffb6aebf"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
      }
    }

    Item {
      objectName: "keep-row"
      y: text_column.height
      width: parent.width
      height: answer_column.row_h
      FocusMarker {
        objectName: "keep-marker"
        width: dialog.band_width
        height: parent.height
        focused: UiMetrics.input_mode === 0 && !dialog.act_selected
        pressed: keep_target.pressed && UiMetrics.input_mode === 2
        hovered: (keep_target.containsMouse && UiMetrics.input_mode === 1)
            || (UiMetrics.touch && UiMetrics.input_mode !== 0)
        gradient: dialog.overlay
      }
      NavTarget {
        id: keep_target
        objectName: "keep-target"
        name: "answer|keep"
        Accessible.name: dialog.keep_label
        width: dialog.band_width
        height: parent.height
        onClicked: dialog.answered(false)
      }
      TextBlock {
        objectName: "keep-caption"
        x: dialog.text_inset
        width: dialog.text_width
        height: natural_height
        y: (parent.height - height) * 0.5
        text: dialog.keep_label
        font_size: dialog.body_size * 1.07
        color: "#fffcfcfc"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
      }
    }

    Item {
      objectName: "act-row"
      y: text_column.height + answer_column.row_h
      width: parent.width
      height: answer_column.row_h
      FocusMarker {
        objectName: "act-marker"
        width: dialog.band_width
        height: parent.height
        focused: UiMetrics.input_mode === 0 && dialog.act_selected
        pressed: act_target.pressed && UiMetrics.input_mode === 2
        hovered: act_target.containsMouse && UiMetrics.input_mode === 1
        gradient: dialog.overlay
      }
      NavTarget {
        id: act_target
        objectName: "act-target"
        name: "answer|act"
        Accessible.name: dialog.act_label
        width: dialog.band_width
        height: parent.height
        onClicked: dialog.answered(true)
      }
      TextBlock {
        objectName: "act-caption"
        x: dialog.text_inset
        width: dialog.text_width
        height: natural_height
        y: (parent.height - height) * 0.5
        text: dialog.act_label
        font_size: dialog.body_size * 1.07
        color: dialog.act_lit ? "#fffcfcfc" : "#ffecc0c3"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
      }
    }
  }
}
