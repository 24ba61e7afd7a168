import QtQuick
import Velk.Globals

// The pause geometry's fields that the page bodies read, by name: the body
// spans the panel (panel_left to panel_right); its text column and divider
// lines start content_left − panel_left into it and are content_width wide.
// A field the bridge has not written reads 0. The geometry is the bridge's
// unless its user gives another.
QtObject {
  property var values: PauseBridge.geometry
  function field(name) {
    const v = values ? values[name] : undefined;
    return typeof v === "number" && isFinite(v) ? v : 0;
  }
  readonly property int mode: field("mode")
  readonly property real panel_left: field("panel_left")
  readonly property real body_width: field("panel_right") - panel_left
  readonly property real column_left: field("content_left") - panel_left
  readonly property real column_width: field("content_width")
  readonly property real safe_bottom: field("safe_bottom")
  readonly property real overlay_bottom: field("overlay_bottom")
}
