import QtQuick
import Velk
import Velk.Globals

// The settings tabs of either frame: the titles measured in a row 32 apart,
// how far they must shrink to fit (`fit`), whether that shrinks them below
// a readable size (`crowded`), and the tab row or, `compact`, the tab
// column. A chosen tab is passed on as `tab_chosen`; the current tab changes
// only when the program says so.
Item {
  id: panel
  property var titles: []
  property int current_index: 0
  property bool tabs_focused: false
  property bool compact: false
  property real font_size: 0
  property string prev_key: ""
  property string next_key: ""
  signal tab_chosen(int index)

  readonly property int count: titles ? titles.length : 0
  // Room for the previous-tab chip comes off the row's width.
  readonly property real tabs_width: prev_key !== "" ? Math.fround(width - font_size * 2 * 3) : width

  // The titles measured on one line in the serif at the tabs' size.
  readonly property var title_texts: {
    const out = [];
    for (let i = 0; i < count; ++i) out.push(titles[i] === undefined || titles[i] === null ? "" : String(titles[i]));
    return out;
  }
  readonly property var title_widths: TextMeasure.menu_widths(title_texts, true, font_size)
  readonly property var title_heights: TextMeasure.menu_heights(title_texts, true, font_size)
  readonly property var title_cells: title_widths.map((w) => ({minimum: w, preferred: w, stretch: 0}))
  readonly property real title_row_width: {
    let w = 0;
    for (const c of title_cells) w += c.preferred;
    return title_cells.length > 0 ? w + 32 * (title_cells.length - 1) : 0;
  }
  readonly property real fit: Math.min(tabs_width / Math.max(title_row_width, 1), 1)
  readonly property bool crowded: !compact && fit * font_size < Math.max(13 * UiMetrics.dp, 0)

  // Down, the row's constraints: the tallest title.
  readonly property real minimum_height: title_heights.reduce((m, h) => Math.max(m, h), 0)
  readonly property real preferred_height: minimum_height

  Loader {
    objectName: "tab-page-slot"
    active: !panel.compact
    sourceComponent: TabPage {
      tabs: panel.titles
      current_tab: panel.current_index
      tabs_focused: panel.tabs_focused
      font_size: panel.font_size
      prev_key: panel.prev_key
      next_key: panel.next_key
      fit: panel.fit
      crowded: panel.crowded
      tabs_width: panel.tabs_width
      width: panel.width
      height: panel.height
      onTab_chosen: (index) => panel.tab_chosen(index)
    }
  }
  Loader {
    objectName: "tab-page-compact-slot"
    active: panel.compact
    sourceComponent: TabPageCompact {
      tabs: panel.titles
      current_tab: panel.current_index
      tabs_focused: panel.tabs_focused
      font_size: panel.font_size
      width: panel.width
      height: panel.height
      onTab_chosen: (index) => panel.tab_chosen(index)
    }
  }
}
