#!/bin/sh
# velk-qmltree end to end: a scene loads, one with an error exits 1 with Qt's
# message, and --png writes the scene over a picture of the target's size as a
# PNG of that size, logging the renderer and render lines.
#   qmltree_check.sh VELK_QMLTREE, in an empty folder of its own
set -eu
tool=$1

cat > scene.qml <<'QML'
import QtQuick
Item {
  Rectangle { x: 10; y: 10; width: 200; height: 100; radius: 8; color: "#a0204080" }
  Text { x: 20; y: 30; text: "Lantern Vigil"; color: "white"; font.pixelSize: 24 }
}
QML
printf 'import QtQuick\nRectangle { widht: 4 }\n' > bad.qml

"$tool" scene.qml | grep -q '^scene.qml: QQuickItem 1280x720$'
status=0
"$tool" bad.qml 2> bad.log || status=$?
test "$status" -eq 1
grep -q 'widht' bad.log

"$tool" scene.qml --png frame.png --size 800x600 2> first.log
"$tool" scene.qml --png out.png --size 800x600 --scale 2 --over frame.png 2> log.txt
grep -q 'velk::markupui::host: markupui renderer: new [0-9]* us' log.txt
grep -q 'velk::markupui::host: markupui render: [0-9]* us .* nth=1 ' log.txt
size=$(python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' out.png)
test "$size" = "800 600"

status=0
"$tool" scene.qml --png x.png --size 80x60 --over frame.png 2> wrong.log || status=$?
test "$status" -eq 2
grep -q 'not the target' wrong.log
# The globals from JSON, an initial property, a click by navigation id, and
# what the click raised, after the tree.
cat > press.qml <<'QML'
import QtQuick
import Velk.Globals
Item {
  id: root
  property int which: 0
  signal pressed_one(int n)
  width: 100; height: 50
  Text { objectName: "title"; text: PauseBridge.title; textFormat: Text.PlainText }
  MouseArea {
    Nav.id: "target|go"; y: 20; width: 40; height: 20
    onClicked: { PauseBridge.activate(root.which); root.pressed_one(root.which) }
  }
}
QML
printf '{"PauseBridge": {"title": "Paused"}}' > globals.json
"$tool" press.qml --globals globals.json --prop which=3 --click 'target|go' > press.txt
grep -q '^  Text "title" x=0 y=0 w=[0-9.]* h=[0-9.]* color=#ff000000$' press.txt
grep -q '^  MouseArea id="target|go" x=0 y=20 w=40 h=20$' press.txt
test "$(tail -n 2 press.txt)" = "$(printf 'callback PauseBridge.activate(3)\nsignal pressed_one(3)')"
# The globals' window sizes the picture when --size is not given, and an
# initial view property is the root's, not the globals' view.
cat > view.qml <<'QML'
import QtQuick
Item {
  id: root
  property int view: -1
  Text { objectName: "shown"; text: "view " + root.view; Accessible.role: Accessible.StaticText; Accessible.name: text }
}
QML
printf '{"view": 0, "window": {"scale": 1, "width": 300, "height": 200}}' > window.json
"$tool" view.qml --globals window.json --prop view=1 --png view.png > view.txt
grep -q 'label="view 1"' view.txt
size=$(python3 -c 'import struct, sys; print(*struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' view.png)
test "$size" = "300 200"
"$tool" view.qml --globals window.json > view0.txt
grep -q 'label="view 0"' view0.txt

status=0
"$tool" press.qml --click nothing 2> none.log || status=$?
test "$status" -eq 2
grep -q 'no item "nothing"' none.log
status=0
"$tool" press.qml --prop 'which={' 2> prop.log || status=$?
test "$status" -eq 2
echo "qmltree: ok"
