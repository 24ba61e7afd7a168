pragma Singleton
import QtQuick
import Velk.Globals

// The settings panel's geometry by name: the eight lengths of
// SettingsBridge.panel_geometry, in the bridge's order.
QtObject {
  readonly property var values: SettingsBridge.panel_geometry
  function at(i) { return values && values.length > i ? values[i] : 0 }
  readonly property real safe_bottom: at(0)
  readonly property real panel_left: at(1)
  readonly property real side_width: at(2)
  readonly property real picture_left: at(3)
  readonly property real side_left: at(4)
  readonly property real safe_top: at(5)
  readonly property real content_width: at(6)
  readonly property real content_left: at(7)
}
