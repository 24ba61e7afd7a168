// The box layout's singleton for the markup.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>
#include <QtQml/private/qv4arrayobject_p.h>
#include <QtQml/private/qv4engine_p.h>
#include <QtQml/private/qv4object_p.h>
#include <QtQml/private/qv4persistent_p.h>
#include <QtQml/private/qv4scopedvalue_p.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "markupui/box_layout.hpp"

namespace velk::markupui {
namespace {

// A cell's length from its field's value: the number, or `otherwise` when
// the cell has none (absent, undefined, null or not a number). A boolean
// counts as 0 or 1 and a string as the number it spells.
float length_of(const QV4::Value& v, float otherwise) {
  if (v.isNumber()) return static_cast<float>(v.asDouble());
  if (v.isUndefined() || v.isNull()) return otherwise;
  if (v.isBoolean()) return v.booleanValue() ? 1.0f : 0.0f;
  if (v.isString()) {
    bool ok = false;
    const double d = v.toQString().toDouble(&ok);
    return ok ? static_cast<float>(d) : otherwise;
  }
  return otherwise;
}

BoxAlign align_of(const QString& align) {
  return align == QLatin1String("start")           ? BoxAlign::Start
         : align == QLatin1String("end")           ? BoxAlign::End
         : align == QLatin1String("center")        ? BoxAlign::Center
         : align == QLatin1String("space-between") ? BoxAlign::SpaceBetween
                                                   : BoxAlign::Stretch;
}

// Takes the markup's cells and answers its slots as script values, read and
// made in place on the script engine's own values: no conversion of every
// cell into a map and back, and no script string made per field read.
class BoxLayoutObject final : public QObject {
  Q_OBJECT
 public:
  // solve(length, cells, spacing, padding_start, padding_end, align): the
  // cells [{minimum, preferred, maximum, stretch, present}] laid out along
  // the length, answered as [{position, size}] in the cells' order.
  Q_INVOKABLE void solve(QQmlV4Function* args) const {
    QV4::ExecutionEngine* const v4 = args->v4engine();
    QV4::Scope scope(v4);
    const auto number = [&](int i) {
      QV4::ScopedValue v(scope, (*args)[i]);
      return v->toNumber();
    };
    const Keys& k = keys(v4);
    const QV4::PropertyKey minimum = k.key(Minimum), preferred = k.key(Preferred), maximum = k.key(Maximum),
                           stretch = k.key(Stretch), present = k.key(Present);

    std::vector<BoxCell> in;
    QV4::ScopedObject cells(scope, (*args)[1]);
    if (cells) {
      const double count = static_cast<double>(cells->getLength());
      const quint32 n = std::isfinite(count) && count > 0 ? static_cast<quint32>(std::min(count, 1e6)) : 0;
      in.reserve(n);
      QV4::ScopedObject c(scope);
      QV4::ScopedValue v(scope);
      for (quint32 i = 0; i < n; ++i) {
        c = cells->get(i);
        BoxCell cell;
        if (c) {
          cell.minimum = length_of(*(v = c->get(minimum)), cell.minimum);
          cell.preferred = length_of(*(v = c->get(preferred)), cell.preferred);
          cell.maximum = length_of(*(v = c->get(maximum)), cell.maximum);
          cell.stretch = length_of(*(v = c->get(stretch)), cell.stretch);
          bool has = false;
          v = c->get(present, nullptr, &has);
          if (has) cell.present = v->toBoolean();
        }
        in.push_back(cell);
      }
    }
    BoxParams p;
    p.length = static_cast<float>(number(0));
    p.spacing = static_cast<float>(number(2));
    p.padding_start = static_cast<float>(number(3));
    p.padding_end = static_cast<float>(number(4));
    QV4::ScopedValue align(scope, (*args)[5]);
    p.align = align_of(align->isString() ? align->toQString() : QString());
    const std::vector<BoxSlot> solved = solve_box(in, p);

    QV4::ScopedArrayObject out(scope, v4->newArrayObject());
    QV4::ScopedObject slot(scope);
    QV4::Heap::InternalClass* const shape = k.slot_shape.as<QV4::Object>()->internalClass();
    for (std::size_t i = 0; i < solved.size(); ++i) {
      slot = v4->newObject(shape);
      slot->setProperty(k.position_index, QV4::Value::fromDouble(solved[i].position));
      slot->setProperty(k.size_index, QV4::Value::fromDouble(solved[i].size));
      out->arraySet(static_cast<uint>(i), slot);
    }
    args->setReturnValue(out.asReturnedValue());
  }

 private:
  // The field names, made once for the engine (one singleton per engine)
  // and held so that their keys stay valid: a field read by key costs a
  // lookup, where a name looked up again costs a hash of the text each time.
  // A slot is made in the shape of a first one ({position, size}, held so
  // that its shape lives), its two fields set in place.
  enum Name { Minimum, Preferred, Maximum, Stretch, Present, Position, Size, kNames };
  struct Keys {
    QV4::ExecutionEngine* engine = nullptr;
    std::array<QV4::PersistentValue, kNames> names;
    std::array<QV4::PropertyKey, kNames> keys{};
    QV4::PersistentValue slot_shape;
    uint position_index = 0;
    uint size_index = 0;
    QV4::PropertyKey key(Name n) const { return keys[n]; }
  };
  const Keys& keys(QV4::ExecutionEngine* v4) const {
    if (keys_.engine == v4) return keys_;
    static constexpr std::array<const char*, kNames> kTexts{"minimum",  "preferred", "maximum", "stretch",
                                                            "present", "position",  "size"};
    keys_.engine = v4;
    QV4::Scope scope(v4);
    QV4::ScopedString name(scope);
    for (int i = 0; i < kNames; ++i) {
      name = v4->newIdentifier(QString::fromLatin1(kTexts[i]));
      keys_.names[i] = QV4::PersistentValue(v4, name.asReturnedValue());
      keys_.keys[i] = name->toPropertyKey();
    }
    QV4::ScopedObject slot(scope, v4->newObject());
    QV4::ScopedValue zero(scope, QV4::Value::fromInt32(0));
    slot->put(keys_.keys[Position], zero);
    slot->put(keys_.keys[Size], zero);
    keys_.slot_shape = QV4::PersistentValue(v4, slot.asReturnedValue());
    keys_.position_index = slot->internalClass()->find(keys_.keys[Position]).index;
    keys_.size_index = slot->internalClass()->find(keys_.keys[Size]).index;
    return keys_;
  }
  mutable Keys keys_;
};

}  // namespace

void register_box_layout(const char* uri) {
  qmlRegisterSingletonType<BoxLayoutObject>(uri, 1, 0, "BoxLayout",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new BoxLayoutObject; });
}

}  // namespace velk::markupui

#include "box_layout_qt.moc"
