import QtQuick

// Holds its place in the pause view until it is built: reads the view's
// properties through `view`, draws nothing and has no size.
Item {
  property Item view: null
}
