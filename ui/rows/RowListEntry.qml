import QtQuick
import Velk
import Velk.Globals

// One line of key hints: each hint shows its key caps left to right, 5 apart,
// then its label in the hint grey; hints are 18 apart and never grow. `hints`
// is a hint model ({keys: [{text, circled}], label} per row) or an array of
// such rows. The caps are 0.85 of the font size and 1.5 times that high,
// centred on the line but never above its top; every hint, cap slot and
// label is the line's height. Display only: no touch area, no callback.
// `horizontal` and `vertical` are what the line asks of its parent's layout.
Item {
  id: entry
  property var hints: []
  property real font_size: 0
  // Packs the hints at the line's start; otherwise the hints take the
  // layout's stretch alignment (the same while no hint stretches).
  property bool pack_start: false

  readonly property real cap_size: 0.85 * font_size
  readonly property real cap_height: Math.fround(font_size * 0.85 * 1.5)

  // Bumped whenever the repeater adds or drops a hint, so that the cells
  // below read the live hints again: once for all of them when the entry
  // is complete, then for each hint that comes or goes. Before that they
  // read no hint, so that neither the repeater's count nor a hint's
  // measured widths lay the line out again while it is made.
  property int hints_revision: 0
  property bool complete: false
  Component.onCompleted: {
    complete = true;
    hints_revision++;
  }
  readonly property var hint_cells: {
    hints_revision;
    const cells = [];
    if (!complete) return cells;
    for (let i = 0; i < hint_repeater.count; ++i) {
      const h = hint_repeater.itemAt(i);
      cells.push(h ? h.horizontal : info.fixed(0));
    }
    return cells;
  }
  readonly property var hint_rows: {
    hints_revision;
    const cells = [];
    if (!complete) return cells;
    for (let i = 0; i < hint_repeater.count; ++i) {
      const h = hint_repeater.itemAt(i);
      cells.push(h ? h.vertical : info.fixed(0));
    }
    return cells;
  }
  readonly property var slots: BoxLayout.solve(width, hint_cells, 18, 0, 0, pack_start ? "start" : "stretch")
  readonly property var horizontal: {
    const a = info.along(hint_cells, 18, 0);
    return {minimum: a.minimum, preferred: a.preferred, maximum: a.maximum, stretch: 0};
  }
  readonly property var vertical: info.across(hint_rows)

  implicitWidth: horizontal.preferred
  implicitHeight: vertical.preferred

  BoxInfo { id: info }

  Repeater {
    id: hint_repeater
    model: entry.hints
    onItemAdded: if (entry.complete) entry.hints_revision++
    onItemRemoved: if (entry.complete) entry.hints_revision++

    delegate: Item {
      id: hint
      objectName: "hint"
      required property var model
      required property int index
      // A row of a hint model offers the whole hint as `record`; an array gives it as modelData.
      readonly property var record: {
        const r = model.record !== undefined ? model.record : model.modelData;
        return r ? r : ({});
      }
      readonly property var keys: record.keys ? record.keys : []

      property int keys_revision: 0
      property bool complete: false
      Component.onCompleted: {
        complete = true;
        keys_revision++;
      }
      readonly property var cells: {
        keys_revision;
        const out = [];
        // Nothing read until the hint is complete, as for the entry's cells.
        if (!complete) return out;
        for (let i = 0; i < key_repeater.count; ++i) {
          const k = key_repeater.itemAt(i);
          out.push(k ? info.fixed(k.cap_width) : info.fixed(0));
        }
        out.push({minimum: hint_label.natural_width, preferred: hint_label.natural_width, maximum: Infinity,
                  stretch: 0});
        return out;
      }
      readonly property var key_slots: BoxLayout.solve(width, cells, 5, 0, 0, "stretch")
      readonly property var horizontal: {
        const a = info.along(cells, 5, 0);
        return {minimum: a.minimum, preferred: a.preferred, maximum: a.maximum, stretch: 0};
      }
      readonly property var vertical: info.across(
          [{minimum: key_repeater.count > 0 ? entry.cap_height : 0, preferred: key_repeater.count > 0 ? entry.cap_height : 0,
            maximum: Infinity, stretch: 0},
           {minimum: hint_label.natural_height, preferred: hint_label.natural_height, maximum: Infinity, stretch: 0}])

      x: info.slot(entry.slots, index).position
      width: info.slot(entry.slots, index).size
      height: entry.height

      Repeater {
        id: key_repeater
        model: hint.keys
        onItemAdded: if (hint.complete) hint.keys_revision++
        onItemRemoved: if (hint.complete) hint.keys_revision++
        delegate: Item {
          objectName: "key-slot"
          required property var modelData
          required property int index
          readonly property real cap_width: key_chip.width
          x: info.slot(hint.key_slots, index).position
          width: info.slot(hint.key_slots, index).size
          height: entry.height
          KeyHintBar {
            id: key_chip
            objectName: "key-chip"
            hint: modelData ? modelData : ({text: "", circled: false})
            size: entry.cap_size
            y: Math.fround(Math.max(entry.height - height, 0) * 0.5)
          }
        }
      }
      Label {
        id: hint_label
        objectName: "hint-label"
        text: hint.record.label !== undefined && hint.record.label !== null ? String(hint.record.label) : ""
        font_size: entry.font_size
        serif: false
        color: "#ff9a93a6"
        x: info.slot(hint.key_slots, key_repeater.count).position
        width: info.slot(hint.key_slots, key_repeater.count).size
        height: entry.height
      }
    }
  }
}
