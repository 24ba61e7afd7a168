import QtQuick
import Velk
import Velk.Globals

// A settings row on one line: for a setting, its label in the label column,
// a gap (16 narrow, else 24) and its card over the rest of the row; for the
// page's reset row one text across the row, the reset label, or while the
// reset is armed the reset question in a brighter red. Every part is as high
// as the detail, the label centred in it. The detail keeps no state: the row
// gives it the record, the label column, the text size and the highlight,
// and takes the card's edits from its three signals.
// `horizontal` is what it asks of the row's layout along the row;
// vertical_at(w) what it asks in height when laid out w wide.
Item {
  id: detail
  property var record: ({})
  property bool highlighted: false
  // The choices do not fit on one line beside the label: the card steps.
  property bool stepper: false
  // This is the reset row and the page's reset is armed.
  property bool reset_armed: false
  property real label_column_width: 0
  property real font_size: 0
  // The card is made only while this holds (the row may put it off); its
  // cell is there either way, so that nothing moves when it comes.
  property bool card_made: true

  signal choose(int choice)
  signal value_changed(real fraction)
  signal step(int delta)

  readonly property real kind: record && typeof record.kind === "number" ? record.kind : 0
  readonly property bool reset_row: Math.abs(kind - 3) < 1e-6
  readonly property real gap: UiMetrics.wide ? 16 : 24
  readonly property string label: record && record.label !== undefined && record.label !== null
      ? String(record.label) : ""

  // Set once the detail and its parts are complete; until then every part
  // takes no cell, so the parts, made one by one, do not lay the others out
  // again as each comes.
  property bool complete: false
  Component.onCompleted: complete = true

  // The five parts' cells, in part order: label, gap, reset label, reset
  // question, card; a part that is not shown takes no cell.
  readonly property var cells: !complete ? [absent, absent, absent, absent, absent] : [
    label_slot.item ? {minimum: label_slot.item.width, preferred: label_slot.item.natural_width,
                       maximum: label_slot.item.width, stretch: 0} : absent,
    gap_slot.item ? {minimum: gap, preferred: 0, maximum: gap, stretch: 1} : absent,
    reset_label_slot.item ? {minimum: reset_label_slot.item.min_width, preferred: reset_label_slot.item.natural_width,
                             maximum: Infinity, stretch: 0} : absent,
    question_slot.item ? question_slot.item.horizontal : absent,
    !reset_row ? {minimum: 0, preferred: 0, maximum: Infinity, stretch: 1} : absent
  ]
  readonly property var absent: ({minimum: 0, preferred: 0, maximum: 0, stretch: 0, present: false})
  readonly property var slots: BoxLayout.solve(width, cells, 0, 0, 0, "stretch")
  readonly property var horizontal: info.along(cells, 0, 0)

  // The height the parts ask when the detail is w wide: each text wrapped at
  // the width its cell gets there; the gap and the card ask nothing.
  function vertical_at(w) {
    const at = BoxLayout.solve(w, cells, 0, 0, 0, "stretch");
    const text = (item, width) => {
      if (!item) return absent;
      const h = TextMeasure.height(item.text, item.font, width, item.pixel_size);
      return {minimum: h, preferred: h, maximum: Infinity, stretch: 0};
    };
    const parts = info.shown([
      text(label_slot.item, label_slot.item ? label_slot.item.width : 0),
      cells[1].present === false ? absent : info.none,
      text(reset_label_slot.item, info.slot(at, 2).size),
      text(question_slot.item ? question_slot.item.text_item : null,
           question_slot.item ? question_slot.item.text_width_at(info.slot(at, 3).size) : 0),
      cells[4].present === false ? absent : info.none
    ]);
    if (parts.length === 0) return {minimum: 0, preferred: 0, maximum: Infinity, stretch: 3.4028234663852886e38};
    return info.across(parts);
  }

  implicitWidth: horizontal.preferred

  BoxInfo { id: info }

  Loader {
    id: label_slot
    objectName: "row-label-slot"
    active: !detail.reset_row
    x: info.slot(detail.slots, 0).position
    sourceComponent: TextBlock {
      objectName: "row-label"
      text: detail.label
      font_size: detail.font_size
      color: detail.highlighted ? "#fffcfcfc" : "#ffc4bccb"
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      width: Math.max(0, detail.label_column_width - detail.gap)
      height: detail.height
    }
  }
  Loader {
    id: gap_slot
    objectName: "row-gap-slot"
    active: !detail.reset_row
    x: info.slot(detail.slots, 1).position
    sourceComponent: Item {
      objectName: "row-gap"
      width: detail.gap
      height: detail.height
    }
  }
  Loader {
    id: reset_label_slot
    objectName: "reset-label-slot"
    active: detail.reset_row && !detail.reset_armed
    x: info.slot(detail.slots, 2).position
    sourceComponent: TextBlock {
      readonly property real min_width: TextMeasure.min_width(text, font, pixel_size)
      objectName: "reset-label"
      text: detail.label
      font_size: detail.font_size
      color: "#ffecc0c3"
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      width: info.slot(detail.slots, 2).size
      height: detail.height
    }
  }
  Loader {
    id: question_slot
    objectName: "reset-question-slot"
    active: detail.reset_row && detail.reset_armed
    x: info.slot(detail.slots, 3).position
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
      width: info.slot(detail.slots, 3).size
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
  Loader {
    id: card_slot
    objectName: "row-card-slot"
    active: !detail.reset_row && detail.card_made
    x: info.slot(detail.slots, 4).position
    sourceComponent: SettingCard {
      objectName: "row-card"
      record: detail.record
      stepper: detail.stepper
      highlighted: detail.highlighted
      font_size: detail.font_size * (UiMetrics.wide ? 1.07 : 0.96)
      width: info.slot(detail.slots, 4).size
      height: detail.height
      onChoose: (choice) => detail.choose(choice)
      onValue_changed: (fraction) => detail.value_changed(fraction)
      onStep: (delta) => detail.step(delta)
    }
  }
}
