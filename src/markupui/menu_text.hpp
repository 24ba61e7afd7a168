// The font a menu text is laid out in (the Qt build only).
#pragma once

#include <QtGui/QFont>

namespace velk::markupui {

// The font a menu text (Label) of the face and pixel size is laid out in,
// before its size is applied; a size <= 0 is the toolkit's default, which
// `pixels` then holds.
struct MenuText {
  QFont font;
  double pixels = 0;
};
MenuText menu_text(bool serif, double pixels);

}  // namespace velk::markupui
