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
