// Text sizes for the menu's layouts and estimates, and the number text of the
// text descriptors.
#pragma once

#include <string>

namespace velk::markupui {

// A length as the markup writes a number: the shortest decimal form without
// exponent that reads back as the same single-precision value ("14", "13.5",
// "0", "18.6"); from 16777216 up in magnitude the shortest double form of the
// value. The decimal point is a full stop.
std::string number_text(double value);

}  // namespace velk::markupui

// The Qt side (the declarative UI's build only). Sizes in logical pixels, as
// the toolkit's own text element lays the text out with the same font: a
// newline breaks a line, every length is rounded up to a whole pixel.
class QFont;
class QString;

namespace velk::markupui {

// The width of the text laid out without wrapping (its widest line).
double text_natural_width(const QString& text, const QFont& font);
// The height of the text word-wrapped at the width (a width ≤ 0 or not finite
// lays it out unwrapped); an empty text is one line high.
double text_height(const QString& text, const QFont& font, double width);
// The width of the widest piece that word wrapping cannot break: the zero
// width spaces and word joiners of ui::insert_phrase_breaks are honoured.
double text_min_width(const QString& text, const QFont& font);

// Fractional text sizes. The toolkit's fonts come in whole pixels only, so a
// text of a fractional size P is laid out in the font of font_engine_size(P)
// pixels (P rounded down, at least 1) and drawn scaled by
// P / font_engine_size(P): lengths and glyphs are those of size P. The sized
// forms below measure so: `font`'s own size is ignored (a size ≤ 0 keeps it,
// unscaled), the wrap width is taken at size P and every length is rounded up
// to a whole pixel after the scaling.
int font_engine_size(double pixels);
double text_natural_width(const QString& text, const QFont& font, double pixels);
double text_height(const QString& text, const QFont& font, double width, double pixels);
double text_min_width(const QString& text, const QFont& font, double pixels);

// Offers the menu's text helpers to the markup under the globals' module:
// the `MenuFonts` singleton (sans, serif, serif_weight, default_size: the
// registered faces, registered on first use) and `TextMeasure`
// (natural_width, height, min_width, each also with a last argument: the
// text's fractional pixel size; engine_size, size_scale; number_text; and
// menu_width, menu_height, menu_widths, menu_heights: a menu text, or many,
// in the menu's serif or sans at a pixel size, measured as a Label is).
void register_text_types(const char* uri);

}  // namespace velk::markupui
