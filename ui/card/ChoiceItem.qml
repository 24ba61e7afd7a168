import QtQuick
import Velk
import Velk.Globals

// One choice of a choice list: a touch area as high as the row (at least the
// minimum touch target) with the choice's word centred in it, light while it
// is the selected choice. Two choices with the same word share the id
// "target|choice|" + word; each reports its own index.
NavTarget {
  id: choice_item
  property string choice: ""
  property int choice_index: 0
  property bool marked: false
  property real font_size: 0
  property real row_height: 0
  // The item's horizontal cell in the list's row.
  readonly property var cell: ({
    minimum: MenuMetrics.wide ? 150 : MenuMetrics.touch ? MenuMetrics.min_target : 0,
    preferred: MenuMetrics.wide ? word.natural_width + 32 : word.natural_width,
    stretch: 0
  })

  name: "choice|" + choice
  // The hover stays with the row or item below, which lights up under it.
  hoverEnabled: false
  height: Math.max(row_height, MenuMetrics.min_target)

  TextBlock {
    id: word
    objectName: "choice-text"
    text: choice_item.choice
    font_size: choice_item.font_size
    color: choice_item.marked ? "#fffcfcfc" : "#ff6c6474"
    width: natural_width
    height: natural_height
    x: (choice_item.width - width) / 2
    y: (choice_item.height - height) / 2
  }
}
