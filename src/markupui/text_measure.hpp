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

// Offers the menu's text helpers to the markup under the globals' module:
// the `MenuFonts` singleton (sans, serif, serif_weight, default_size: the
// registered faces, registered on first use) and `TextMeasure`
// (natural_width, height, min_width, number_text).
void register_text_types(const char* uri);

}  // namespace velk::markupui
