import QtQuick
import Velk
import Velk.Globals

// The narrow layout's tab frame: an opaque column from the window's left
// edge to the game picture, holding from the top the back button, a rule,
// the tabs one under the other (taking the height left over) and the device
// line. `panel` is the settings view, whose sizes it reads.
Rectangle {
  id: frame
  property Item panel: null

  readonly property real picture_left: PanelGeometry.picture_left
  readonly property real side_left: PanelGeometry.side_left
  readonly property real side_width: PanelGeometry.side_width
  readonly property real safe_top: PanelGeometry.safe_top
  readonly property real safe_bottom: PanelGeometry.safe_bottom
  readonly property real target_height: UiMetrics.touch ? 120 : 48
  readonly property real stack_height: safe_bottom - safe_top - 24

  readonly property var stack_layout: BoxLayout.solve(stack_height, [
      {minimum: target_height, preferred: back_button.preferred_height, stretch: 0},
      {minimum: 1, preferred: 0, maximum: 1, stretch: 1},
      {minimum: Math.max(tab_panel.minimum_height, 0), preferred: Math.max(tab_panel.preferred_height, 0), stretch: 1},
      {minimum: device_note.natural_height, preferred: device_note.natural_height, stretch: 0}],
      12, 0, 0, "stretch")

  objectName: "frame-background"
  x: 0
  y: 0
  width: picture_left
  height: panel ? panel.view_height : 0
  color: "#ff170c0d"

  Rectangle {
    objectName: "frame-edge"
    x: frame.picture_left - 1
    y: 0
    width: 1
    height: frame.height
    color: "#ff5a4038"
  }
  Item {
    objectName: "frame-stack"
    x: frame.side_left
    y: frame.safe_top + 24
    width: frame.side_width
    height: frame.stack_height

    SettingsHeader {
      id: back_button
      objectName: "back-button"
      x: 0
      y: frame.stack_layout[0].position
      width: frame.side_width
      height: frame.stack_layout[0].size
      title: SettingsBridge.back_label
      font_size: frame.panel ? Math.fround(frame.panel.label_text_size * 1.14) : 0
      align_start: true
      onClicked: SettingsBridge.back()
    }
    Rectangle {
      objectName: "header-rule"
      x: 0
      y: frame.stack_layout[1].position
      width: frame.side_width
      height: 1
      color: "#cc5a4038"
    }
    TabPanel {
      id: tab_panel
      objectName: "tab-panel"
      x: 0
      y: frame.stack_layout[2].position
      width: frame.side_width
      height: frame.stack_layout[2].size
      compact: true
      titles: SettingsBridge.tabs
      current_index: SettingsBridge.section
      tabs_focused: UiMetrics.input_mode === 0 && SettingsBridge.focused_row < 0
      font_size: frame.panel ? frame.panel.tab_text_size : 0
      onTab_chosen: (index) => SettingsBridge.select_section(index)
    }
    Label {
      id: device_note
      objectName: "device-note"
      x: 0
      y: frame.stack_layout[3].position
      width: frame.side_width
      height: frame.stack_layout[3].size
      text: SettingsBridge.device_line
      color: "#ff9a93a6"
      font_size: Math.max(Math.fround(8 * UiMetrics.dp), 19)
      horizontalAlignment: Text.AlignLeft
      wrapMode: Text.WordWrap
      serif: false
    }
  }
}
