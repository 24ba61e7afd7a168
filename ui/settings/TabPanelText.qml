import QtQuick
import Velk
import Velk.Globals

// One tab title, laid out in the tab panel's hidden row and measured, never
// drawn: the panel shrinks its titles until the row of them fits.
SizedText {
  property real font_size: 0
  readonly property real natural_width: TextMeasure.natural_width(text, font, pixel_size)
  readonly property real natural_height: TextMeasure.height(text, font, 0, pixel_size)
  readonly property real minimum_width: natural_width

  textFormat: Text.PlainText
  font.family: MenuFonts.serif
  font.weight: MenuFonts.serif_weight
  pixel_size: font_size > 0 ? font_size : MenuFonts.default_size
  color: ColorScheme.foreground
  wrapMode: Text.NoWrap
  Accessible.role: Accessible.StaticText
  Accessible.name: text
}
