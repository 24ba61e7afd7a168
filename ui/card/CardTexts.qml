import QtQuick
import Velk
import Velk.Globals

// A setting shown as text: the record's value text in the sans, then a "›"
// at the card's right end; the value takes whatever the chevron leaves.
// There is no touch area here: the card's parent handles the tap.
Item {
  id: texts
  property Item card: null
  readonly property var record: card ? card.record : ({})
  readonly property bool highlighted: card ? card.highlighted : false
  readonly property var slots: BoxLayout.solve(width, [
    {minimum: value.natural_width, preferred: value.natural_width, stretch: 1},
    {minimum: chevron.natural_width, preferred: chevron.natural_width, stretch: 0}
  ], 12, 0, 0, "stretch")

  width: card ? card.width : 0
  height: card ? card.height : 0

  Label {
    id: value
    objectName: "texts-value"
    text: texts.record && texts.record.value_text ? String(texts.record.value_text) : ""
    serif: false
    font_size: Math.fround(Math.max(13 * MenuMetrics.dp, 20))
    color: texts.highlighted ? "#fffcfcfc" : "#ffc4bccb"
    horizontalAlignment: Text.AlignLeft
    x: texts.slots[0].position
    width: texts.slots[0].size
    height: texts.height
  }
  Label {
    id: chevron
    objectName: "texts-chevron"
    text: "›"
    font_size: Math.fround(Math.max(14 * MenuMetrics.dp, 24))
    color: "#ff9a93a6"
    x: texts.slots[1].position
    width: texts.slots[1].size
    height: texts.height
  }
}
