import QtQuick
import Velk
import Velk.Globals

// The page's reset row on one line: one text across the row, the reset
// label, or while the reset is armed the reset question in a brighter red,
// as high as the detail. The detail keeps no state: the row gives it the
// record, the text size and whether the reset is armed.
// `horizontal` is what it asks of the row's layout along the row;
// vertical_at(w) what it asks in height when laid out w wide.
Item {
  id: detail
  property var record: ({})
  property bool reset_armed: false
  property real font_size: 0

  readonly property string label: record && record.label !== undefined && record.label !== null
      ? String(record.label) : ""

  // Set once the detail and its parts are complete; until then every part
  // takes no cell, so the parts, made one by one, do not lay the others out
  // again as each comes.
  property bool complete: false
  Component.onCompleted: complete = true

  // The two parts' cells, in part order: reset label, reset question; a
  // part that is not shown takes no cell.
  readonly property var cells: !complete ? [absent, absent] : [
    reset_label_slot.item ? {minimum: reset_label_slot.item.min_width, preferred: reset_label_slot.item.natural_width,
                             maximum: Infinity, stretch: 0} : absent,
    question_slot.item ? question_slot.item.horizontal : absent
  ]
  readonly property var absent: ({minimum: 0, preferred: 0, maximum: 0, stretch: 0, present: false})
  readonly property var slots: BoxLayout.solve(width, cells, 0, 0, 0, "stretch")
  readonly property var horizontal: info.along(cells, 0, 0)

  // The height the parts ask when the detail is w wide: each text wrapped at
  // the width its cell gets there.
  function vertical_at(w) {
    const at = BoxLayout.solve(w, cells, 0, 0, 0, "stretch");
    const text = (item, width) => {
      if (!item) return absent;
      const h = TextMeasure.height(item.text, item.font, width, item.pixel_size);
      return {minimum: h, preferred: h, maximum: Infinity, stretch: 0};
    };
    const parts = info.shown([
      text(reset_label_slot.item, info.slot(at, 0).size),
      text(question_slot.item ? question_slot.item.text_item : null,
           question_slot.item ? question_slot.item.text_width_at(info.slot(at, 1).size) : 0)
    ]);
    if (parts.length === 0) return {minimum: 0, preferred: 0, maximum: Infinity, stretch: 3.4028234663852886e38};
    return info.across(parts);
  }

  implicitWidth: horizontal.preferred

  BoxInfo { id: info }

  Loader {
    id: reset_label_slot
    objectName: "reset-label-slot"
    active: !detail.reset_armed
    x: info.slot(detail.slots, 0).position
    sourceComponent: TextBlock {
      readonly property real min_width: TextMeasure.min_width(text, font, pixel_size)
      objectName: "reset-label"
      text: detail.label
      font_size: detail.font_size
      color: "#ffecc0c3"
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      width: info.slot(detail.slots, 0).size
      height: detail.height
    }
  }
  Loader {
    id: question_slot
    objectName: "reset-question-slot"
    active: detail.reset_armed
    x: info.slot(detail.slots, 1).position
    // The question in a row of one cell that gives it the whole width.
    sourceComponent: Item {
      id: question_box
      objectName: "reset-question-box"
      readonly property Item text_item: question_text
      readonly property var cell: ({minimum: question_text.min_width, preferred: question_text.natural_width,
                                    maximum: Infinity, stretch: 1})
      readonly property var horizontal: ({minimum: question_text.min_width,
                                          preferred: Math.max(question_text.min_width, question_text.natural_width),
                                          maximum: Infinity, stretch: 1})
      readonly property var text_slots: BoxLayout.solve(width, [cell], 0, 0, 0, "stretch")
      function text_width_at(w) { return info.slot(BoxLayout.solve(w, [cell], 0, 0, 0, "stretch"), 0).size; }
      width: info.slot(detail.slots, 1).size
      height: detail.height
      TextBlock {
        id: question_text
        readonly property real min_width: TextMeasure.min_width(text, font, pixel_size)
        objectName: "reset-question"
        text: SettingsBridge.reset_question
        font_size: detail.font_size
        color: "#fff6c1c1"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        x: info.slot(question_box.text_slots, 0).position
        width: info.slot(question_box.text_slots, 0).size
        height: question_box.height
      }
    }
  }
}
