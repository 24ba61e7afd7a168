/*
 * Offers the menu's four globals to the markup as QML singletons and carries values between the
 * host's Prop and Qt's QVariant. One static table gives each property its type and starting value;
 * the constructor fills a property map per global from it, and the setters, the reader and the
 * markup's own writes are checked against it. Lists are models that stay in place while their rows
 * change. Calls from the markup travel the other way, through callbacks found by global and name.
 * The singletons are looked up by engine, so an engine's globals must be built before it loads
 * markup that uses them.
 */
#include "markupui/qt_globals.hpp"

#include <QtCore/QAbstractListModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlPropertyMap>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "markupui/box_layout.hpp"
#include "markupui/card_layout.hpp"
#include "markupui/host.hpp"
#include "markupui/menu_fonts.hpp"
#include "markupui/hint_line.hpp"
#include "markupui/setting_row.hpp"
#include "markupui/text_measure.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"

namespace velk::markupui {
namespace {

// A Prop has no alternative for a single record: Record and List both travel as a vector of
// Record, and only this type tells them apart.
enum class Type : std::uint8_t { Bool, Int, Float, Text, Texts, Floats, Record, List, Color };

struct Entry {
  Global global;
  std::string_view name;
  Type type;
  Prop initial;
  // Computed here from other properties; neither the host nor the markup writes it.
  bool bound = false;
};

// Every property of the four globals with its type and the value it starts at.
const std::vector<Entry>& table() {
  using G = Global;
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> e;
    auto add = [&](G g, std::string_view n, Type t, Prop v = std::string(), bool bound = false) {
      // Index 3 is the string alternative, and an empty string stands for "no starting value
      // given", so it is replaced by the type's own zero. "act_focused" thus starts as false and
      // "section" as 0, while "#fffafafa" is kept. Text falls to the default case and stays an
      // empty string.
      if (v.index() == 3 && std::get<std::string>(v).empty()) {
        switch (t) {
          case Type::Bool: v = false; break;
          case Type::Int: v = std::int32_t{0}; break;
          case Type::Float: v = 0.0f; break;
          case Type::Texts: v = std::vector<std::string>{}; break;
          case Type::Floats: v = std::vector<float>{}; break;
          case Type::Record:
          case Type::List: v = std::vector<Record>{}; break;
          default: break;
        }
      }
      e.push_back({g, n, t, std::move(v), bound});
    };
    for (std::string_view n : {"title", "stage_line", "help", "device", "version", "device_line", "quick_heading", "ask",
                               "note", "keep", "act"})
      add(G::PauseBridge, n, Type::Text);
    add(G::PauseBridge, "act_focused", Type::Bool);
    add(G::PauseBridge, "confirm_open", Type::Int);
    add(G::PauseBridge, "selected_index", Type::Int, std::int32_t{-1});
    add(G::PauseBridge, "ui_selected", Type::Int, std::int32_t{-1});
    add(G::PauseBridge, "ui_answer", Type::Int, std::int32_t{-1});
    for (std::string_view n : {"rows_main", "rows_side", "rows_actions", "notes", "hints_first", "hints_rest"})
      add(G::PauseBridge, n, Type::List);
    for (std::string_view n : {"resume_card", "settings_card", "geometry"}) add(G::PauseBridge, n, Type::Record);

    for (std::string_view n : {"heading", "caption", "back_label", "back_key", "prev_tab_key", "next_tab_key",
                               "device_line", "reset_question"})
      add(G::SettingsBridge, n, Type::Text);
    add(G::SettingsBridge, "tabs", Type::Texts);
    add(G::SettingsBridge, "label_phrases", Type::Texts);
    add(G::SettingsBridge, "section", Type::Int);
    add(G::SettingsBridge, "focused_row", Type::Int);
    add(G::SettingsBridge, "highlighted_row", Type::Int, std::int32_t{-1});
    add(G::SettingsBridge, "reset_armed", Type::Bool);
    add(G::SettingsBridge, "list_position", Type::Float);
    add(G::SettingsBridge, "ui_scroll", Type::Float);
    add(G::SettingsBridge, "ui_row", Type::Int, std::int32_t{-1});
    add(G::SettingsBridge, "scroll_max", Type::Float);
    // Eight zeros rather than an empty list, so indices 0 to 7 read as numbers before the host
    // first writes the geometry.
    add(G::SettingsBridge, "panel_geometry", Type::Floats, std::vector<float>(8, 0.0f));
    for (std::string_view n : {"rows", "hints_first", "hints_rest"}) add(G::SettingsBridge, n, Type::List);

    add(G::UiMetrics, "input_mode", Type::Int);
    add(G::UiMetrics, "dp", Type::Float, 1.0f);
    add(G::UiMetrics, "language_ru", Type::Bool);
    add(G::UiMetrics, "wide", Type::Bool);
    add(G::UiMetrics, "touch", Type::Bool);
    // The final `true` marks a computed property. Its starting value is stored like the others and
    // then worked out afresh by update_bindings() at the end of the constructor.
    add(G::UiMetrics, "focus_visible", Type::Bool, true, true);
    add(G::UiMetrics, "min_target", Type::Float, 40.0f, true);

    add(G::ColorScheme, "background", Type::Color, std::string("#fffafafa"), true);
    add(G::ColorScheme, "color_scheme", Type::Int, std::int32_t{0}, true);
    add(G::ColorScheme, "dark", Type::Bool, false, true);
    add(G::ColorScheme, "foreground", Type::Color, std::string("#e6000000"), true);
    return e;
  }();
  return entries;
}

// Both the global and the name must match, because names repeat: "device_line" belongs to
// PauseBridge and to SettingsBridge.
const Entry* find_entry(Global g, std::string_view name) {
  for (const Entry& e : table())
    if (e.global == g && e.name == name) return &e;
  return nullptr;
}

const char* global_name(Global g) {
  switch (g) {
    case Global::PauseBridge: return "PauseBridge";
    case Global::SettingsBridge: return "SettingsBridge";
    case Global::UiMetrics: return "UiMetrics";
    case Global::ColorScheme: return "ColorScheme";
  }
  return "?";
}

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QVariant to_variant(const Prop& p);

// The map is sorted by key, so the fields' order is lost, and of two fields with one name the
// later wins.
QVariantMap record_variant(const Record& r) {
  QVariantMap m;
  for (const auto& [n, v] : r.fields) m.insert(qstr(n), to_variant(v));
  return m;
}

QVariant to_variant(const Prop& p) {
  return std::visit(
      [](const auto& v) -> QVariant {
        using T = std::decay_t<decltype(v)>;
        // A float is widened to double, the number type of the markup's script. The widening keeps
        // the float's rounding: 0.1f arrives as about 0.1000000015.
        if constexpr (std::is_same_v<T, bool>) return QVariant(v);
        else if constexpr (std::is_same_v<T, std::int32_t>) return QVariant(static_cast<int>(v));
        else if constexpr (std::is_same_v<T, float>) return QVariant(static_cast<double>(v));
        else if constexpr (std::is_same_v<T, std::string>) return QVariant(qstr(v));
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          QStringList l;
          for (const auto& s : v) l.push_back(qstr(s));
          return QVariant(l);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          QVariantList l;
          for (float f : v) l.push_back(static_cast<double>(f));
          return QVariant(l);
        } else {
          // A vector of records becomes a list even when it holds one, so store_prop() unwraps the
          // properties that are a single record.
          QVariantList l;
          for (const Record& r : v) l.push_back(record_variant(r));
          return QVariant(l);
        }
      },
      p);
}

// A number the markup wrote, as a 32-bit integer without overflow.
std::int32_t int_of(const QVariant& v) {
  // Casting a double outside the integer's range is undefined, hence the limits: 3e9 gives
  // INT32_MAX. NaN and both infinities give 0, and fractions are cut toward zero, so 2.9 gives 2
  // and -2.9 gives -2.
  const double d = v.toDouble();
  if (!std::isfinite(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

Prop from_variant(const QVariant& v, Type t);

// A record's fields have no table entry, so each one's type is taken from what the variant holds,
// and a kind not listed here is read as text. The fields come back in key order, not in the order
// the host first gave them.
Record record_of(const QVariant& v) {
  Record r;
  const QVariantMap m = v.toMap();
  for (auto it = m.begin(); it != m.end(); ++it) {
    const QVariant& f = it.value();
    Type t = Type::Text;
    switch (f.typeId()) {
      case QMetaType::Bool: t = Type::Bool; break;
      case QMetaType::Int: t = Type::Int; break;
      case QMetaType::Double:
      case QMetaType::Float: t = Type::Float; break;
      case QMetaType::QStringList: t = Type::Texts; break;
      case QMetaType::QVariantList: t = Type::List; break;
      default: break;
    }
    r.fields.emplace_back(it.key().toStdString(), from_variant(f, t));
  }
  return r;
}

Prop from_variant(const QVariant& v, Type t) {
  switch (t) {
    case Type::Bool: return v.toBool();
    case Type::Int: return int_of(v);
    case Type::Float: return v.toFloat();
    case Type::Text: return v.toString().toStdString();
    // HexArgb writes "#AARRGGBB", the form the table's starting colours use, so a colour reads
    // back in the notation it was given in.
    case Type::Color: return v.value<QColor>().name(QColor::HexArgb).toStdString();
    case Type::Texts: {
      std::vector<std::string> out;
      for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
      return out;
    }
    case Type::Floats: {
      std::vector<float> out;
      for (const QVariant& f : v.toList()) out.push_back(f.toFloat());
      return out;
    }
    case Type::Record: {
      std::vector<Record> one;
      one.push_back(record_of(v));
      return one;
    }
    case Type::List: {
      std::vector<Record> out;
      for (const QVariant& r : v.toList()) out.push_back(record_of(r));
      return out;
    }
  }
  return false;
}

}  // namespace

// One list of a global: rows of records, their fields as roles (by the names
// of the first rows the list was given) and the whole row as `record`;
// `count` is the number of rows, told as it changes.
class RecordListModel final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  explicit RecordListModel(QObject* parent) : QAbstractListModel(parent) {}
  int count() const { return static_cast<int>(rows_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override {
    // The model is flat: rows exist only under the invalid root index, and a row has no children
    // of its own.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const Record& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == RECORD_ROLE) return record_variant(r);
    // A role leads to a field name, which is then looked up in this row. A row lacking that field
    // answers an invalid variant, which the markup sees as undefined.
    auto it = roles_.find(role);
    if (it == roles_.end()) return {};
    const Prop* p = r.find(it.value().toStdString());
    return p ? to_variant(*p) : QVariant();
  }
  QHash<int, QByteArray> roleNames() const override { return roles_; }

  // The roles are learned inside the reset because views read roleNames() again when it ends.
  // count_changed follows endResetModel(), so its listeners find the new rows in place, and it is
  // silent when the number of rows is the same.
  void reset(std::vector<Record> rows) {
    const std::size_t before = rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    learn_roles();
    endResetModel();
    if (rows_.size() != before) emit count_changed();
  }
  // dataChanged without a role list tells views that the whole row may differ. The number of rows
  // cannot change here, so an index past the end is refused.
  bool set_row(std::size_t i, Record row) {
    if (i >= rows_.size()) return false;
    rows_[i] = std::move(row);
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at);
    return true;
  }
  const std::vector<Record>& rows() const { return rows_; }

 signals:
  void count_changed();

 private:
  static constexpr int RECORD_ROLE = Qt::UserRole;
  // Roles are fixed by the front row of the first non-empty list: fields "a" and "b" become
  // UserRole + 1 and UserRole + 2 beside "record". From then on the table holds more than one role
  // and is left alone, so a field that first appears later is reached only through `record`.
  void learn_roles() {
    if (roles_.size() > 1 || rows_.empty()) return;
    roles_.clear();
    roles_.insert(RECORD_ROLE, "record");
    int next = RECORD_ROLE + 1;
    for (const auto& [n, v] : rows_.front().fields) roles_.insert(next++, QByteArray::fromStdString(n));
  }
  std::vector<Record> rows_;
  QHash<int, QByteArray> roles_{{Qt::UserRole, "record"}};
};

// One global as the markup sees it: a property map whose bound names the
// markup cannot write, with the global's callbacks as methods.
class GlobalMap : public QQmlPropertyMap {
  Q_OBJECT
 public:
  // QQmlPropertyMap builds its meta-object from the type of the pointer it is given. Passing the
  // derived class's own `this` is what makes that class's invokable methods visible to the markup.
  // There is no QObject parent, as Impl::maps owns the object.
  template <class Derived>
  GlobalMap(Derived* self, QtMenuGlobals::Impl* impl, Global g) : QQmlPropertyMap(self, nullptr), impl_(impl), global_(g) {}
  GlobalMap(QtMenuGlobals::Impl* impl, Global g) : GlobalMap(this, impl, g) {}

 protected:
  QVariant updateValue(const QString& key, const QVariant& input) override;
  void call(std::string_view name, std::vector<Prop> args);
  QtMenuGlobals::Impl* impl_;
  Global global_;
};

// Each method packs its arguments, in order, for the callback of the same name. Fractions are
// narrowed to float because a Prop has no double.
class PauseMap final : public GlobalMap {
  Q_OBJECT
 public:
  explicit PauseMap(QtMenuGlobals::Impl* impl) : GlobalMap(this, impl, Global::PauseBridge) {}
  Q_INVOKABLE void activate(int item) { call("activate", {std::int32_t{item}}); }
  Q_INVOKABLE void choose(int item, int choice) { call("choose", {std::int32_t{item}, std::int32_t{choice}}); }
  Q_INVOKABLE void set_value(int item, double fraction) {
    call("set_value", {std::int32_t{item}, static_cast<float>(fraction)});
  }
  Q_INVOKABLE void step(int item, int delta) { call("step", {std::int32_t{item}, std::int32_t{delta}}); }
  Q_INVOKABLE void answer(bool act) { call("answer", {act}); }
};

// The names shared with PauseMap do not clash, since callbacks are kept by global and name
// together.
class SettingsMap final : public GlobalMap {
  Q_OBJECT
 public:
  explicit SettingsMap(QtMenuGlobals::Impl* impl) : GlobalMap(this, impl, Global::SettingsBridge) {}
  Q_INVOKABLE void activate(int row) { call("activate", {std::int32_t{row}}); }
  Q_INVOKABLE void choose(int row, int choice) { call("choose", {std::int32_t{row}, std::int32_t{choice}}); }
  Q_INVOKABLE void set_value(int row, double fraction) {
    call("set_value", {std::int32_t{row}, static_cast<float>(fraction)});
  }
  Q_INVOKABLE void step(int row, int delta) { call("step", {std::int32_t{row}, std::int32_t{delta}}); }
  Q_INVOKABLE void back() { call("back", {}); }
  Q_INVOKABLE void select_section(int section) { call("select_section", {std::int32_t{section}}); }
};

struct QtMenuGlobals::Impl {
  QQmlEngine* engine = nullptr;
  std::array<std::unique_ptr<GlobalMap>, 4> maps;
  // These pointers do not own: each model is a child of its global's map and goes with it.
  std::map<std::pair<Global, std::string>, RecordListModel*> lists;
  std::map<std::pair<Global, std::string>, Callback> callbacks;
  // A QPointer turns null by itself if the root is deleted elsewhere, so later calls find no root
  // instead of a dangling one.
  QPointer<QObject> root;
  std::int32_t view = 0;
  std::int32_t window_scheme = 0;
  float scale = 1;
  float width = 0;
  float height = 0;
  std::shared_ptr<MarkupWindow> window;
  bool making_window = false;

  // The enumerator's number is the index, so it must agree with the order in which the constructor
  // fills the four slots.
  GlobalMap& map(Global g) { return *maps[static_cast<std::size_t>(g)]; }

  // Stores a value unless it equals the held one; answers whether it changed.
  bool store(Global g, std::string_view name, const QVariant& v) {
    GlobalMap& m = map(g);
    const QString key = qstr(name);
    // Skipping an equal value spares the bindings that read it a needless run. insert() does not
    // pass through updateValue(), which is how computed properties can be stored here although the
    // markup may not write them.
    if (m.contains(key) && m.value(key) == v) return false;
    m.insert(key, v);
    return true;
  }
  void store_prop(const Entry& e, const Prop& p) {
    // std::get requires the string alternative. Both colours in the table are computed ones, which
    // set_property() refuses, so only the table's own strings arrive here.
    QVariant v = e.type == Type::Color ? QVariant(QColor(qstr(std::get<std::string>(p)))) : to_variant(p);
    if (e.type == Type::Record) {
      const auto* one = std::get_if<std::vector<Record>>(&p);
      // The single record is taken out of its vector so that the markup reads its fields directly.
      // An empty vector becomes an empty map, whose fields read as undefined.
      v = one && !one->empty() ? QVariant(record_variant(one->front())) : QVariant(QVariantMap{});
    }
    store(e.global, e.name, v);
  }

  void update_bindings() {
    const bool touch = map(Global::UiMetrics).value("touch").toBool();
    const float dp = map(Global::UiMetrics).value("dp").toFloat();
    store(Global::UiMetrics, "focus_visible", map(Global::UiMetrics).value("input_mode").toInt() == 0);
    // With touch the size follows dp, so dp 1.5 gives 48 * 1.5 = 72; without touch it is 40
    // whatever dp is.
    store(Global::UiMetrics, "min_target", static_cast<double>(touch ? static_cast<float>(48.0 * static_cast<double>(dp)) : 40.0f));
    // Only scheme 1 is dark; 0 and other values take the light colours, while color_scheme passes
    // the number on as it is.
    const bool dark = window_scheme == 1;
    store(Global::ColorScheme, "color_scheme", static_cast<int>(window_scheme));
    store(Global::ColorScheme, "dark", dark);
    store(Global::ColorScheme, "background", QColor(dark ? "#ff1c1c1c" : "#fffafafa"));
    store(Global::ColorScheme, "foreground", QColor(dark ? "#ffffffff" : "#e6000000"));
  }

  // The entry of a name, or one logged error naming it.
  const Entry* entry(Global g, std::string_view name, Type want_class) {
    const Entry* e = find_entry(g, name);
    // `want_class` only separates lists from the rest: callers pass Type::Bool to mean any
    // property that is not a list, not a boolean one.
    const bool list = want_class == Type::List;
    if (e == nullptr || (e->type == Type::List) != list) {
      base::log::error(GLOBALS_LOG, "{} has no {} \"{}\"; ignored", global_name(g), list ? "list" : "property", name);
      return nullptr;
    }
    return e;
  }

  void apply_view() {
    if (root) root->setProperty("view", static_cast<int>(view));
  }

  // The views the root's slots hold now.
  std::vector<QPointer<QObject>> shown_views() const {
    std::vector<QPointer<QObject>> shown;
    if (!root) return shown;
    // The loader is recognised by its class name because its C++ class is not in Qt's public
    // headers. Only direct children of the root are looked at, and a loader without an item adds
    // nothing.
    for (QObject* child : root->children())
      if (child->inherits("QQuickLoader"))
        if (auto* v = child->property("item").value<QObject*>()) shown.emplace_back(v);
    return shown;
  }

  // A view that went is out of the scene and its bindings no longer run; its
  // teardown costs about as much as a small view's making. So that a switch
  // shows the new view without that wait, the old one is kept, out of the
  // root's objects, until the window has drawn the next frame, and deleted
  // on the event loop's next turn (the next frame's). Without a window there
  // is no frame to wait for: it goes at once.
  void retire(const std::vector<QPointer<QObject>>& before) {
    QQuickWindow* w = nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(root.data())) w = item->window();
    const std::vector<QPointer<QObject>> now = shown_views();
    bool kept = false;
    for (const QPointer<QObject>& v : before) {
      // Skips views that are already deleted, whose pointer is null, and those still on show.
      if (!v || std::find(now.begin(), now.end(), v) != now.end()) continue;
      if (w == nullptr) continue;
      // The loader has already queued the old view's deletion, and the flush at the end of this
      // method would carry it out. Taking the event back keeps the view alive, and the new parent
      // makes it findable later and deletes it should the globals end first.
      QCoreApplication::removePostedEvents(v.data(), QEvent::DeferredDelete);
      v->setParent(&leaving);
      kept = true;
    }
    // Two switches before a frame is drawn share one connection: the handler goes through the
    // children of `leaving`, so it finds the views of both.
    if (kept && !leaving_watch) {
      leaving_watch = QObject::connect(
          w, &QQuickWindow::afterRendering, &leaving,
          [this] {
            // Disconnecting makes the handler run for one frame only, and clearing the handle lets
            // the next switch connect again. The views are only queued for deletion, because the
            // signal comes while the window is still rendering.
            QObject::disconnect(leaving_watch);
            leaving_watch = {};
            for (QObject* v : leaving.children()) v->deleteLater();
          },
          Qt::DirectConnection);
    }
    // Runs the deletions still queued in this thread, among them those of old views that had no
    // window to wait for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Parent of the views kept until the next frame; declared last so that
  // they go before the globals their markup read.
  QObject leaving;
  QMetaObject::Connection leaving_watch;
};

// Qt calls this for writes from the markup only. Returning the held value leaves the property as
// it was. An accepted value keeps the type the markup gave it, and property() converts on reading:
// 2.7 written to "ui_row" is read by the host as 2.
QVariant GlobalMap::updateValue(const QString& key, const QVariant& input) {
  const Entry* e = find_entry(global_, key.toStdString());
  if (e == nullptr || e->bound || e->type == Type::List) {
    base::log::error(GLOBALS_LOG, "{}.{} cannot be written by the markup; ignored", global_name(global_),
                     key.toStdString());
    return value(key);
  }
  return input;
}

void GlobalMap::call(std::string_view name, std::vector<Prop> args) {
  auto it = impl_->callbacks.find({global_, std::string(name)});
  // A call nobody listens to is dropped without a log line, so the host may register only the
  // callbacks it needs.
  if (it == impl_->callbacks.end() || !it->second) return;
  it->second(args);
}


// The navigation id of an element, attached as `Nav.id` ("target|…", "t|…").
class NavAttached final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString id READ id WRITE set_id NOTIFY id_changed)
 public:
  explicit NavAttached(QObject* parent) : QObject(parent) {}
  QString id() const { return id_; }
  void set_id(const QString& id) {
    if (id == id_) return;
    id_ = id;
    emit id_changed();
  }
 signals:
  void id_changed();

 private:
  QString id_;
};

class Nav final : public QObject {
  Q_OBJECT
  QML_ATTACHED(NavAttached)
 public:
  // The attached object is a child of the element it describes and is deleted with it.
  static NavAttached* qmlAttachedProperties(QObject* object) { return new NavAttached(object); }
};

namespace {

// Which globals each live engine offers.
std::map<const QQmlEngine*, QtMenuGlobals::Impl*>& engines() {
  // Singleton providers are plain functions that receive just the engine, so this map is their way
  // to the globals belonging to it.
  static std::map<const QQmlEngine*, QtMenuGlobals::Impl*> m;
  return m;
}

template <Global G>
QObject* singleton(QQmlEngine* engine, QJSEngine*) {
  auto it = engines().find(engine);
  if (it == engines().end()) {
    base::log::error(GLOBALS_LOG, "the engine has no menu globals");
    return nullptr;
  }
  QObject* o = &it->second->map(G);
  // The engine would otherwise own the singleton and delete it, while Impl::maps deletes it too.
  QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
  return o;
}

void register_singletons() {
  // QML type registration holds for the whole process, so it runs once however many menus are
  // built; the provider then picks the objects by engine.
  static std::once_flag once;
  std::call_once(once, [] {
    const QByteArray uri = QByteArray(GLOBALS_URI.data(), static_cast<qsizetype>(GLOBALS_URI.size()));
    qmlRegisterSingletonType<GlobalMap>(uri.constData(), 1, 0, "PauseBridge", singleton<Global::PauseBridge>);
    qmlRegisterSingletonType<GlobalMap>(uri.constData(), 1, 0, "SettingsBridge", singleton<Global::SettingsBridge>);
    qmlRegisterSingletonType<GlobalMap>(uri.constData(), 1, 0, "UiMetrics", singleton<Global::UiMetrics>);
    qmlRegisterSingletonType<GlobalMap>(uri.constData(), 1, 0, "ColorScheme", singleton<Global::ColorScheme>);
    qmlRegisterUncreatableType<Nav>(uri.constData(), 1, 0, "Nav", "Nav is an attached id");
    register_text_types(uri.constData());
    register_box_layout(uri.constData());
    register_setting_row_types();
    register_hint_line_types();
    register_card_layout_types();
    qmlRegisterModule(uri.constData(), 1, 0);
  });
}

}  // namespace

QtMenuGlobals::QtMenuGlobals(QQmlEngine& engine) : impl_(std::make_unique<Impl>()) {
  impl_->engine = &engine;
  impl_->maps[0] = std::make_unique<PauseMap>(impl_.get());
  impl_->maps[1] = std::make_unique<SettingsMap>(impl_.get());
  impl_->maps[2] = std::make_unique<GlobalMap>(impl_.get(), Global::UiMetrics);
  impl_->maps[3] = std::make_unique<GlobalMap>(impl_.get(), Global::ColorScheme);
  for (const Entry& e : table()) {
    if (e.type == Type::List) {
      // The property holds this one model for the life of the globals. Later list changes go
      // through the model's signals, so bindings to the list never need a new object.
      auto* model = new RecordListModel(&impl_->map(e.global));
      impl_->lists[{e.global, std::string(e.name)}] = model;
      impl_->map(e.global).insert(qstr(e.name), QVariant::fromValue(static_cast<QObject*>(model)));
    } else {
      impl_->store_prop(e, e.initial);
    }
  }
  // This needs the loop above to be finished, since it reads touch, dp and input_mode from the
  // map.
  impl_->update_bindings();
  register_singletons();
  engines()[&engine] = impl_.get();
}

QtMenuGlobals::~QtMenuGlobals() {
  auto it = engines().find(impl_->engine);
  // The entry is removed only if it is still this object's, so globals built later on the same
  // engine keep theirs.
  if (it != engines().end() && it->second == impl_.get()) engines().erase(it);
}

void QtMenuGlobals::set_property(Global global, std::string_view name, Prop value) {
  const Entry* e = impl_->entry(global, name, Type::Bool);
  if (e == nullptr) return;
  if (e->bound) {
    base::log::error(GLOBALS_LOG, "{}.{} is computed, not written; ignored", global_name(global), name);
    return;
  }
  if (e->type == Type::Record) {
    base::log::error(GLOBALS_LOG, "{}.{} is a record; ignored", global_name(global), name);
    return;
  }
  impl_->store_prop(*e, value);
  // focus_visible and min_target derive from other UiMetrics properties, so they are brought up to
  // date before the call returns.
  if (global == Global::UiMetrics) impl_->update_bindings();
}

void QtMenuGlobals::set_record(Global global, std::string_view name, Record value) {
  const Entry* e = impl_->entry(global, name, Type::Bool);
  if (e == nullptr) return;
  if (e->type != Type::Record) {
    base::log::error(GLOBALS_LOG, "{}.{} is not a record; ignored", global_name(global), name);
    return;
  }
  // The record is replaced as a whole: a field missing from the new value is gone, not kept from
  // the old one.
  impl_->store(global, name, record_variant(value));
}

Prop QtMenuGlobals::property(Global global, std::string_view name) const {
  const Entry* e = impl_->entry(global, name, Type::Bool);
  if (e == nullptr) return false;
  // The value is read from the map itself, so what the markup wrote is seen here as well. An
  // unknown name is logged and answers false.
  const QVariant v = impl_->map(global).value(qstr(name));
  if (e->type == Type::Record) return from_variant(v, Type::Record);
  return from_variant(v, e->type);
}

void QtMenuGlobals::reset_list(Global global, std::string_view name, std::vector<Record> rows) {
  if (impl_->entry(global, name, Type::List) == nullptr) return;
  RecordListModel* m = impl_->lists.at({global, std::string(name)});
  // A reset makes views rebuild their delegates, so giving a list the rows it already holds does
  // nothing. The at() above cannot miss, as the constructor made a model for each list in the
  // table.
  if (m->rows() == rows) return;
  m->reset(std::move(rows));
}

void QtMenuGlobals::set_list_row(Global global, std::string_view name, std::size_t index, Record row) {
  if (impl_->entry(global, name, Type::List) == nullptr) return;
  RecordListModel* m = impl_->lists.at({global, std::string(name)});
  // An index equal to the size is refused too: rows are added only by giving the whole list to
  // reset_list().
  if (index < m->rows().size() && m->rows()[index] == row) return;
  if (!m->set_row(index, std::move(row)))
    base::log::error(GLOBALS_LOG, "{}.{} has no row {}; ignored", global_name(global), name, index);
}

std::size_t QtMenuGlobals::list_size(Global global, std::string_view name) const {
  if (impl_->entry(global, name, Type::List) == nullptr) return 0;
  return impl_->lists.at({global, std::string(name)})->rows().size();
}

void QtMenuGlobals::on_callback(Global global, std::string_view name, Callback callback) {
  // One callback is held per name, so a second registration replaces the first. The name is not
  // checked against any table.
  impl_->callbacks[{global, std::string(name)}] = std::move(callback);
}

void QtMenuGlobals::raise(Global global, std::string_view name, CallbackArgs args) {
  auto it = impl_->callbacks.find({global, std::string(name)});
  if (it != impl_->callbacks.end() && it->second) it->second(args);
}

// The window's pixel size is not worked out again here; it takes the new scale at the next
// resize_window(), so set the scale first.
void QtMenuGlobals::set_window_scale(float scale) {
  impl_->scale = scale;
  if (impl_->window) impl_->window->scale_factor = scale;
}

void QtMenuGlobals::resize_window(float width, float height) {
  impl_->width = width;
  impl_->height = height;
  if (impl_->window) {
    const auto px = [&](float v) {
      // The size is multiplied by the scale, cut to whole pixels and held within 1 to 16384: 1280
      // at scale 1.5 gives 1920, while 0 or NaN gives 1. A scale that is not positive counts as 1.
      const double d = static_cast<double>(v) * static_cast<double>(impl_->scale > 0 ? impl_->scale : 1.0f);
      return static_cast<std::uint32_t>(std::isfinite(d) && d >= 1 ? std::min(d, 16384.0) : 1.0);
    };
    impl_->window->size = {px(width), px(height)};
  }
}

void QtMenuGlobals::set_view(std::int32_t view) {
  impl_->view = view;
  // The views on show must be noted before the switch, because retire() finds those that left by
  // comparing this list with what the loaders hold afterwards.
  const std::vector<QPointer<QObject>> shown = impl_->shown_views();
  impl_->apply_view();
  impl_->retire(shown);
}

std::int32_t QtMenuGlobals::view() const {
  if (impl_->root) {
    bool ok = false;
    // The root's own property is preferred, since the markup may have changed it; the stored
    // number answers when there is no root or its property is not a number.
    const int v = impl_->root->property("view").toInt(&ok);
    if (ok) return v;
  }
  return impl_->view;
}

QObject& QtMenuGlobals::object(Global global) { return impl_->map(global); }

QAbstractItemModel* QtMenuGlobals::list_model(Global global, std::string_view name) {
  auto it = impl_->lists.find({global, std::string(name)});
  return it == impl_->lists.end() ? nullptr : it->second;
}

void QtMenuGlobals::set_root(QObject* root) {
  // The stored view is applied at once, so one chosen before the root existed is not lost. The
  // root joins the window's scene only in window()'s first successful call, so it has to be set
  // before that.
  impl_->root = root;
  impl_->apply_view();
}

void QtMenuGlobals::set_window_scheme(std::int32_t scheme) {
  impl_->window_scheme = scheme;
  impl_->update_bindings();
}

float QtMenuGlobals::window_scale() const { return impl_->scale; }
float QtMenuGlobals::window_width() const { return impl_->width; }
float QtMenuGlobals::window_height() const { return impl_->height; }

Expected<MarkupWindow*, std::string> QtMenuGlobals::window() {
  if (impl_->window) return impl_->window.get();
  // Asking for the window again while the host is still creating it would start a second one, so
  // the program stops instead.
  if (impl_->making_window) base::panic("reentrant init");
  impl_->making_window = true;
  auto made = MarkupHost::create_renderer();
  impl_->making_window = false;
  if (!made) return fail(made.error());
  // The menu's two faces, once per process (a refused face stops the program).
  register_menu_fonts();
  impl_->window = std::move(*made);
  // Scale and size set before the window existed were only stored, and are applied now, the scale
  // first. If no size was ever given, 0 by 0 becomes 1 by 1 pixel.
  impl_->window->scale_factor = impl_->scale;
  resize_window(impl_->width, impl_->height);
  if (auto* item = qobject_cast<QQuickItem*>(impl_->root.data())) {
    QQuickItem* content = impl_->window->window().contentItem();
    // This sets the visual parent only; the root's owner still has to delete it, and takes it out
    // of the scene beforehand.
    item->setParentItem(content);
  }
  return impl_->window.get();
}

std::string nav_id(const QObject* object) {
  if (object == nullptr) return {};
  // `false` keeps the lookup from creating an attached object, so asking about an element without
  // an id leaves it untouched and answers an empty string.
  const auto* nav = qobject_cast<NavAttached*>(qmlAttachedPropertiesObject<Nav>(object, false));
  return nav ? nav->id().toStdString() : std::string();
}

void set_nav_id(QObject* object, const QString& id) {
  if (object == nullptr) return;
  // `true` creates the attached object when the element has none yet, so an id can be given to
  // elements whose markup does not set one.
  if (auto* nav = qobject_cast<NavAttached*>(qmlAttachedPropertiesObject<Nav>(object, true))) nav->set_id(id);
}

}  // namespace velk::markupui

#include "qt_globals.moc"
