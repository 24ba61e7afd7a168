import QtQuick

// The narrow layout's empty cell at the top of the settings column, where
// the wide layout has its tab panel: always exactly 24 high.
Item {
  readonly property real minimum_height: 24
  readonly property real maximum_height: 24
  readonly property real preferred_height: 0
  readonly property real stretch: 1
}
