import QtQuick
import Velk.Globals

// A text of a fractional pixel size. The toolkit's fonts come in whole pixels
// only, so the text is laid out in the font of pixel_size rounded down
// (TextMeasure.engine_size) and drawn scaled by the rest (size_scale) from its
// top left corner; the right and bottom padding keep the laid-out area the
// element's own width and height at pixel_size. Users set pixel_size instead
// of font.pixelSize, measure with TextMeasure's sized forms and give the
// element its width and height (the padding follows them).
Text {
  property real pixel_size: MenuFonts.default_size
  readonly property real size_scale: TextMeasure.size_scale(pixel_size)

  font.pixelSize: TextMeasure.engine_size(pixel_size)
  scale: size_scale
  transformOrigin: Item.TopLeft
  rightPadding: width - width / size_scale
  bottomPadding: height - height / size_scale
}
