import QtQuick
import Velk
import Velk.Globals

// The retry or quit question in a page body's column, while the bridge's
// confirm_open is not 0: the bridge's ask, note, keep and act texts, its
// act_focused as the selected answer, the view's sizes. An answer goes back
// as the bridge's answer(act). The answer under the pointer (act when both
// report it) is written into the bridge's ui_answer on every change and
// once as the question appears, so that an answer hovered in an earlier
// question is not taken for this one's. In the narrow layout (`side`) the
// note is at least 24 and the highlight never the gradient.
ConfirmDialog {
  id: confirm
  objectName: "pause-confirm"
  property Item view: null
  property bool side: false
  readonly property PauseBodyGeometry frame: PauseBodyGeometry {}

  question: PauseBridge.ask
  note: PauseBridge.note
  keep_label: PauseBridge.keep
  act_label: PauseBridge.act
  act_selected: PauseBridge.act_focused
  band_width: frame.body_width
  text_inset: frame.column_left
  text_width: frame.column_width
  body_size: view ? view.body_size : 0
  row_height: view ? view.row_height : 0
  note_size: side ? Math.fround(Math.max(9.5 * UiMetrics.dp, 24)) : (view ? view.note_size : 0)
  overlay: !side && frame.mode === 1

  onAnswered: (act) => PauseBridge.answer(act)
  // A question taken down loses the pointer too; that is no report.
  onHovered_answerChanged: if (visible) PauseBridge.ui_answer = hovered_answer
  Component.onCompleted: PauseBridge.ui_answer = hovered_answer
}
