import QtQuick

// A slot for a part that comes and goes with the layout mode: the part is
// made the first time the slot is active and kept from then on. While the
// slot is inactive its part is out of the scene (no parent item, hidden, so
// neither drawn nor reached by input) and `item` is null; active again, the
// same part comes back, so going back and forth between the layouts makes
// nothing anew. The part keeps following its bindings while out of the
// scene. As with a Loader, a slot whose width (height) is set gives the part
// that width (height); otherwise the slot takes the part's.
Item {
  id: slot
  property bool active: false
  property Component sourceComponent: null
  // Whether the part takes the slot's size (else the slot takes the part's).
  property bool sized: true
  readonly property Item item: active ? part : null
  property Item part: null

  implicitWidth: !sized && item ? item.width : 0
  implicitHeight: !sized && item ? item.height : 0

  function place() {
    if (active && !part && sourceComponent) {
      const made = sized ? sourceComponent.createObject(slot, {width: Qt.binding(() => slot.width),
                                                                height: Qt.binding(() => slot.height)})
                         : sourceComponent.createObject(slot);
      part = made;
    }
    if (!part) return;
    part.visible = active;
    part.parent = active ? slot : null;
  }
  onActiveChanged: place()
  // An inactive slot has nothing to place until it is first active.
  Component.onCompleted: if (active) place()
}
