pragma Singleton
import QtQuick
import Velk.Globals

// UiMetrics as typed properties: a binding that reads its metrics from here
// rather than from the global itself (a property map the markup compiler
// cannot see into) is compiled ahead like the rest of its component.
QtObject {
  readonly property int input_mode: UiMetrics.input_mode
  readonly property real dp: UiMetrics.dp
  readonly property bool language_ru: UiMetrics.language_ru
  readonly property bool wide: UiMetrics.wide
  readonly property bool touch: UiMetrics.touch
  readonly property real min_target: UiMetrics.min_target
}
