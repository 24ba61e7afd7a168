import QtQuick
import Velk
import Velk.Globals

// The wide layout's tab frame at the top of the settings column: the heading
// with its caption on the left and the back button with the back key's chip
// at the right end of that row, then the tab row (52 high, 84 when its
// titles are crowded) and a rule. `panel` is the settings view; it places
// the frame in its column and reads the frame's heights.
Item {
  id: frame
  property Item panel: null

  readonly property real heading_size: Math.max(Math.fround(18 * UiMetrics.dp), 40)
  readonly property real caption_indent: Math.fround(heading_size * 1.15)
  readonly property real caption_size: Math.max(Math.fround(11 * UiMetrics.dp), 16)
  readonly property real column_left: PanelGeometry.content_left - PanelGeometry.panel_left
  readonly property real column_width: PanelGeometry.content_width
  readonly property real target_height: UiMetrics.touch ? 120 : 48
  readonly property real band_height: tab_panel.crowded ? 84 : 52

  readonly property real title_block_height: heading_text.natural_height - 2 + caption_text.natural_height
  readonly property real title_row_height: Math.max(title_block_height, back_button.minimum_height)
  // What the settings column gives the frame: the top padding 30 and two
  // gaps of 12 around the band and the rule.
  readonly property real minimum_height: title_row_height + 54 + band_height + 1
  readonly property real preferred_height: minimum_height

  readonly property var frame_layout: BoxLayout.solve(height, [
      {minimum: title_row_height, preferred: title_row_height, stretch: 0},
      {minimum: band_height, preferred: band_height, maximum: band_height, stretch: 0},
      {minimum: 1, preferred: 0, maximum: 1, stretch: 1}],
      12, 30, 0, "stretch")
  readonly property var row_layout: BoxLayout.solve(column_width, [
      {minimum: Math.max(heading_text.minimum_width, caption_indent + caption_text.minimum_width),
       preferred: Math.max(heading_text.natural_width, caption_indent + caption_text.natural_width), stretch: 0},
      {minimum: 0, preferred: 0, stretch: 1},
      {minimum: back_button.minimum_width,
       preferred: Math.max(back_button.preferred_width, back_button.minimum_width), stretch: 0}],
      0, 0, 0, "stretch")
  readonly property var title_layout: BoxLayout.solve(frame_layout[0].size, [
      {minimum: heading_text.natural_height, preferred: heading_text.natural_height, stretch: 0},
      {minimum: caption_text.natural_height, preferred: caption_text.natural_height, stretch: 0}],
      -2, 0, 0, "start")

  objectName: "frame-root"

  Item {
    objectName: "title-row"
    x: frame.column_left
    y: frame.frame_layout[0].position
    width: frame.column_width
    height: frame.frame_layout[0].size

    Item {
      objectName: "title-block"
      x: frame.row_layout[0].position
      y: 0
      width: frame.row_layout[0].size
      height: frame.frame_layout[0].size
      TextBlock {
        id: heading_text
        objectName: "heading-text"
        readonly property real minimum_width: TextMeasure.min_width(text, font, pixel_size)
        x: 0
        y: frame.title_layout[0].position
        width: frame.row_layout[0].size
        height: frame.title_layout[0].size
        text: SettingsBridge.heading
        color: "#fffcfcfc"
        font_size: frame.heading_size
        horizontalAlignment: Text.AlignLeft
      }
      Item {
        objectName: "caption-block"
        x: 0
        y: frame.title_layout[1].position
        width: frame.row_layout[0].size
        height: frame.title_layout[1].size
        TextBlock {
          id: caption_text
          objectName: "caption-text"
          readonly property real minimum_width: TextMeasure.min_width(text, font, pixel_size)
          x: frame.caption_indent
          y: 0
          width: Math.max(frame.row_layout[0].size - frame.caption_indent, 0)
          height: frame.title_layout[1].size
          text: SettingsBridge.caption
          color: "#ffcac2d1"
          font_size: frame.caption_size
          horizontalAlignment: Text.AlignLeft
        }
      }
    }
    Item {
      objectName: "title-spacer"
      x: frame.row_layout[1].position
      width: frame.row_layout[1].size
      height: frame.frame_layout[0].size
    }
    Item {
      objectName: "back-slot"
      x: frame.row_layout[2].position
      width: frame.row_layout[2].size
      height: frame.frame_layout[0].size
      SettingsHeader {
        id: back_button
        objectName: "back-button"
        x: 0
        y: 0
        width: frame.row_layout[2].size
        height: Math.max(frame.frame_layout[0].size, frame.target_height)
        title: SettingsBridge.back_label
        key_label: SettingsBridge.back_key
        font_size: Math.max(Math.fround(11 * UiMetrics.dp), 17)
        align_start: false
        onClicked: SettingsBridge.back()
      }
    }
  }
  TabPanel {
    id: tab_panel
    objectName: "tab-panel"
    x: frame.column_left
    y: frame.frame_layout[1].position
    width: frame.column_width
    height: frame.band_height
    compact: false
    titles: SettingsBridge.tabs
    current_index: SettingsBridge.section
    tabs_focused: UiMetrics.input_mode === 0 && SettingsBridge.focused_row < 0
    font_size: frame.panel ? frame.panel.tab_text_size : 0
    prev_key: SettingsBridge.prev_tab_key
    next_key: SettingsBridge.next_tab_key
    onTab_chosen: (index) => SettingsBridge.select_section(index)
  }
  Rectangle {
    objectName: "bottom-rule"
    x: frame.column_left
    y: frame.frame_layout[2].position
    width: frame.column_width
    height: 1
    color: "#cc5a4038"
  }
}
