import QtQuick

// Holds its place in the pause view's measured note list until it is built:
// one entry of PauseBridge.notes (its text) at the list's width; draws
// nothing and has no size.
Item {
  property Item view: null
  property string text: ""
  property int position: 0
}
