import QtQuick
import Velk.Globals

// The slider track the setting editors share: a 2 high bar with its fill up
// to the record's position and a round thumb centred on it, over a touch area
// that turns the pointer into a fraction of its width, clamped to 0..1 (a
// division without a number, at width 0, counts as 1). A release inside
// reports the release point, after a drag too; a press that moves more than
// 8 sideways starts a drag, and from then every move reports, outside the
// area as well. The track never quantises or stores a value.
MouseArea {
  id: track
  property var record: ({})
  property bool active: false
  signal changed(real fraction)

  property bool dragging: false
  property real press_x: 0
  readonly property real value: {
    const v = record ? Number(record.position) : NaN;
    return isFinite(v) ? v : 0;
  }
  readonly property real thumb_radius: active ? 8 : 5.5

  function fraction(px) {
    const f = px / width;
    if (isNaN(f)) return 1;
    return Math.max(0, Math.min(1, f));
  }

  enabled: true
  hoverEnabled: false
  preventStealing: true
  Accessible.role: Accessible.Button
  Accessible.name: "track"
  Nav.id: "target|track"

  onPressed: (mouse) => { press_x = mouse.x; dragging = false; }
  onPositionChanged: (mouse) => {
    if (pressed && Math.abs(mouse.x - press_x) > 8) dragging = true;
    if (dragging) changed(fraction(mouse.x));
  }
  onClicked: (mouse) => changed(fraction(mouse.x))
  onReleased: dragging = false
  onCanceled: dragging = false

  Rectangle {
    objectName: "track-bar"
    color: "#ff4a3a3f"
    y: track.height * 0.5 - 1
    width: track.width
    height: 2
  }
  Rectangle {
    objectName: "track-fill"
    color: "#ff966ca8"
    y: track.height * 0.5 - 1
    width: track.width * track.value
    height: 2
  }
  Rectangle {
    objectName: "track-thumb"
    color: track.active ? "#ffcac2d1" : "#ffc4bccb"
    border.width: 0
    radius: track.thumb_radius
    x: track.width * track.value - track.thumb_radius
    y: track.height * 0.5 - track.thumb_radius
    width: 2 * track.thumb_radius
    height: 2 * track.thumb_radius
  }
}
