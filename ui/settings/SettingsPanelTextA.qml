import QtQuick
import Velk
import Velk.Globals

// One unbreakable piece of a row label, laid out and measured but never
// drawn: the settings view sizes the label column from the widest piece. It
// carries the 1 px outline of the menu's visible texts, so that it measures
// as the label it stands for.
SizedText {
  id: piece
  property string segment: ""
  property int index: 0
  property real font_size: 0
  readonly property real natural_width: TextMeasure.natural_width(text, font, pixel_size)
  readonly property real natural_height: TextMeasure.height(text, font, 0, pixel_size)

  text: segment
  textFormat: Text.PlainText
  font.family: MenuFonts.serif
  font.weight: MenuFonts.serif_weight
  pixel_size: font_size > 0 ? font_size : MenuFonts.default_size
  style: Text.Outline
  styleColor: "#ff000000"
  color: ColorScheme.foreground
  wrapMode: Text.NoWrap
  Accessible.role: Accessible.StaticText
  Accessible.name: text
}
