import QtQuick
import Velk
import Velk.Globals

// The narrow layout's tabs: one under the other from the top, each as wide
// as the page, titles wrapping, each at least a touch target high. Tabs
// past the page's bottom edge lie outside it; the page neither scrolls nor
// clips.
Item {
  id: page
  property var tabs: []
  property int current_tab: 0
  property bool tabs_focused: false
  property real font_size: 0
  signal tab_chosen(int index)

  readonly property int count: tabs ? tabs.length : 0
  readonly property real tab_min_height: UiMetrics.touch ? 120 : 48

  property int revision: 0
  // Once for all the items when the page is complete, then for each that
  // comes or goes.
  property bool complete: false
  Component.onCompleted: {
    complete = true;
    revision++;
  }
  readonly property var column_layout: {
    revision;
    const cells = [];
    for (let i = 0; i < count; ++i) {
      const t = tab_repeater.itemAt(i);
      cells.push({minimum: tab_min_height, preferred: t ? t.preferred_height : 0, stretch: 0});
    }
    return BoxLayout.solve(height, cells, 0, 0, 0, "start");
  }
  function slot_at(i) { return column_layout && i >= 0 && i < column_layout.length ? column_layout[i] : {position: 0, size: 0}; }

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
      font_size: page.font_size
      wrap: true
      x: 0
      y: page.slot_at(index).position
      width: page.width
      height: page.slot_at(index).size
      onClicked: page.tab_chosen(index)
    }
  }
}
