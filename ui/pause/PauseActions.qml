import QtQuick

// Holds the place of the pause view's actions column until it is built: takes
// the column's inputs, draws nothing and reports no height of its own.
Item {
  property string device_label: ""
  property string help_text: ""
  property string version_line: ""
  property var hints_first: []
  property var hints_rest: []
  property var notes: []
  property bool show_notes: true
  property bool compact: false
  property real label_size: 0
  property real note_size: 0
  property real hint_size: 0
}
