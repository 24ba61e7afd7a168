import QtQuick
import Velk
import Velk.Globals

// The label of one card of PauseBridge.rows_actions in the pause view's
// measuring group: the rows' serif at the body size, word-wrapped at the
// width its list gives it, never drawn. Its implicit height is the wrapped
// height.
Item {
  id: entry
  property Item view: null
  property var record: ({})
  property int position: 0
  readonly property string text: record && record.label !== undefined && record.label !== null ? String(record.label) : ""
  implicitWidth: TextMeasure.natural_width(text, line.font, line.pixel_size)
  implicitHeight: TextMeasure.height(text, line.font, width, line.pixel_size)

  SizedText {
    id: line
    width: entry.width
    height: entry.height
    text: entry.text
    textFormat: Text.PlainText
    font.family: MenuFonts.serif
    font.weight: MenuFonts.serif_weight
    pixel_size: Math.max(1, entry.view ? entry.view.body_size : 0)
    color: ColorScheme.foreground
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
  }
}
