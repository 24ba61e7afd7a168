import QtQuick
import Velk
import Velk.Globals

// The wide layout's row of tabs between the previous-tab and next-tab key
// chips. The titles shrink together by `fit`; when even that is too small to
// read (`crowded`) the tabs share `tabs_width` evenly at the smallest
// readable size and wrap. A chip exists only while its key text is set.
Item {
  id: page
  property var tabs: []
  property int current_tab: 0
  property bool tabs_focused: false
  property string prev_key: ""
  property string next_key: ""
  property real font_size: 0
  property real fit: 0
  property bool crowded: false
  property real tabs_width: 0
  signal tab_chosen(int index)

  readonly property int count: tabs ? tabs.length : 0
  readonly property real chip_size: Math.fround(0.7 * font_size)
  readonly property real chip_height: Math.fround(0.7 * 1.5 * font_size)
  readonly property real spacing: crowded ? 12 : Math.fround(32 * fit)
  readonly property real tab_font_size: crowded ? Math.max(Math.fround(13 * UiMetrics.dp), 0) : Math.fround(font_size * fit)
  readonly property real even_share: count > 0 ? Math.fround((tabs_width - 12 * (count - 1)) / count) : 0
  readonly property real tab_min_height: UiMetrics.touch ? 120 : 48

  property int revision: 0
  // Once for all the items when the page is complete, then for each that
  // comes or goes.
  property bool complete: false
  Component.onCompleted: {
    complete = true;
    revision++;
  }
  readonly property var row_layout: {
    revision;
    // Nothing read before the page is complete: the tabs' measured widths
    // would lay the row out again for each tab as it is made.
    if (!complete) return [];
    const cells = [];
    const chip = (slot, present) => {
      const w = present && slot.item ? slot.item.width : 0;
      return {minimum: w, preferred: w, maximum: w, stretch: 0, present: present};
    };
    cells.push(chip(prev_slot, prev_key !== ""));
    for (let i = 0; i < count; ++i) {
      const t = tab_repeater.itemAt(i);
      const preferred = crowded ? even_share : (t ? t.preferred_width : 0);
      cells.push({minimum: t ? t.minimum_width : 0, preferred: preferred,
                  maximum: crowded ? even_share : 100000, stretch: 0});
    }
    cells.push(chip(next_slot, next_key !== ""));
    return BoxLayout.solve(width, cells, spacing, 0, 0, "start");
  }
  function slot_at(i) { return row_layout && i >= 0 && i < row_layout.length ? row_layout[i] : {position: 0, size: 0}; }

  // The row's own constraints: widths summed with the spacing, heights the
  // tallest cell's (a tab counting at least a touch target).
  readonly property real minimum_height: {
    revision;
    if (!complete) return 0;
    let m = prev_key !== "" || next_key !== "" ? chip_height : 0;
    for (let i = 0; i < count; ++i) {
      const t = tab_repeater.itemAt(i);
      if (t) m = Math.max(m, tab_min_height, t.text_height);
    }
    return m;
  }
  implicitHeight: minimum_height

  Loader {
    id: prev_slot
    objectName: "prev-key-slot"
    active: page.prev_key !== ""
    // The slot takes its chip's size; the chip is centred in the row, or at
    // its top when the row is lower than the chip.
    x: page.slot_at(0).position
    y: Math.max(0, page.height - page.chip_height) / 2
    sourceComponent: KeyHintBar {
      objectName: "prev-key-chip"
      hint: ({text: page.prev_key, circled: false})
      size: page.chip_size
    }
  }
  Repeater {
    id: tab_repeater
    model: page.tabs
    onItemAdded: if (page.complete) page.revision++
    onItemRemoved: if (page.complete) page.revision++
    TabItem {
      required property int index
      required property string modelData
      title: modelData
      selected: index === page.current_tab
      focused: page.tabs_focused && index === page.current_tab
      font_size: page.tab_font_size
      wrap: page.crowded
      x: page.slot_at(index + 1).position
      y: 0
      width: page.slot_at(index + 1).size
      height: Math.max(page.height, page.tab_min_height)
      onClicked: page.tab_chosen(index)
    }
  }
  Loader {
    id: next_slot
    objectName: "next-key-slot"
    active: page.next_key !== ""
    x: page.slot_at(page.count + 1).position
    y: Math.max(0, page.height - page.chip_height) / 2
    sourceComponent: KeyHintBar {
      objectName: "next-key-chip"
      hint: ({text: page.next_key, circled: false})
      size: page.chip_size
    }
  }
}
