#include "markupui/text_measure.hpp"

#include <charconv>
#include <cmath>

namespace velk::markupui {

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also -0
  // Room for the widest fixed form of a double (309 digits and a sign).
  char buf[400];
  std::to_chars_result r{};
  if (std::abs(value) >= 16777216.0) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  } else {
    const float f = static_cast<float>(value);
    if (f == 0) return "0";
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  }
  if (r.ec != std::errc{}) return "NaN";
  return std::string(buf, r.ptr);
}

}  // namespace velk::markupui
