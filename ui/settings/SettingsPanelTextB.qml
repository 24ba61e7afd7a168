import QtQuick
import Velk
import Velk.Globals

// One row's whole label as the label column measures it, never drawn: the
// label on one line in the rows' serif at font_size. The reset row (kind 3)
// measures as an empty text, so that its label never widens the label
// column.
Item {
  property var row: ({})
  property int index: 0
  property real font_size: 0
  readonly property bool reset_row: !!row && row.kind === 3
  readonly property string text: reset_row || !row || row.label === undefined || row.label === null ? ""
                                                                                                  : String(row.label)
  readonly property real natural_width: TextMeasure.menu_width(text, true, font_size)
  readonly property real natural_height: TextMeasure.menu_height(text, true, font_size)
}
