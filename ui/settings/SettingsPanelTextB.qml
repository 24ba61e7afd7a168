import QtQuick
import Velk
import Velk.Globals

// One row's whole label, laid out and measured but never drawn. The reset
// row (kind 3) measures as an empty text, so that its label never widens the
// label column.
SizedText {
  property var row: ({})
  property int index: 0
  property real font_size: 0
  readonly property bool reset_row: !!row && row.kind === 3
  readonly property real natural_width: TextMeasure.natural_width(text, font, pixel_size)
  readonly property real natural_height: TextMeasure.height(text, font, 0, pixel_size)

  text: reset_row || !row || row.label === undefined || row.label === null ? "" : String(row.label)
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
