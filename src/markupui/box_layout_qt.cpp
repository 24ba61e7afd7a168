// The box layout's singleton for the markup.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtQml/QJSEngine>
#include <QtQml/QJSValue>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "markupui/box_layout.hpp"

namespace velk::markupui {
namespace {

// A cell's length by name: its number, or `otherwise` when the cell has none
// (absent, undefined, null or not a number).
float length_of(const QJSValue& cell, const QString& name, float otherwise) {
  const QJSValue v = cell.property(name);
  if (v.isNumber()) return static_cast<float>(v.toNumber());
  if (v.isUndefined() || v.isNull()) return otherwise;
  bool ok = false;
  const double d = v.toVariant().toDouble(&ok);
  return ok ? static_cast<float>(d) : otherwise;
}

// Takes the markup's cells and answers its slots as script values, read and
// made in place: no conversion of every cell into a map and back.
class BoxLayoutObject final : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QJSValue solve(double length, const QJSValue& cells, double spacing, double padding_start,
                             double padding_end, const QString& align) const {
    static const QString minimum = QStringLiteral("minimum"), preferred = QStringLiteral("preferred"),
                         maximum = QStringLiteral("maximum"), stretch = QStringLiteral("stretch"),
                         present = QStringLiteral("present"), position = QStringLiteral("position"),
                         size = QStringLiteral("size"), length_name = QStringLiteral("length");
    QJSEngine* const engine = qjsEngine(this);
    if (!engine) return {};
    std::vector<BoxCell> in;
    if (cells.isObject()) {
      const double count = cells.property(length_name).toNumber();
      const quint32 n = std::isfinite(count) && count > 0 ? static_cast<quint32>(std::min(count, 1e6)) : 0;
      in.reserve(n);
      for (quint32 i = 0; i < n; ++i) {
        const QJSValue c = cells.property(i);
        BoxCell cell;
        if (c.isObject()) {
          cell.minimum = length_of(c, minimum, cell.minimum);
          cell.preferred = length_of(c, preferred, cell.preferred);
          cell.maximum = length_of(c, maximum, cell.maximum);
          cell.stretch = length_of(c, stretch, cell.stretch);
          if (c.hasProperty(present)) cell.present = c.property(present).toBool();
        }
        in.push_back(cell);
      }
    }
    BoxParams p;
    p.length = static_cast<float>(length);
    p.spacing = static_cast<float>(spacing);
    p.padding_start = static_cast<float>(padding_start);
    p.padding_end = static_cast<float>(padding_end);
    p.align = align == QLatin1String("start")           ? BoxAlign::Start
              : align == QLatin1String("end")           ? BoxAlign::End
              : align == QLatin1String("center")        ? BoxAlign::Center
              : align == QLatin1String("space-between") ? BoxAlign::SpaceBetween
                                                        : BoxAlign::Stretch;
    const std::vector<BoxSlot> solved = solve_box(in, p);
    QJSValue out = engine->newArray(static_cast<uint>(solved.size()));
    for (std::size_t i = 0; i < solved.size(); ++i) {
      QJSValue slot = engine->newObject();
      slot.setProperty(position, static_cast<double>(solved[i].position));
      slot.setProperty(size, static_cast<double>(solved[i].size));
      out.setProperty(static_cast<quint32>(i), slot);
    }
    return out;
  }
};

}  // namespace

void register_box_layout(const char* uri) {
  qmlRegisterSingletonType<BoxLayoutObject>(uri, 1, 0, "BoxLayout",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new BoxLayoutObject; });
}

}  // namespace velk::markupui

#include "box_layout_qt.moc"
