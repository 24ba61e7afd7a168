// The box layout's singleton for the markup.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>

#include <cmath>

#include "markupui/box_layout.hpp"

namespace velk::markupui {
namespace {

float length_of(const QVariantMap& m, const char* name, float otherwise) {
  const auto it = m.find(QLatin1String(name));
  if (it == m.end() || !it->isValid() || it->isNull()) return otherwise;
  bool ok = false;
  const double d = it->toDouble(&ok);
  return ok ? static_cast<float>(d) : otherwise;
}

class BoxLayoutObject final : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QVariantList solve(double length, const QVariantList& cells, double spacing, double padding_start,
                                 double padding_end, const QString& align) const {
    std::vector<BoxCell> in;
    in.reserve(static_cast<std::size_t>(cells.size()));
    for (const QVariant& c : cells) {
      const QVariantMap m = c.toMap();
      BoxCell cell;
      cell.minimum = length_of(m, "minimum", cell.minimum);
      cell.preferred = length_of(m, "preferred", cell.preferred);
      cell.maximum = length_of(m, "maximum", cell.maximum);
      cell.stretch = length_of(m, "stretch", cell.stretch);
      if (m.contains(QStringLiteral("present"))) cell.present = m.value(QStringLiteral("present")).toBool();
      in.push_back(cell);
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
    QVariantList out;
    for (const BoxSlot& s : solve_box(in, p))
      out.push_back(QVariantMap{{QStringLiteral("position"), static_cast<double>(s.position)},
                                {QStringLiteral("size"), static_cast<double>(s.size)}});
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
