import QtQuick
import Velk
import Velk.Globals

// One note of PauseBridge.notes in the pause view's measuring group: laid out
// in the notes' sans at the fine-print size, word-wrapped at the width its
// list gives it, never drawn. Its implicit height is the wrapped height.
Item {
  id: entry
  property Item view: null
  property string text: ""
  property int position: 0
  implicitWidth: TextMeasure.natural_width(text, line.font, line.pixel_size)
  implicitHeight: TextMeasure.height(text, line.font, width, line.pixel_size)

  SizedText {
    id: line
    width: entry.width
    height: entry.height
    text: entry.text
    textFormat: Text.PlainText
    font.family: MenuFonts.sans
    pixel_size: Math.max(1, entry.view ? entry.view.hint_size : 0)
    color: ColorScheme.foreground
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
  }
}
