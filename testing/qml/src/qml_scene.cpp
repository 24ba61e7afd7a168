/*
 * Turns JSON into the menu globals' values and back, and hosts one QML root at a time in an
 * offscreen window. `create` sets up device, platform, fonts, window, engine and globals;
 * `set_globals` then fills in state and `load` puts a root item into the window's content item.
 * Pointer calls look an item up with `find`, map a point of it to the scene and send Qt events to
 * the window. What the markup raises lands in two separate logs: global callbacks in `callbacks_`,
 * the root's signals in `signal_log` through one SignalRecorder each. `render` draws into a
 * texture and reads it back, and `write_png` builds on that.
 */
#include "velk/testing/qml_scene.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QMetaMethod>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtGui/QColor>
#include <QtGui/QEventPoint>
#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtTest/QTest>
#include <QtQml/QJSValue>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <cmath>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/screenshot.hpp"
#include "markupui/host.hpp"
#include "markupui/menu_fonts.hpp"
#include "markupui/text_measure.hpp"
#include "velk/base/file.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/testing/recording_menu_globals.hpp"
#include "velk/testing/texture_readback.hpp"

namespace velk::testing {

using markupui::Global;
using markupui::Prop;
using markupui::Record;
using nlohmann::json;

namespace {

// Used in both directions: globals_json takes its object names from here and set_globals looks its
// keys up here. A global left out would be written under "?" and refused when read.
constexpr std::pair<Global, const char*> GLOBALS[] = {{Global::PauseBridge, "PauseBridge"},
                                                      {Global::SettingsBridge, "SettingsBridge"},
                                                      {Global::UiMetrics, "UiMetrics"},
                                                      {Global::ColorScheme, "ColorScheme"}};

const char* global_name(Global g) {
  for (const auto& [global, name] : GLOBALS)
    if (global == g) return name;
  return "?";
}

// The callbacks the markup raises on each global.
constexpr std::pair<Global, const char*> CALLBACKS[] = {
    {Global::PauseBridge, "activate"},       {Global::PauseBridge, "choose"},
    {Global::PauseBridge, "set_value"},      {Global::PauseBridge, "step"},
    {Global::PauseBridge, "answer"},         {Global::SettingsBridge, "activate"},
    {Global::SettingsBridge, "choose"},      {Global::SettingsBridge, "set_value"},
    {Global::SettingsBridge, "step"},        {Global::SettingsBridge, "back"},
    {Global::SettingsBridge, "select_section"}};

// A length as the markup writes it, read back as a JSON number.
json length_json(float f) { return std::strtod(markupui::number_text(f).c_str(), nullptr); }

// Declared ahead because the two conversions call each other: a record's fields are properties,
// and a property may be a list of records.
json prop_json(const Prop& p);
json record_json(const Record& r) {
  json o = json::object();
  for (const auto& [n, v] : r.fields) o[n] = prop_json(v);
  return o;
}
json prop_json(const Prop& p) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        // Handing the float straight to json would widen it to a double, so 0.1f would come out as
        // 0.10000000149011612. Going through the markup's text form avoids that.
        if constexpr (std::is_same_v<T, float>) {
          return length_json(v);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          json a = json::array();
          for (float f : v) a.push_back(length_json(f));
          return a;
        } else if constexpr (std::is_same_v<T, std::vector<Record>>) {
          json a = json::array();
          for (const Record& r : v) a.push_back(record_json(r));
          return a;
        } else {
          return json(v);
        }
      },
      p);
}

// Clamps to the int32 range; callers have already checked that the value is an integer. Unsigned
// values take their own path because one above the int64 maximum would turn negative in
// get<int64_t>: 18446744073709551615 would become -1 instead of 2147483647.
std::int32_t int32_of(const json& v) {
  if (v.is_number_unsigned()) return static_cast<std::int32_t>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT32_MAX));
  const auto i = v.get<std::int64_t>();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, INT32_MIN, INT32_MAX));
}

Prop json_prop(const json& v);
Record json_record(const json& o) {
  Record r;
  for (auto it = o.begin(); it != o.end(); ++it) r.fields.emplace_back(it.key(), json_prop(it.value()));
  return r;
}
// The order of the tests matters: is_number is also true for integers, so they are caught first.
// 14 becomes an int32 and 14.0 a float.
Prop json_prop(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return int32_of(v);
  if (v.is_number()) return static_cast<float>(v.get<double>());
  if (v.is_string()) return v.get<std::string>();
  // A nested object becomes a list with one row. set_globals handles objects at the top level of a
  // global itself and writes those as records.
  if (v.is_object()) return std::vector<Record>{json_record(v)};
  if (v.is_array()) {
    // Both flags start false for an empty array, which therefore ends up as an empty list of
    // records. [1, 2.5] becomes floats throughout, the integer included.
    bool texts = !v.empty(), numbers = !v.empty();
    for (const json& e : v) {
      texts = texts && e.is_string();
      numbers = numbers && e.is_number();
    }
    if (texts) return v.get<std::vector<std::string>>();
    if (numbers) {
      std::vector<float> out;
      for (const json& e : v) out.push_back(static_cast<float>(e.get<double>()));
      return out;
    }
    // Reached by empty, mixed and record arrays. Elements that are no objects are dropped, so [1,
    // {"a": 2}] gives a single row.
    std::vector<Record> rows;
    for (const json& e : v)
      if (e.is_object()) rows.push_back(json_record(e));
    return rows;
  }
  // Null ends here and becomes an empty string.
  return std::string();
}

// Strings are written as JSON with quotes and escapes, so a comma inside a text cannot be taken
// for the next argument in a logged call: choose("a, b") has one argument, choose("a", "b") two.
std::string prop_text(const Prop& p) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int32_t>) return std::to_string(v);
        else if constexpr (std::is_same_v<T, float>) return markupui::number_text(v);
        else if constexpr (std::is_same_v<T, std::string>) return json(v).dump();
        else return prop_json(Prop(v)).dump();
      },
      p);
}

// A value the markup passed, as compact JSON ("true", "3", "\"x\"", "{…}").
std::string variant_text(QVariant v) {
  // Script values are unwrapped into plain variants before the JSON conversion. The exact type is
  // compared as well, because canConvert alone is also true for types that merely convert to
  // QJSValue.
  if (v.canConvert<QJSValue>() && v.metaType() == QMetaType::fromType<QJSValue>()) v = v.value<QJSValue>().toVariant();
  // A QJsonDocument holds only an array or an object, so the value is wrapped in an array and the
  // brackets are cut off again: "[true]" has 6 characters, and the 4 from index 1 are "true".
  QJsonArray one;
  one.append(QJsonValue::fromVariant(v));
  QByteArray text = QJsonDocument(one).toJson(QJsonDocument::Compact);
  return text.mid(1, text.size() - 2).toStdString();
}

std::string type_name(const QObject* o) {
  QString n = QString::fromLatin1(o->metaObject()->className());
  // The QML engine appends a running number to the class names it generates, which would make
  // listings differ between runs. "MenuRow_QMLTYPE_3" becomes "MenuRow", and
  // "QQuickRectangle_QML_12" first loses its suffix and then the six letters of "QQuick", leaving
  // "Rectangle".
  static const QRegularExpression suffix(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
  n.remove(suffix);
  if (n.startsWith(QLatin1String("QQuick"))) n = n.mid(6);
  return n.toStdString();
}

// The role and label the markup gave the item (Accessible.role, .name).
std::pair<std::string, std::string> accessible_of(const QQuickItem* item) {
  for (const QObject* child : item->children()) {
    // The attached object is a QObject child of the item, and its class belongs to Qt's private
    // headers, so it is recognised by class name and read through properties.
    if (std::string_view(child->metaObject()->className()) != "QQuickAccessibleAttached") continue;
    const int role = child->property("role").toInt();
    std::string r;
    switch (role) {
      case QAccessible::StaticText: r = "text"; break;
      case QAccessible::Button: r = "button"; break;
      // An empty role makes tree() leave out the label too.
      case QAccessible::NoRole: r = ""; break;
      default: {
        const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
        // Other roles use the enum key in lower case, so CheckBox reads "checkbox"; a value
        // without a key is written as its number.
        r = key ? QString::fromLatin1(key).toLower().toStdString() : std::to_string(role);
      }
    }
    return {r, child->property("name").toString().toStdString()};
  }
  return {};
}

// Visits the parent before its children. A false from `f` skips only that item's children;
// siblings are still visited, so a search that wants to stop must keep refusing.
void each_item(QQuickItem* item, int depth, const std::function<bool(QQuickItem*, int)>& f) {
  if (!f(item, depth)) return;
  for (QQuickItem* child : item->childItems()) each_item(child, depth + 1, f);
}

// A touch screen registered with Qt, so that its touches are tracked as a
// platform's are.
QPointingDevice* touch_screen() {
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

// Makes the device on the first call and keeps the outcome for the whole process. A failure is
// kept as well: later calls do not try again and report the same text through `why`.
std::shared_ptr<render::gpu::Device> shared_device(std::string& why) {
  static std::string failure;
  static std::shared_ptr<render::gpu::Device> device = [] {
    // Set before the device is created, so that the graphics libraries find the values when they
    // start. The last argument 0 leaves a value already in the environment alone.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto d = render::gpu::create_gles_headless_device();
    if (!d) {
      failure = "no headless GL ES device: " + d.error().message;
      return std::shared_ptr<render::gpu::Device>();
    }
    return *d;
  }();
  why = failure;
  return device;
}

// Records one signal of the scene root, in the shared order, as QSignalSpy
// does: a receiver whose one slot takes any arguments.
class SignalRecorder final : public QObject {
 public:
  SignalRecorder(QObject* sender, const QMetaMethod& signal, std::vector<std::string>& log)
      : signal_(signal), log_(log) {
    // The class has no Q_OBJECT, so metaObject() is QObject's and methodCount() is the first index
    // past its methods. Connecting to that index routes the signal into qt_metacall. The direct
    // connection matters because the argument pointers are valid only during the emission.
    QMetaObject::connect(sender, signal.methodIndex(), this, metaObject()->methodCount(), Qt::DirectConnection);
  }
  int qt_metacall(QMetaObject::Call call, int id, void** args) override {
    // QObject takes off its own method count, so the index connected above arrives as 0. A
    // negative result means the base class has dealt with the call.
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    if (id == 0) {
      std::string line = signal_.name().toStdString() + "(";
      for (int i = 0; i < signal_.parameterCount(); ++i) {
        if (i) line += ", ";
        // args[0] is the place for a return value, so parameter i sits at args[i + 1].
        line += variant_text(QVariant(signal_.parameterMetaType(i), args[i + 1]));
      }
      log_.push_back(line + ")");
    }
    return id - 1;
  }

 private:
  QMetaMethod signal_;
  std::vector<std::string>& log_;
};

}  // namespace

// The maps are copied in the order properties, records, lists. If one name occurs in several of
// them, the later one replaces the earlier. Every global gets an object, even an empty one.
json globals_json(const RecordingMenuGlobals& r) {
  json out = json::object();
  for (const auto& [g, name] : GLOBALS) out[name] = json::object();
  for (const auto& [key, value] : r.properties) out[global_name(key.first)][key.second] = prop_json(value);
  for (const auto& [key, value] : r.records) out[global_name(key.first)][key.second] = record_json(value);
  for (const auto& [key, rows] : r.lists) out[global_name(key.first)][key.second] = prop_json(Prop(rows));
  // Left out until scale, width and height are all positive, since set_globals refuses a zero in
  // any of them.
  if (r.window_scale > 0 && r.window_size.first > 0 && r.window_size.second > 0)
    out["window"] = {{"scale", length_json(r.window_scale)},
                     {"width", length_json(r.window_size.first)},
                     {"height", length_json(r.window_size.second)}};
  out["view"] = r.view();
  return out;
}

// Differs from json_prop: fractions stay doubles, an object becomes a map rather than a list of
// one row, arrays keep mixed elements, and null becomes an invalid QVariant.
QVariant json_variant(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return static_cast<int>(int32_of(v));
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_array()) {
    QVariantList l;
    for (const json& e : v) l.push_back(json_variant(e));
    return l;
  }
  if (v.is_object()) {
    QVariantMap m;
    for (auto it = v.begin(); it != v.end(); ++it) m.insert(QString::fromStdString(it.key()), json_variant(it.value()));
    return m;
  }
  return {};
}

struct QmlScene::Impl {
  QmlSceneOptions options;
  std::shared_ptr<render::gpu::Device> device;
  std::shared_ptr<markupui::MarkupWindow> window;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<markupui::QtMenuGlobals> globals;
  std::unique_ptr<QQuickItem> root;
  std::vector<std::unique_ptr<SignalRecorder>> recorders;
  std::vector<std::string> signal_log;

  QPointF scene_point(QQuickItem* item, double x, double y) const { return item->mapToScene(QPointF(x, y)); }

  // Carries out pending deleteLater calls at once instead of leaving them to an event loop, so the
  // next call does not meet items that are already on their way out.
  void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // Qt's convention: a move names no button as its cause, while `buttons` is the state after the
    // event. A press therefore passes the left button in both and a release passes it only in
    // `button`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, at, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window->window(), &e);
  }
  void touch_at(QPointF at) {
    QWindow* w = &window->window();
    // Each touchEvent sequence is sent when its temporary object dies at the end of the statement,
    // so press and release reach the window as two events.
    QTest::touchEvent(w, touch_screen()).press(0, at.toPoint(), w);
    QTest::touchEvent(w, touch_screen()).release(0, at.toPoint(), w);
  }
};

QmlScene::QmlScene(QmlSceneOptions options) : options_(options), impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

QmlScene::~QmlScene() {
  // The order is deliberate: recorders stop listening before the root is deleted, and the root and
  // the globals go before the engine they were built with.
  impl_->recorders.clear();
  impl_->root.reset();
  impl_->globals.reset();
  impl_->engine.reset();
}

Expected<std::unique_ptr<QmlScene>, std::string> QmlScene::create(QmlSceneOptions options) {
  std::string why;
  // A device given by the caller wins; `why` is filled only on the shared path.
  auto device = options.device ? options.device : shared_device(why);
  if (!device) return fail(why);
  if (auto installed = markupui::MarkupHost::init_platform(markupui::GpuHandles{device}); !installed)
    return fail(installed.error());
  markupui::register_menu_fonts();
  auto window = markupui::MarkupHost::create_renderer();
  if (!window) return fail(window.error());
  markupui::MarkupHost::take_window();
  std::unique_ptr<QmlScene> scene(new QmlScene(options));
  Impl& s = *scene->impl_;
  s.device = device;
  s.window = *window;
  // `size` counts pixels and the Qt window below is sized in points: 800 by 600 at scale 2 gives a
  // window of 400 by 300. A zero width or height is raised to 1, and a scale that is not positive
  // becomes 1.
  s.window->size = {std::max(options.width, 1u), std::max(options.height, 1u)};
  s.window->scale_factor = options.scale > 0 ? options.scale : 1;
  s.window->window().resize(static_cast<int>(s.window->size.width / s.window->scale_factor),
                            static_cast<int>(s.window->size.height / s.window->scale_factor));
  s.engine = std::make_unique<QQmlEngine>();
  markupui::MarkupHost::add_ui_import_path(*s.engine);
  s.globals = std::make_unique<markupui::QtMenuGlobals>(*s.engine);
  s.globals->set_window_scale(s.window->scale_factor);
  scene->record_callbacks();
  return scene;
}

void QmlScene::record_callbacks() {
  for (const auto& [global, name] : CALLBACKS) {
    const std::string prefix = std::string(global_name(global)) + "." + name;
    // Capturing `this` works because a scene cannot be copied or moved, and the destructor drops
    // the globals, callbacks included, before `callbacks_` goes.
    impl_->globals->on_callback(global, name, [this, prefix](markupui::CallbackArgs args) {
      std::string line = prefix + "(";
      for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + prop_text(args[i]);
      callbacks_.push_back(line + ")");
    });
  }
}

markupui::QtMenuGlobals& QmlScene::globals() { return *impl_->globals; }
QQmlEngine& QmlScene::engine() { return *impl_->engine; }
markupui::MarkupWindow& QmlScene::window() { return *impl_->window; }
std::shared_ptr<markupui::MarkupWindow> QmlScene::shared_window() const { return impl_->window; }
const std::shared_ptr<render::gpu::Device>& QmlScene::device() const { return impl_->device; }
QQuickItem* QmlScene::root() const { return impl_->root.get(); }

Expected<void, std::string> QmlScene::set_globals_text(std::string_view text) {
  // The false turns exceptions off, so bad text comes back as a discarded value.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return fail(std::string("the globals are no JSON"));
  return set_globals(parsed);
}

// Keys are applied one after another. When one is refused, those before it keep their new values.
Expected<void, std::string> QmlScene::set_globals(const json& globals) {
  if (!globals.is_object()) return fail(std::string("the globals are no JSON object"));
  auto& g = *impl_->globals;
  for (auto it = globals.begin(); it != globals.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "view") {
      if (!v.is_number_integer()) return fail(std::string("\"view\" is no integer"));
      g.set_view(int32_of(v));
      continue;
    }
    if (key == "window") {
      if (!v.is_object()) return fail(std::string("\"window\" is no object"));
      const float scale = v.value("scale", 0.0f), width = v.value("width", 0.0f), height = v.value("height", 0.0f);
      // Missing fields were read as 0 and fail here. The comparisons are negated as a whole so
      // that NaN is refused too.
      if (!(scale > 0 && scale <= 16) || !(width >= 1 && width <= 16384) || !(height >= 1 && height <= 16384))
        return fail(std::string("\"window\" needs a scale up to 16 and a width and height of 1 to 16384"));
      g.set_window_scale(scale);
      g.resize_window(width, height);
      // The scene's window takes the menu window's size and scale.
      auto& w = *impl_->window;
      w.scale_factor = scale;
      // From points to pixels: a width of 800 at scale 1.25 gives 1000. The clamp is needed even
      // after the check above, as 16384 points at scale 16 would be 262144 pixels.
      w.size = {static_cast<std::uint32_t>(std::clamp(std::lround(width * scale), 1L, 16384L)),
                static_cast<std::uint32_t>(std::clamp(std::lround(height * scale), 1L, 16384L))};
      w.window().resize(static_cast<int>(width), static_cast<int>(height));
      options_.width = w.size.width;
      options_.height = w.size.height;
      options_.scale = scale;
      continue;
    }
    const auto* found = std::find_if(std::begin(GLOBALS), std::end(GLOBALS),
                                     [&](const auto& e) { return key == e.second; });
    if (found == std::end(GLOBALS)) return fail("no global \"" + key + "\"");
    if (!v.is_object()) return fail("\"" + key + "\" is no object");
    const Global global = found->first;
    for (auto f = v.begin(); f != v.end(); ++f) {
      const std::string& name = f.key();
      const json& value = f.value();
      // Asked before looking at the value's type, so a list stays a list whatever is given:
      // anything but an array empties it, and elements that are no objects are skipped.
      if (g.list_model(global, name) != nullptr) {
        std::vector<Record> rows;
        if (value.is_array())
          for (const json& row : value)
            if (row.is_object()) rows.push_back(json_record(row));
        g.reset_list(global, name, std::move(rows));
      } else if (value.is_object()) {
        g.set_record(global, name, json_record(value));
      } else {
        g.set_property(global, name, json_prop(value));
      }
    }
  }
  impl_->settle();
  return {};
}

// Recorders go first, so signals raised while the root is being deleted are not logged.
// `callbacks_` is left as it is and runs on across scenes.
void QmlScene::unload() {
  impl_->recorders.clear();
  impl_->signal_log.clear();
  impl_->root.reset();
  impl_->settle();
}

Expected<QQuickItem*, std::string> QmlScene::load(std::string_view component, const QVariantMap& properties) {
  unload();
  QQmlComponent c(impl_->engine.get());
  const std::string name(component);
  // The ending is tested before the brace, so a file path may contain "{". A bare name such as Foo
  // becomes the text "import Velk", a line break and "Foo {}".
  if (name.ends_with(".qml")) {
    c.loadUrl(QUrl::fromLocalFile(QString::fromStdString(name)));
  } else if (name.find('{') != std::string::npos) {
    c.setData(QByteArray::fromStdString(name), QUrl());
  } else {
    c.setData(QByteArray::fromStdString("import Velk\n" + name + " {}\n"), QUrl());
  }
  if (c.isError()) return fail(c.errorString().toStdString());
  std::unique_ptr<QObject> object(c.createWithInitialProperties(properties));
  if (!object) return fail(c.errorString().toStdString());
  auto* item = qobject_cast<QQuickItem*>(object.get());
  if (item == nullptr) return fail(name + ": the root is no Item");
  // Ownership passes to `root` only once the object is known to be an item; on the failure above,
  // the unique_ptr deletes it.
  object.release();
  impl_->root.reset(item);
  // Keeps the script engine's garbage collector from deleting an item that `root` owns.
  // setParentItem below sets only the visual parent, so ownership does not change there either.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  QQuickItem* content = impl_->window->window().contentItem();
  item->setParentItem(content);
  const double sw = impl_->window->size.width / impl_->window->scale_factor;
  const double sh = impl_->window->size.height / impl_->window->scale_factor;
  // A width of 0 passed in the properties is respected, as is a binding that happens to give 0 at
  // the moment; only a width nobody set is filled in.
  if (item->width() <= 0 && !item->bindableWidth().hasBinding() && !properties.contains(QStringLiteral("width")))
    item->setWidth(sw);
  if (item->height() <= 0 && !item->bindableHeight().hasBinding() && !properties.contains(QStringLiteral("height")))
    item->setHeight(sh);
  // An initial view given with the properties is the root's: the globals
  // take it over rather than put their own in its place.
  if (const auto view = properties.constFind(QStringLiteral("view")); view != properties.constEnd())
    impl_->globals->set_view(view->toInt());
  // A root without a `view` property is not handed over; passing null also clears the root of the
  // scene before.
  impl_->globals->set_root(item->property("view").isValid() ? item : nullptr);
  // The root's own signals: those its component declares (not the change
  // signals of its properties, nor the item's).
  const QMetaObject* mo = item->metaObject();
  std::vector<bool> notifies(static_cast<std::size_t>(mo->methodCount()), false);
  for (int p = 0; p < mo->propertyCount(); ++p)
    if (const int n = mo->property(p).notifySignalIndex(); n >= 0 && n < mo->methodCount())
      notifies[static_cast<std::size_t>(n)] = true;
  // Starting at QQuickItem's method count skips all that the root inherits from it: with counts of
  // 60 and 65, only indices 60 to 64 are looked at. Slots and invokable functions are then dropped
  // by their type.
  for (int i = QQuickItem::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
    const QMetaMethod m = mo->method(i);
    if (m.methodType() != QMetaMethod::Signal || notifies[static_cast<std::size_t>(i)]) continue;
    // Connected after creation, so signals raised while the component was being built are not in
    // the log.
    impl_->recorders.push_back(std::make_unique<SignalRecorder>(item, m, impl_->signal_log));
  }
  impl_->settle();
  return item;
}

std::vector<std::string> QmlScene::tree() const {
  std::vector<std::string> lines;
  if (!impl_->root) return lines;
  auto num = [](double v) { return markupui::number_text(v); };
  each_item(impl_->root.get(), 0, [&](QQuickItem* item, int depth) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += type_name(item);
    if (!item->objectName().isEmpty()) line += " \"" + item->objectName().toStdString() + "\"";
    const auto [role, label] = accessible_of(item);
    if (!role.empty()) line += " role=" + role;
    if (const std::string id = markupui::nav_id(item); !id.empty()) line += " id=" + json(id).dump();
    // Written even when empty, so a control with a role but no label stands out as label="".
    if (!role.empty()) line += " label=" + json(label).dump();
    line += fmt::format(" x={} y={} w={} h={}", num(item->x()), num(item->y()), num(item->width()), num(item->height()));
    const QVariant color = item->property("color");
    // Needs a property that really holds a QColor; items without one, or with a `color` of another
    // type, show no colour.
    if (color.metaType() == QMetaType::fromType<QColor>())
      line += " color=" + color.value<QColor>().name(QColor::HexArgb).toStdString();
    // isVisible is the effective state, so children of a hidden item are marked as well.
    if (!item->isVisible()) line += " hidden";
    lines.push_back(std::move(line));
    return true;
  });
  return lines;
}

QQuickItem* QmlScene::find(std::string_view id_or_name) const {
  QQuickItem* found = nullptr;
  if (!impl_->root) return nullptr;
  const QString name = QString::fromUtf8(id_or_name.data(), static_cast<qsizetype>(id_or_name.size()));
  each_item(impl_->root.get(), 0, [&](QQuickItem* item, int) {
    // Returning false only stops the descent, so this check is what keeps a later sibling from
    // replacing the first match.
    if (found) return false;
    if (markupui::nav_id(item) == id_or_name || item->objectName() == name) found = item;
    return !found;
  });
  return found;
}

Expected<void, std::string> QmlScene::click(std::string_view id) {
  QQuickItem* item = find(id);
  if (!item) return fail("no item \"" + std::string(id) + "\"");
  const QPointF at = impl_->scene_point(item, item->width() / 2, item->height() / 2);
  // The pointer arrives before it presses, so hover handling has run by then. The events go to the
  // window at this point, which means an item lying on top of the found one receives them.
  impl_->mouse(QEvent::MouseMove, at, Qt::NoButton);
  impl_->mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
  impl_->mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  impl_->settle();
  return {};
}

Expected<void, std::string> QmlScene::move(std::string_view id) {
  QQuickItem* item = find(id);
  if (!item) return fail("no item \"" + std::string(id) + "\"");
  impl_->mouse(QEvent::MouseMove, impl_->scene_point(item, item->width() / 2, item->height() / 2), Qt::NoButton);
  impl_->settle();
  return {};
}

void QmlScene::move_to(double x, double y) {
  impl_->mouse(QEvent::MouseMove, QPointF(x, y), Qt::NoButton);
  impl_->settle();
}

Expected<void, std::string> QmlScene::drag(std::string_view id, double x0, double x1) {
  QQuickItem* item = find(id);
  if (!item) return fail("no item \"" + std::string(id) + "\"");
  if (!std::isfinite(x0) || !std::isfinite(x1)) return fail(std::string("drag positions must be finite"));
  const double y = item->height() / 2;
  impl_->mouse(QEvent::MouseMove, impl_->scene_point(item, x0, y), Qt::NoButton);
  impl_->mouse(QEvent::MouseButtonPress, impl_->scene_point(item, x0, y), Qt::LeftButton);
  constexpr int STEPS = 8;
  // Eight moves with the button held: from 0 to 80 they land on 10, 20 and so on up to 80. Each
  // position is mapped afresh, so it stays in the item's own points even if the drag moves the
  // item.
  for (int i = 1; i <= STEPS; ++i)
    impl_->mouse(QEvent::MouseMove, impl_->scene_point(item, x0 + (x1 - x0) * i / STEPS, y), Qt::LeftButton);
  impl_->mouse(QEvent::MouseButtonRelease, impl_->scene_point(item, x1, y), Qt::NoButton);
  impl_->settle();
  return {};
}

Expected<void, std::string> QmlScene::touch(std::string_view id) {
  QQuickItem* item = find(id);
  if (!item) return fail("no item \"" + std::string(id) + "\"");
  const QPointF at = impl_->scene_point(item, item->width() / 2, item->height() / 2);
  // No move is sent first, as a finger does not hover.
  impl_->touch_at(at);
  impl_->settle();
  return {};
}

std::vector<std::string> QmlScene::raised_signals() const { return impl_->signal_log; }

Expected<std::vector<std::uint8_t>, std::string> QmlScene::render() {
  namespace gpu = render::gpu;
  gpu::Device& d = *impl_->device;
  const auto size = impl_->window->size;
  // A new texture at the window's pixel size for each call; RENDER_ATTACHMENT lets the scene be
  // drawn into it and COPY_SRC lets try_read_texture copy it out.
  auto target = d.create_texture({"qml scene", size, gpu::Format::Rgba8Unorm,
                                  gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC |
                                      gpu::texture_usage::COPY_DST | gpu::texture_usage::SAMPLED});
  if (auto drawn = impl_->window->render(*target); !drawn) return fail(drawn.error());
  auto rgba = try_read_texture(d, target);
  if (!rgba) return fail(std::string("the scene could not be read back"));
  return std::move(*rgba);
}

Expected<void, std::string> QmlScene::write_png(const std::string& path) {
  auto rgba = render();
  if (!rgba) return fail(rgba.error());
  auto png = encode_png(*rgba, impl_->window->size.width, impl_->window->size.height, PngColor::Rgba);
  if (!png) return fail(png.error());
  // Drawing and encoding have succeeded by now, so a failure in either leaves the file at `path`
  // untouched.
  if (auto written = base::write_file_synced(path, *png); !written) return fail(written.error().display());
  return {};
}

}  // namespace velk::testing
