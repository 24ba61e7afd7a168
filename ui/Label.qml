import QtQuick
import Velk.Globals

// One text of the menu: plain text in the menu's serif (or, with serif false,
// its sans), the scheme's foreground unless the parent sets a colour, centred
// vertically, one line unless the parent wraps it, laid out and drawn at
// its size also when that is fractional (SizedText). natural_width and
// natural_height are the sizes the toolkit's layout gives the text at that
// size, rounded up; the descriptor ("t|wrap|size|family|width|height") is its navigation id.
// Parents set text, font_size (0: the toolkit's default size),
// horizontalAlignment, wrapMode, colour and geometry.
SizedText {
  id: label
  property bool serif: true
  property real font_size: 0
  readonly property bool word_wrap: wrapMode === Text.WordWrap
  readonly property real natural_width: TextMeasure.natural_width(text, font, pixel_size)
  readonly property real natural_height: TextMeasure.height(text, font, word_wrap ? width : 0, pixel_size)
  readonly property string descriptor: "t|" + (word_wrap ? "w" : "n") + "|" + TextMeasure.number_text(font_size) + "|"
      + (serif ? "s" : "n") + "|" + TextMeasure.number_text(natural_width) + "|"
      + TextMeasure.number_text(natural_height)

  textFormat: Text.PlainText
  font.family: serif ? MenuFonts.serif : MenuFonts.sans
  font.weight: serif ? MenuFonts.serif_weight : Font.Normal
  pixel_size: font_size > 0 ? font_size : MenuFonts.default_size
  color: ColorScheme.foreground
  verticalAlignment: Text.AlignVCenter
  wrapMode: Text.NoWrap
  Accessible.role: Accessible.StaticText
  Accessible.name: text
  Nav.id: descriptor
}
