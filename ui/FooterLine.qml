import QtQuick
import Velk
import Velk.Globals

// The footer's word-wrapped sans line in fixed grey, top and left aligned.
// Its parents set only text, font_size and the geometry: the text element is
// inside, so that nothing else of it can be changed.
Item {
  id: footer
  property string text: ""
  property real font_size: 0
  // The sized text's pixel size is read before its font: a first read
  // applies the size to the font, which would otherwise change under the
  // measurement that reads it.
  readonly property real natural_width: {
    const pixels = line.pixel_size;
    return TextMeasure.natural_width(text, line.font, pixels);
  }
  readonly property real natural_height: {
    const pixels = line.pixel_size;
    return TextMeasure.height(text, line.font, width, pixels);
  }
  readonly property string descriptor: "t|w|" + TextMeasure.number_text(font_size) + "|n|"
      + TextMeasure.number_text(natural_width) + "|" + TextMeasure.number_text(natural_height)
  implicitWidth: natural_width
  implicitHeight: natural_height

  SizedText {
    id: line
    width: footer.width
    height: footer.height
    text: footer.text
    textFormat: Text.PlainText
    font.family: MenuFonts.sans
    pixel_size: footer.font_size > 0 ? footer.font_size : MenuFonts.default_size
    color: "#ffb6aebf"
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignTop
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Nav.id: footer.descriptor
  }
}
