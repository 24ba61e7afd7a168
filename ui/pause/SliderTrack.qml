import QtQuick
import Velk.Globals

// A slider's bar: a thin track, its fill up to the record's position and a
// round knob centred on that point of the middle line. A click reports the
// release point as a fraction of the width; a press that moves more than
// 8 px sideways starts a drag, which reports every move from then on, also
// outside the bar, until the press ends. The bar never moves itself: the
// knob follows only the next record its owner is sent. A position outside
// 0..1 is drawn as it is (one that is no number at 0); the reported
// fractions are always within 0..1.
MouseArea {
  id: track
  property var record: ({})
  property bool active: false
  signal changed(real fraction)

  readonly property real fraction: {
    const f = record && record.position !== undefined && record.position !== null ? Number(record.position) : 0;
    return isFinite(f) ? f : 0;
  }
  readonly property real knob: active ? 16 : 11
  readonly property real line_y: Math.fround(height * 0.5 - 1)
  property bool dragging: false
  property real press_x: 0

  // The pointer's x over the width, within 0..1; a width of 0 gives 1 (0 left of it).
  function fraction_at(x) {
    const f = x / width;
    return isNaN(f) ? 1 : Math.min(1, Math.max(0, f));
  }

  enabled: true
  preventStealing: true
  Accessible.role: Accessible.Button
  Accessible.name: "track"
  Nav.id: "target|track"

  onPressed: (mouse) => { press_x = mouse.x; dragging = false; }
  onPositionChanged: (mouse) => {
    if (!pressed) return;
    if (Math.abs(mouse.x - press_x) > 8) dragging = true;
    if (dragging) changed(fraction_at(mouse.x));
  }
  onClicked: (mouse) => changed(fraction_at(mouse.x))
  onReleased: dragging = false
  onCanceled: dragging = false

  Rectangle {
    objectName: "track-line"
    y: track.line_y
    width: track.width
    height: 2
    color: "#ff4a3a3f"
  }
  Rectangle {
    objectName: "track-fill"
    y: track.line_y
    width: track.width * track.fraction
    height: 2
    color: "#ff966ca8"
  }
  Rectangle {
    objectName: "track-knob"
    x: track.width * track.fraction - track.knob / 2
    y: track.height / 2 - track.knob / 2
    width: track.knob
    height: track.knob
    radius: track.knob / 2
    color: track.active ? "#ffcac2d1" : "#ffc4bccb"
  }
}
