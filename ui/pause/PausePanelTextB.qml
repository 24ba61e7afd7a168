import QtQuick

// Holds its place in the pause view's measured card-text list until it is
// built: one action card (its row record) at the list's width; draws nothing
// and has no size.
Item {
  property Item view: null
  property var record: ({})
  property int position: 0
}
