// What a part asks of a box layout, as the markup's BoxInfo writes it, and
// BoxInfo's sums along and across an axis, for the C++ measurers of the
// markup (the Qt build only). The sums are taken in BoxInfo's order, so that
// the answers are the markup's to the last bit.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtQml/QJSValue>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include "markupui/box_layout.hpp"

namespace velk::markupui {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ask {
  double minimum = 0;
  double preferred = 0;
  double maximum = kInf;
  double stretch = 0;
  bool present = true;  // an absent part takes no room and no spacing
  bool operator==(const Ask&) const = default;
};

inline double clamp_between(double v, double lo, double hi) { return std::min(std::max(v, lo), std::max(lo, hi)); }

// Along a layout's axis: sums plus spacing and padding (BoxInfo.along).
inline Ask along(const std::vector<Ask>& cells, double spacing, double padding = 0) {
  Ask out{0, 0, 0, 0, true};
  int n = 0;
  for (const Ask& c : cells) {
    if (!c.present) continue;
    ++n;
    out.minimum += c.minimum;
    out.preferred += clamp_between(c.preferred, c.minimum, c.maximum);
    out.maximum += std::max(c.maximum, c.minimum);
    out.stretch += c.stretch;
  }
  const double extra = padding + spacing * std::max(n - 1, 0);
  out.minimum += extra;
  out.preferred += extra;
  out.maximum = std::max(out.maximum + extra, out.minimum);
  return out;
}

// Across a layout's axis: the largest minimum and preferred, the smallest
// maximum and stretch (BoxInfo.across).
inline Ask across(const std::vector<Ask>& cells) {
  Ask out{0, 0, kInf, kInf, true};
  int n = 0;
  for (const Ask& c : cells) {
    if (!c.present) continue;
    ++n;
    out.minimum = std::max(out.minimum, c.minimum);
    out.preferred = std::max(out.preferred, c.preferred);
    out.maximum = std::min(out.maximum, c.maximum);
    out.stretch = std::min(out.stretch, c.stretch);
  }
  if (n == 0) return {0, 0, kInf, 0, true};
  out.maximum = std::max(out.maximum, out.minimum);
  out.preferred = clamp_between(out.preferred, out.minimum, out.maximum);
  return out;
}

// The ask as the box solver's cell, in the solver's single precision (as
// the markup's BoxLayout.solve takes it).
inline BoxCell cell_of(const Ask& a) {
  return {static_cast<float>(a.minimum), static_cast<float>(a.preferred), static_cast<float>(a.maximum),
          static_cast<float>(a.stretch), a.present};
}

// The first N slots of a solve, an empty slot for each one it lacks.
template <std::size_t N>
std::array<BoxSlot, N> first_slots(const std::vector<BoxSlot>& solved) {
  std::array<BoxSlot, N> out{};
  for (std::size_t i = 0; i < N && i < solved.size(); ++i) out[i] = solved[i];
  return out;
}

// A value the markup hands over as a script value, as a plain variant.
inline QVariant plain_variant(const QVariant& v) {
  return v.metaType() == QMetaType::fromType<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
}

// An ask from the markup's record {minimum, preferred, maximum, stretch}
// (as a measurer answers it); a missing field is 0, a missing maximum
// unbounded.
inline Ask ask_of(const QVariant& v) {
  const QVariantMap m = plain_variant(v).toMap();
  const auto field = [&m](const QString& name, double otherwise) {
    const QVariant f = plain_variant(m.value(name));
    bool ok = false;
    const double d = f.toDouble(&ok);
    return f.isValid() && ok ? d : otherwise;
  };
  return {field(QStringLiteral("minimum"), 0), field(QStringLiteral("preferred"), 0),
          field(QStringLiteral("maximum"), kInf), field(QStringLiteral("stretch"), 0), true};
}

// The ask as the markup's record {minimum, preferred, maximum, stretch}.
inline QVariantMap map_of(const Ask& a) {
  return {{QStringLiteral("minimum"), a.minimum},
          {QStringLiteral("preferred"), a.preferred},
          {QStringLiteral("maximum"), a.maximum},
          {QStringLiteral("stretch"), a.stretch}};
}

}  // namespace velk::markupui
