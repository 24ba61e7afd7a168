// The declarative menu's faces: the program's embedded sans and serif subsets,
// given to Qt from memory once per process. Qt names each face it accepts by a
// family; the menu asks for its faces by these names only, kept here.
//
// The serif subset is cut from a bold face, so the menu asks for the serif at
// the weight Qt reports for it (asking for another weight would make Qt
// synthesise one).
#pragma once

#include <string>

namespace velk::markupui {

struct MenuFonts {
  std::string sans;   // family of render::builtin_font_ui_sans()
  std::string serif;  // family of render::builtin_font_serif()
  int serif_weight = 0;  // Qt's weight scale (400 normal, 700 bold)
};

// Registers both faces with Qt's font database the first time it is called in
// the process (later calls answer the same names). Needs the declarative UI's
// platform (MarkupHost::init_platform); a face Qt refuses is fatal:
// "markupui: font refused: {name}" (the embedded faces are the program's own).
const MenuFonts& register_menu_fonts();

}  // namespace velk::markupui
