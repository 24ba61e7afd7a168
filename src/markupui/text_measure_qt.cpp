// The text measurer on Qt's own text layout, and its objects for the markup.
#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QProperty>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtGui/QTransform>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>
#include <QtQml/QJSValue>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlProperty>
#include <QtQml/qqml.h>
#include <QtQml/private/qqmlproperty_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGRenderNode>
#include <QtQuick/QSGRendererInterface>
#include <QtQuick/private/qquickevents_p_p.h>
#include <QtQuick/private/qquickmousearea_p.h>
#include <QtQuick/private/qquickrectangle_p.h>
#include <QtQuick/private/qquicktext_p.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "markupui/box_ask.hpp"
#include "markupui/box_layout.hpp"
#include "markupui/hint_line.hpp"
#include "markupui/menu_fonts.hpp"
#include "markupui/menu_items.hpp"
#include "markupui/menu_text.hpp"
#include "markupui/qt_globals.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui {
namespace {

struct Laid {
  double width = 0;   // widest line
  double height = 0;  // all lines
  double min_width = 0;
};

// Lays the text out as the text element does: plain text, a newline a line
// separator, word wrap at the width when one is given.
Laid lay_out_now(const QString& text, const QFont& font, double width) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(shown, font);
  QTextOption option;
  const bool wrapped = std::isfinite(width) && width > 0;
  option.setWrapMode(wrapped ? QTextOption::WordWrap : QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  Laid out;
  layout.beginLayout();
  // A bound on the lines, so that a pathological text cannot loop forever.
  for (int n = 0; n < 100000; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(wrapped ? width : std::numeric_limits<float>::max() / 4);
    out.width = std::max(out.width, static_cast<double>(line.naturalTextWidth()));
    out.height += line.height();
  }
  layout.endLayout();
  out.min_width = layout.minimumWidth();
  if (shown.isEmpty()) out.height = QFontMetricsF(font).height();
  return out;
}

// The layouts already made, by text, font and width: a menu measures the
// same few texts many times over (each text element asks its width and its
// height, again whenever its font settles while it is made, and rows repeat
// their choices). Every length depends on nothing else but the faces the
// font database offers, so the layouts are forgotten when that changes or
// the application goes. Per thread, as the text layouts are; at most
// kMaxLayouts are kept, all dropped when that many are held.
struct LayoutKey {
  QString text;
  QFont font;
  std::uint64_t width_bits = 0;
  bool operator==(const LayoutKey& o) const {
    return width_bits == o.width_bits && text == o.text && font == o.font;
  }
};
struct LayoutKeyHash {
  std::size_t operator()(const LayoutKey& k) const noexcept {
    return qHash(k.text, qHash(k.font, std::hash<std::uint64_t>{}(k.width_bits)));
  }
};
constexpr std::size_t kMaxLayouts = 4096;
std::atomic<std::uint64_t> font_generation{0};

// Follows the running application's font database; false without one.
bool following_fonts() {
  static std::mutex m;
  static QGuiApplication* followed = nullptr;
  QGuiApplication* const app = qGuiApp;
  if (!app) return false;
  const std::lock_guard<std::mutex> lock(m);
  if (followed == app) return true;
  followed = app;
  ++font_generation;
  QObject::connect(app, &QGuiApplication::fontDatabaseChanged, [] { ++font_generation; });
  QObject::connect(app, &QObject::destroyed, [] {
    const std::lock_guard<std::mutex> inner(m);
    followed = nullptr;
    ++font_generation;
  });
  return true;
}

Laid lay_out(const QString& text, const QFont& font, double width) {
  if (!following_fonts()) return lay_out_now(text, font, width);
  thread_local std::unordered_map<LayoutKey, Laid, LayoutKeyHash> made;
  thread_local std::uint64_t made_generation = 0;
  const std::uint64_t generation = font_generation.load();
  if (made_generation != generation) {
    made.clear();
    made_generation = generation;
  }
  LayoutKey key{text, font, std::bit_cast<std::uint64_t>(width)};
  if (const auto it = made.find(key); it != made.end()) return it->second;
  const Laid laid = lay_out_now(text, font, width);
  if (made.size() >= kMaxLayouts) made.clear();
  made.emplace(std::move(key), laid);
  return laid;
}

double up(double v) { return std::isfinite(v) ? std::ceil(v - 1e-9) : 0; }

}  // namespace

double text_natural_width(const QString& text, const QFont& font) { return up(lay_out(text, font, 0).width); }

double text_height(const QString& text, const QFont& font, double width) {
  return up(lay_out(text, font, width).height);
}

double text_min_width(const QString& text, const QFont& font) {
  // Wrapped at the smallest width, every break opportunity is taken.
  return up(lay_out(text, font, 1).min_width);
}

int font_engine_size(double pixels) {
  // A size a hair below a whole pixel (a float product such as 0.85 × 20)
  // counts as that pixel.
  if (!std::isfinite(pixels) || pixels < 1) return 1;
  if (pixels > 100000) return 100000;
  return static_cast<int>(std::floor(pixels + 1e-4));
}

MenuText menu_text(bool serif, double pixels) {
  const MenuFonts& fonts = register_menu_fonts();
  MenuText t{QFont(QString::fromStdString(serif ? fonts.serif : fonts.sans)), pixels};
  t.font.setWeight(serif ? static_cast<QFont::Weight>(fonts.serif_weight) : QFont::Normal);
  if (!(pixels > 0)) t.pixels = QFontInfo(QGuiApplication::font()).pixelSize();
  return t;
}

namespace {

// How much a text of a fractional pixel size is drawn scaled: the size over
// the whole-pixel size it is laid out in (1 for no size of its own).
double font_size_scale(double pixels) {
  return std::isfinite(pixels) && pixels > 0 ? pixels / font_engine_size(pixels) : 1;
}

// The element's accessible attachment, made when `make` asks for it.
QQuickAccessibleAttached* accessible_of(QObject* item, bool make) {
  return qobject_cast<QQuickAccessibleAttached*>(qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, make));
}

struct Sized {
  QFont font;
  double scale = 1;
};

Sized sized(const QFont& font, double pixels) {
  // No size of its own (0): the font's size, unscaled.
  Sized s{font, 1};
  if (!std::isfinite(pixels) || pixels <= 0) return s;
  const int engine = font_engine_size(pixels);
  s.font.setPixelSize(engine);
  s.scale = pixels / engine;
  return s;
}

}  // namespace

double text_natural_width(const QString& text, const QFont& font, double pixels) {
  const Sized s = sized(font, pixels);
  return up(lay_out(text, s.font, 0).width * s.scale);
}

double text_height(const QString& text, const QFont& font, double width, double pixels) {
  const Sized s = sized(font, pixels);
  return up(lay_out(text, s.font, width / s.scale).height * s.scale);
}

double text_min_width(const QString& text, const QFont& font, double pixels) {
  const Sized s = sized(font, pixels);
  return up(lay_out(text, s.font, 1).min_width * s.scale);
}

namespace {

class MenuFontsObject final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString sans READ sans CONSTANT)
  Q_PROPERTY(QString serif READ serif CONSTANT)
  Q_PROPERTY(int serif_weight READ serif_weight CONSTANT)
  Q_PROPERTY(int default_size READ default_size CONSTANT)
 public:
  MenuFontsObject() : fonts_(register_menu_fonts()) {}
  QString sans() const { return QString::fromStdString(fonts_.sans); }
  QString serif() const { return QString::fromStdString(fonts_.serif); }
  int serif_weight() const { return fonts_.serif_weight; }
  // The toolkit's default text size, in pixels (a text whose size is unset).
  int default_size() const { return QFontInfo(QGuiApplication::font()).pixelSize(); }

 private:
  const MenuFonts& fonts_;
};

class TextMeasureObject final : public QObject {
  Q_OBJECT
 public:
  // The natural width, and the unwrapped height, of a menu text in the
  // serif (else the sans) at a pixel size, as a Label of that text and
  // font_size measures itself, with no text element made to measure it;
  // the plural forms measure many texts in one call.
  Q_INVOKABLE double menu_width(const QString& text, bool serif, double pixels) const {
    const MenuText t = menu_text(serif, pixels);
    return text_natural_width(text, t.font, t.pixels);
  }
  Q_INVOKABLE double menu_height(const QString& text, bool serif, double pixels) const {
    const MenuText t = menu_text(serif, pixels);
    return text_height(text, t.font, 0, t.pixels);
  }
  // The height of a menu text wrapped at a width, as a word-wrapping
  // TextBlock of that text, font_size and width measures itself.
  Q_INVOKABLE double menu_height(const QString& text, bool serif, double pixels, double width) const {
    const MenuText t = menu_text(serif, pixels);
    return text_height(text, t.font, width, t.pixels);
  }
  Q_INVOKABLE QList<double> menu_widths(const QStringList& texts, bool serif, double pixels) const {
    const MenuText t = menu_text(serif, pixels);
    QList<double> out;
    out.reserve(texts.size());
    for (const QString& text : texts) out.push_back(text_natural_width(text, t.font, t.pixels));
    return out;
  }
  Q_INVOKABLE QList<double> menu_heights(const QStringList& texts, bool serif, double pixels) const {
    const MenuText t = menu_text(serif, pixels);
    QList<double> out;
    out.reserve(texts.size());
    for (const QString& text : texts) out.push_back(text_height(text, t.font, 0, t.pixels));
    return out;
  }
  Q_INVOKABLE double natural_width(const QString& text, const QFont& font) const {
    return text_natural_width(text, font);
  }
  Q_INVOKABLE double height(const QString& text, const QFont& font, double width) const {
    return text_height(text, font, width);
  }
  Q_INVOKABLE double min_width(const QString& text, const QFont& font) const { return text_min_width(text, font); }
  Q_INVOKABLE double natural_width(const QString& text, const QFont& font, double pixels) const {
    return text_natural_width(text, font, pixels);
  }
  Q_INVOKABLE double height(const QString& text, const QFont& font, double width, double pixels) const {
    return text_height(text, font, width, pixels);
  }
  Q_INVOKABLE double min_width(const QString& text, const QFont& font, double pixels) const {
    return text_min_width(text, font, pixels);
  }
  // The whole-pixel font a text of the fractional size is laid out in, and
  // the scale it is drawn at.
  Q_INVOKABLE int engine_size(double pixels) const { return font_engine_size(pixels); }
  Q_INVOKABLE double size_scale(double pixels) const { return font_size_scale(pixels); }
  Q_INVOKABLE QString number_text(double value) const {
    return QString::fromStdString(markupui::number_text(value));
  }
};

}  // namespace

// One text of the menu (the markup's Label): plain text in the menu's serif
// (or, with serif false, its sans) at font_size (0: the toolkit's default
// size), the colour scheme's foreground until the markup sets a colour,
// centred vertically, one line unless the markup wraps it. A fractional size
// is laid out in the font of the size rounded down and drawn scaled by the
// rest from the top left corner, the right and bottom padding keeping the
// laid-out area the element's own width and height. natural_width and
// natural_height are the sizes the toolkit's layout gives the text at that
// size, rounded up; the descriptor ("t|wrap|size|family|width|height") is
// its navigation id, and the text its accessible name. Everything it derives
// is worked out here as its inputs change (from the time it is complete),
// so the element costs the markup no bindings of its own.
class MenuLabel : public QQuickText {
  Q_OBJECT
  Q_PROPERTY(bool serif READ serif WRITE set_serif NOTIFY serif_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(double pixel_size READ pixel_size NOTIFY pixel_size_changed)
  Q_PROPERTY(double size_scale READ size_scale NOTIFY pixel_size_changed)
  Q_PROPERTY(bool word_wrap READ word_wrap NOTIFY wrapModeChanged)
  // Each size signals its own change: a wrapped text given a new width
  // changes its height only, and a reader of its width (which may set that
  // width) is not asked again.
  Q_PROPERTY(double natural_width READ natural_width NOTIFY natural_width_changed)
  Q_PROPERTY(double natural_height READ natural_height NOTIFY natural_height_changed)
  Q_PROPERTY(QString descriptor READ descriptor NOTIFY descriptor_changed)
  // The markup's colour replaces the scheme's for good.
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colorChanged)

 public:
  explicit MenuLabel(QQuickItem* parent = nullptr) : QQuickText(parent) {
    setTransformOrigin(QQuickItem::TopLeft);
    connect(this, &QQuickText::textChanged, this, &MenuLabel::text_changed);
    connect(this, &QQuickText::fontChanged, this, &MenuLabel::measure);
    connect(this, &QQuickText::wrapModeChanged, this, &MenuLabel::measure);
    connect(this, &QQuickItem::widthChanged, this, &MenuLabel::width_changed);
  }

  bool serif() const { return serif_; }
  void set_serif(bool serif) {
    if (serif == serif_) return;
    serif_ = serif;
    emit serif_changed();
    apply_font();
  }
  double font_size() const { return font_size_; }
  void set_font_size(double size) {
    if (size == font_size_) return;
    font_size_ = size;
    emit font_size_changed();
    apply_font();
  }
  double pixel_size() const { return pixel_size_; }
  double size_scale() const { return font_size_scale(pixel_size_); }
  bool word_wrap() const { return wrapMode() == QQuickText::WordWrap; }
  double natural_width() const { return settled().natural_width_; }
  double natural_height() const { return settled().natural_height_; }
  QString descriptor() const { return settled().descriptor_; }
  void set_color(const QColor& c) {
    following_scheme_ = false;
    setColor(c);
  }

 signals:
  void serif_changed();
  void font_size_changed();
  void pixel_size_changed();
  void natural_width_changed();
  void natural_height_changed();
  void descriptor_changed();

 protected:
  // The font is applied from the start and as the face and size are set, so
  // that the markup's bindings find it (and the pixel size) settled when
  // they are first evaluated, and are not evaluated again for it.
  // The format and alignment are set once the element is begun: an element
  // not yet begun counts as complete and would lay its text out again in
  // the toolkit's default font for each of them (a text laid out then costs
  // as much as the rest of its making).
  void classBegin() override {
    QQuickText::classBegin();
    setTextFormat(QQuickText::PlainText);
    setVAlign(QQuickText::AlignVCenter);
    apply_font();
  }
  void componentComplete() override {
    follow_scheme();
    if (auto* accessible = accessible_of(this, true)) accessible->setRole(QAccessible::StaticText);
    // The markup may have set a font of its own since: the face and size
    // are this element's, as they will be whenever they change later. An
    // unchanged font signals nothing.
    apply_font();
    complete_ = true;
    pad();
    connect(this, &QQuickItem::heightChanged, this, &MenuLabel::pad);
    if (auto* accessible = accessible_of(this, false)) accessible->setName(text());
    // Sizes the markup read before are current; a reader that comes later
    // is told.
    const Changed changed = measured_ ? Changed{} : remeasure();
    set_nav_id(this, descriptor_);
    announce(read_ ? changed : Changed{true, true, true});
    QQuickText::componentComplete();
  }

 private slots:
  void scheme_changed() {
    if (!following_scheme_ || !scheme_) return;
    setColor(scheme_->property("foreground").value<QColor>());
  }

 private:
  void follow_scheme() {
    if (!following_scheme_) return;
    QQmlEngine* engine = qmlEngine(this);
    static const int type = qmlTypeId("Velk.Globals", 1, 0, "ColorScheme");
    scheme_ = engine && type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
    if (!scheme_) return;
    QQmlProperty(scheme_, QStringLiteral("foreground")).connectNotifySignal(this, SLOT(scheme_changed()));
    scheme_changed();
  }
  void apply_font() {
    const MenuFonts& fonts = register_menu_fonts();
    const double pixels = font_size_ > 0 ? font_size_ : QFontInfo(QGuiApplication::font()).pixelSize();
    QFont f = font();
    f.setFamily(QString::fromStdString(serif_ ? fonts.serif : fonts.sans));
    f.setWeight(serif_ ? static_cast<QFont::Weight>(fonts.serif_weight) : QFont::Normal);
    f.setPixelSize(font_engine_size(pixels));
    const bool resized = pixels != pixel_size_;
    pixel_size_ = pixels;
    if (resized) {
      setScale(size_scale());
      pad();
      emit pixel_size_changed();
    }
    // A font equal to the one set signals nothing, so the text (whose
    // pixel size may have changed) is measured here then.
    const bool same = f == font();
    setFont(f);
    if (same) measure();
  }
  void text_changed() {
    if (complete_) {
      if (auto* accessible = accessible_of(this, false)) accessible->setName(text());
    }
    measure();
  }
  void width_changed() {
    if (complete_) pad();
    if (word_wrap()) measure();
  }
  void pad() {
    const double s = size_scale();
    setRightPadding(width() - width() / s);
    setBottomPadding(height() - height() / s);
  }
  // The text's inputs changed. Until it is complete the text is measured
  // only once its sizes have been read (the sizes wait for their first
  // reader otherwise); from then on at once, its readers told of a change.
  void measure() {
    if (!complete_ && !read_) {
      measured_ = false;
      return;
    }
    announce(remeasure());
  }
  const MenuLabel& settled() const {
    if (!measured_) const_cast<MenuLabel*>(this)->remeasure();
    read_ = true;
    return *this;
  }
  // Which of the sizes and the descriptor a measuring changed.
  struct Changed {
    bool width = false;
    bool height = false;
    bool descriptor = false;
  };
  // Measures the text.
  Changed remeasure() {
    measured_ = true;
    const QFont f = font();
    const double w = text_natural_width(text(), f, pixel_size_);
    const double h = text_height(text(), f, word_wrap() ? width() : 0, pixel_size_);
    const QString d = QStringLiteral("t|") + (word_wrap() ? u'w' : u'n') + u'|' +
                      QString::fromStdString(number_text(font_size_)) + u'|' + (serif_ ? u's' : u'n') + u'|' +
                      QString::fromStdString(number_text(w)) + u'|' + QString::fromStdString(number_text(h));
    const Changed changed{w != natural_width_, h != natural_height_, d != descriptor_};
    natural_width_ = w;
    natural_height_ = h;
    if (changed.descriptor) {
      descriptor_ = d;
      if (complete_) set_nav_id(this, descriptor_);
    }
    return changed;
  }
  // The sizes are all set before any reader is told.
  void announce(Changed changed) {
    if (changed.width) emit natural_width_changed();
    if (changed.height) emit natural_height_changed();
    if (changed.descriptor) emit descriptor_changed();
  }

  bool serif_ = true;
  double font_size_ = 0;
  double pixel_size_ = 0;
  double natural_width_ = 0;
  double natural_height_ = 0;
  QString descriptor_;
  bool complete_ = false;
  bool measured_ = false;    // the sizes are the text's as it stands
  mutable bool read_ = false;  // the sizes have had a reader
  bool following_scheme_ = true;
  QObject* scheme_ = nullptr;
};

// A Label outlined in solid black, one pixel wide (the markup's TextBlock).
class MenuTextBlock : public MenuLabel {
  Q_OBJECT
 public:
  explicit MenuTextBlock(QQuickItem* parent = nullptr) : MenuLabel(parent) {
    setStyle(QQuickText::Outline);
    setStyleColor(QColor::fromRgba(0xff000000));
  }
};

namespace {

// A text element (or another part) made by an element of its own rather
// than by the markup: begun here, set up by the maker, then completed with
// complete_text.
template <class Text>
Text* begin_text(QQuickItem* parent, const QString& name) {
  auto* t = new Text(parent);
  t->setObjectName(name);
  static_cast<QQmlParserStatus*>(t)->classBegin();
  return t;
}
void complete_text(QQuickItem* t) { static_cast<QQmlParserStatus*>(t)->componentComplete(); }

// A part its maker no longer shows: out of the scene at once, deleted on
// the event loop's next turn.
void drop_part(QQuickItem* part) {
  part->setParentItem(nullptr);
  part->deleteLater();
}

// A field of a record the markup hands a card part (a JavaScript object or
// a map): invalid while the record has none (or it is undefined).
QVariant record_field(const QVariant& record, const QString& key) {
  if (record.metaType() == QMetaType::fromType<QJSValue>()) {
    const QJSValue v = record.value<QJSValue>().property(key);
    return v.isUndefined() ? QVariant() : v.isNull() ? QVariant::fromValue(nullptr) : v.toVariant();
  }
  const QVariantMap map = record.toMap();
  const auto it = map.constFind(key);
  return it != map.constEnd() ? *it : QVariant();
}

}  // namespace

// The pointer and touch area of a navigable element (the markup's
// NavTarget): hovering on; its navigation id is "target|" + name, and its
// accessible role a button named by the name unless the markup names it
// itself. The parent reads pressed, containsMouse and clicked.
class MenuNavTarget : public QQuickMouseArea {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE set_name NOTIFY name_changed)

 public:
  explicit MenuNavTarget(QQuickItem* parent = nullptr) : QQuickMouseArea(parent) { setHoverEnabled(true); }

  QString name() const { return name_; }
  void set_name(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit name_changed();
    if (complete_) apply_name();
  }

 signals:
  void name_changed();

 protected:
  void componentComplete() override {
    complete_ = true;
    auto* accessible = accessible_of(this, false);
    // A name the markup gave (a value or a binding) is the markup's own.
    names_itself_ = accessible && (!accessible->name().isEmpty() ||
                                   QQmlPropertyPrivate::binding(QQmlProperty(accessible, QStringLiteral("name"))));
    if (!accessible) accessible = accessible_of(this, true);
    if (accessible) accessible->setRole(QAccessible::Button);
    apply_name();
    QQuickMouseArea::componentComplete();
  }

 private:
  void apply_name() {
    set_nav_id(this, QStringLiteral("target|") + name_);
    if (names_itself_) return;
    if (auto* accessible = accessible_of(this, false)) accessible->setName(name_);
  }

  QString name_;
  bool complete_ = false;
  bool names_itself_ = false;
};

// An outline drawn by the software scene graph's painter, filled unless the
// colour is transparent and stroked with the pen (none by default), in the
// item's matrix and the renderer's clip, bounded by the outline's box grown
// by the pen's width (at least one).
class OutlineNode : public QSGRenderNode {
 public:
  explicit OutlineNode(QQuickWindow* window) : window_(window) {}
  void set(const QPainterPath& path, const QColor& color, const QPen& pen = QPen(Qt::NoPen)) {
    path_ = path;
    color_ = color;
    pen_ = pen.style() != Qt::NoPen && pen.color() != Qt::transparent ? pen : QPen(Qt::NoPen);
    const double grow = pen_.style() == Qt::NoPen ? 1 : std::max(1.0, pen_.widthF());
    bounds_ = path.boundingRect().adjusted(-grow, -grow, grow, grow);
    markDirty(QSGNode::DirtyMaterial);
  }
  void render(const RenderState* state) override {
    QSGRendererInterface* rif = window_ ? window_->rendererInterface() : nullptr;
    auto* p = rif ? static_cast<QPainter*>(rif->getResource(window_, QSGRendererInterface::PainterResource)) : nullptr;
    if (!p) return;
    const QRegion* clip = state->clipRegion();
    if (clip && !clip->isEmpty()) p->setClipRegion(*clip, Qt::ReplaceClip);
    p->setTransform(matrix()->toTransform());
    p->setOpacity(inheritedOpacity());
    p->setPen(pen_);
    p->setBrush(color_ != Qt::transparent ? QBrush(color_) : QBrush());
    p->drawPath(path_);
  }
  StateFlags changedStates() const override { return {}; }
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds_; }

 private:
  QQuickWindow* window_;
  QPainterPath path_;
  QColor color_;
  QPen pen_{Qt::NoPen};
  QRectF bounds_;
};

// One filled triangle drawn in a 10 × 10 box scaled onto the item (the
// markup's TriangleIcons): direction 0 points left, 1 right, 2 up, anything
// else down; commands is its outline as path text.
class MenuTriangle : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(int direction READ direction WRITE set_direction NOTIFY direction_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
  Q_PROPERTY(QString commands READ commands NOTIFY direction_changed)

 public:
  explicit MenuTriangle(QQuickItem* parent = nullptr) : QQuickItem(parent) {
    setFlag(QQuickItem::ItemHasContents);
    setSize(QSizeF(14, 14));
  }

  int direction() const { return direction_; }
  void set_direction(int d) {
    if (d == direction_) return;
    direction_ = d;
    emit direction_changed();
    update();
  }
  QColor color() const { return color_; }
  void set_color(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit color_changed();
    update();
  }
  QString commands() const {
    switch (direction_) {
      case 0: return QStringLiteral("M9 0 L9 10 L1 5 Z");
      case 1: return QStringLiteral("M1 0 L1 10 L9 5 Z");
      case 2: return QStringLiteral("M0 9 L10 9 L5 1 Z");
      default: return QStringLiteral("M0 1 L10 1 L5 9 Z");
    }
  }

 signals:
  void direction_changed();
  void color_changed();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) update();
  }
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    auto* node = static_cast<OutlineNode*>(old);
    if (!node) node = new OutlineNode(window());
    // The corners in the 10 × 10 box, as the commands draw them.
    static constexpr double corners[4][6] = {
        {9, 0, 9, 10, 1, 5}, {1, 0, 1, 10, 9, 5}, {0, 9, 10, 9, 5, 1}, {0, 1, 10, 1, 5, 9}};
    const double(&c)[6] = corners[direction_ >= 0 && direction_ <= 2 ? direction_ : 3];
    const double sx = width() / 10, sy = height() / 10;
    QPainterPath path;
    path.moveTo(c[0] * sx, c[1] * sy);
    path.lineTo(c[2] * sx, c[3] * sy);
    path.lineTo(c[4] * sx, c[5] * sy);
    path.closeSubpath();
    node->set(path, color_);
    return node;
  }

 private:
  int direction_ = 0;
  QColor color_ = QColor::fromRgba(0x00000000);
};

namespace {

// The engine's UiMetrics, its given keys' changes connected to the slot of
// `watcher`; null outside an engine.
QObject* follow_ui_metrics(QObject* watcher, std::initializer_list<const char*> keys, const char* slot) {
  QQmlEngine* engine = qmlEngine(watcher);
  static const int type = qmlTypeId("Velk.Globals", 1, 0, "UiMetrics");
  QObject* metrics = engine && type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
  if (!metrics) return nullptr;
  // The slot's name without SLOT()'s code; the keys' change signals by index.
  const QMetaMethod receiver =
      watcher->metaObject()->method(watcher->metaObject()->indexOfSlot(slot + 1));
  const QMetaObject* mo = metrics->metaObject();
  for (const char* key : keys) {
    const int index = mo->indexOfProperty(key);
    if (index >= 0) QObject::connect(metrics, mo->property(index).notifySignal(), watcher, receiver);
  }
  return metrics;
}

}  // namespace

// One arrow button (the markup's ValueStepper): a NavTarget named "step",
// not hovering, with a background ("step-face"), lit only in the touch
// layout, and its triangle ("step-triangle") centred in it. Its width is its
// own: 120 in the wide layout, the minimum touch target in the touch layout,
// else 40; the face is inset by 6 top and bottom in the wide layout and the
// triangle 26 across in the touch layout, else 14. It steps nothing itself:
// its parent handles clicked, raised once for every press, quick ones too (a
// second press soon after the first comes as a double click, from a touch
// screen always, and is a click of its own). Everything follows the layout
// mode, the item's size, highlighted and pressed here, so the element costs
// the markup no bindings of its own.
class MenuStepper : public MenuNavTarget {
  Q_OBJECT
  Q_PROPERTY(int direction READ direction WRITE set_direction NOTIFY direction_changed)
  Q_PROPERTY(bool highlighted READ highlighted WRITE set_highlighted NOTIFY highlighted_changed)

 public:
  explicit MenuStepper(QQuickItem* parent = nullptr) : MenuNavTarget(parent) {
    setHoverEnabled(false);
    set_name(QStringLiteral("step"));
    face_ = new QQuickRectangle(this);
    face_->setObjectName(QStringLiteral("step-face"));
    triangle_ = new MenuTriangle(face_);
    triangle_->setObjectName(QStringLiteral("step-triangle"));
    connect(this, &QQuickMouseArea::doubleClicked, this, [this](QQuickMouseEvent* mouse) { emit clicked(mouse); });
    connect(this, &QQuickItem::widthChanged, this, &MenuStepper::arrange);
    connect(this, &QQuickItem::heightChanged, this, &MenuStepper::arrange);
    connect(this, &QQuickMouseArea::pressedChanged, this, &MenuStepper::arrange);
    arrange();
  }

  int direction() const { return triangle_->direction(); }
  void set_direction(int d) {
    if (d == direction()) return;
    triangle_->set_direction(d);
    emit direction_changed();
  }
  bool highlighted() const { return highlighted_; }
  void set_highlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    emit highlighted_changed();
    arrange();
  }

 signals:
  void direction_changed();
  void highlighted_changed();

 protected:
  void classBegin() override {
    MenuNavTarget::classBegin();
    follow_metrics();
  }

 private slots:
  void metrics_changed() {
    if (!metrics_) return;
    touch_ = metrics_->property("touch").toBool();
    wide_ = metrics_->property("wide").toBool();
    min_target_ = metrics_->property("min_target").toDouble();
    setWidth(wide_ ? 120 : touch_ ? min_target_ : 40);
    arrange();
  }

 private:
  void follow_metrics() {
    metrics_ = follow_ui_metrics(this, {"touch", "wide", "min_target"}, SLOT(metrics_changed()));
    if (metrics_) metrics_changed();
  }
  void arrange() {
    const double inset = wide_ ? 6 : 0, side = touch_ ? 26 : 14;
    face_->setY(inset);
    face_->setSize(QSizeF(width(), height() - 2 * inset));
    face_->setColor(QColor::fromRgba(!touch_ ? 0x00000000u : (highlighted_ || pressed()) ? 0xff3a2226u : 0xff221214u));
    triangle_->setSize(QSizeF(side, side));
    triangle_->setPosition(QPointF((width() - side) / 2, (face_->height() - side) / 2));
    triangle_->set_color(QColor::fromRgba(highlighted_ ? 0xfffcfcfcu : 0xff6c6474u));
  }

  QQuickRectangle* face_ = nullptr;
  MenuTriangle* triangle_ = nullptr;
  QObject* metrics_ = nullptr;
  bool highlighted_ = false;
  bool touch_ = false, wide_ = false;
  double min_target_ = 0;
};

// A slider's value as text in a fixed box (the markup's SliderEndLabel):
// the record's slider text ("end-value"), then its note ("end-note", a unit
// or a second reading: slider_note when the record has one, else
// slider_unit) in a smaller grey while there is one, 3 apart and packed
// against the box's right edge. Neither wraps nor elides; only the value
// lights up while highlighted. The two texts are made and placed here, so
// the element costs the markup no bindings of its own.
class MenuEndLabel : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QVariant record READ record WRITE set_record NOTIFY record_changed)
  Q_PROPERTY(bool highlighted READ highlighted WRITE set_highlighted NOTIFY highlighted_changed)
  Q_PROPERTY(QString note READ note NOTIFY record_changed)

 public:
  explicit MenuEndLabel(QQuickItem* parent = nullptr) : QQuickItem(parent) {
    value_ = make_text(QStringLiteral("end-value"), Qt::AlignRight);
    value_->set_color(value_color());
    connect(this, &QQuickItem::widthChanged, this, &MenuEndLabel::place);
    connect(this, &QQuickItem::heightChanged, this, &MenuEndLabel::place);
  }

  QVariant record() const { return record_; }
  void set_record(const QVariant& r) {
    record_ = r;
    value_->setText(shown(record_field(r, QStringLiteral("slider_text"))));
    const QVariant note = record_field(r, QStringLiteral("slider_note"));
    note_ = shown(note.isValid() ? note : record_field(r, QStringLiteral("slider_unit")));
    emit record_changed();
    keep_note();
    place();
  }
  bool highlighted() const { return highlighted_; }
  void set_highlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    emit highlighted_changed();
    value_->set_color(value_color());
  }
  QString note() const { return note_; }

 signals:
  void record_changed();
  void highlighted_changed();

 protected:
  void classBegin() override {
    QQuickItem::classBegin();
    metrics_ = follow_ui_metrics(this, {"touch", "dp"}, SLOT(metrics_changed()));
    if (metrics_) metrics_changed();
  }
  void componentComplete() override {
    QQuickItem::componentComplete();
    complete_text(value_);
    keep_note();
    place();
  }

 private slots:
  void metrics_changed() {
    const bool touch = metrics_->property("touch").toBool();
    const double dp = metrics_->property("dp").toDouble();
    value_size_ = static_cast<float>(touch ? std::max(10 * dp, 24.0) : std::max(13 * dp, 22.0));
    note_size_ = static_cast<float>(touch ? std::max(8 * dp, 16.0) : std::max(11 * dp, 16.0));
    value_->set_font_size(value_size_);
    if (note_label_) note_label_->set_font_size(note_size_);
  }
  void place() {
    if (!isComponentComplete()) return;
    const float value = static_cast<float>(value_->natural_width());
    const float note = note_label_ ? static_cast<float>(note_label_->natural_width()) : 0;
    const std::array<BoxCell, 2> cells{
        BoxCell{value, value, BoxCell{}.maximum, 0, true},
        BoxCell{note, note, BoxCell{}.maximum, 0, !note_.isEmpty()},
    };
    const std::array<BoxSlot, 2> at = first_slots<2>(solve_box(cells, {static_cast<float>(width()), 3, 0, 0, BoxAlign::End}));
    value_->setX(at[0].position);
    value_->setWidth(at[0].size);
    value_->setHeight(height());
    if (note_label_) {
      note_label_->setX(at[1].position);
      note_label_->setWidth(at[1].size);
      note_label_->setHeight(height());
    }
  }

 private:
  // A JavaScript reading of the field as text: nothing for a missing,
  // false, zero or empty one.
  static QString shown(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.metaType() == QMetaType::fromType<QString>()) return v.toString();
    if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool() ? QStringLiteral("true") : QString();
    bool number = false;
    const double d = v.toDouble(&number);
    if (number && (d == 0 || std::isnan(d))) return {};
    return v.toString();
  }
  QColor value_color() const { return QColor::fromRgba(highlighted_ ? 0xfffcfcfcu : 0xffc4bccbu); }
  MenuLabel* make_text(const QString& name, Qt::Alignment align) {
    auto* t = begin_text<MenuLabel>(this, name);
    t->set_serif(false);
    t->setHAlign(static_cast<QQuickText::HAlignment>(static_cast<int>(align)));
    connect(t, &MenuLabel::natural_width_changed, this, &MenuEndLabel::place);
    connect(t, &MenuLabel::natural_height_changed, this, &MenuEndLabel::place);
    return t;
  }
  // The note's text is made while there is a note and dropped with it.
  void keep_note() {
    if (!isComponentComplete()) return;
    if (note_.isEmpty()) {
      if (!note_label_) return;
      drop_part(std::exchange(note_label_, nullptr));
      return;
    }
    if (!note_label_) {
      note_label_ = make_text(QStringLiteral("end-note"), Qt::AlignLeft);
      note_label_->set_color(QColor::fromRgba(0xff9a93a6u));
      note_label_->set_font_size(note_size_);
      note_label_->setText(note_);
      complete_text(note_label_);
    } else {
      note_label_->setText(note_);
    }
  }

  QVariant record_;
  QString note_;
  bool highlighted_ = false;
  QObject* metrics_ = nullptr;
  double value_size_ = 0, note_size_ = 0;
  MenuLabel* value_ = nullptr;
  MenuLabel* note_label_ = nullptr;
};

// A slider's bar (the markup's SliderTrack): a thin track ("track-line"),
// its fill up to the record's position ("track-fill") and a round knob
// ("track-knob", 16 across while active, else 11) centred on that point of
// the middle line. A click reports the release point as a fraction of the
// width; a press that moves more than 8 px sideways starts a drag, which
// reports every move from then on, also outside the bar, until the press
// ends. The bar never moves itself: the knob follows only the next record
// its owner is sent. A position outside 0..1 is drawn as it is (one that is
// no number at 0); the reported fractions are always within 0..1. Its
// navigation id is "target|track", its accessible role a button named
// "track". Everything follows here, so the element costs the markup no
// bindings of its own.
class MenuTrack : public QQuickMouseArea {
  Q_OBJECT
  Q_PROPERTY(QVariant record READ record WRITE set_record NOTIFY record_changed)
  Q_PROPERTY(bool active READ active WRITE set_active NOTIFY active_changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY record_changed)
  Q_PROPERTY(bool dragging READ dragging WRITE set_dragging NOTIFY dragging_changed)
  Q_PROPERTY(double press_x READ press_x WRITE set_press_x NOTIFY press_x_changed)

 public:
  explicit MenuTrack(QQuickItem* parent = nullptr) : QQuickMouseArea(parent) {
    setPreventStealing(true);
    line_ = make_bar(QStringLiteral("track-line"), 0xff4a3a3fu);
    fill_ = make_bar(QStringLiteral("track-fill"), 0xff966ca8u);
    knob_item_ = new QQuickRectangle(this);
    knob_item_->setObjectName(QStringLiteral("track-knob"));
    connect(this, &QQuickItem::widthChanged, this, &MenuTrack::arrange);
    connect(this, &QQuickItem::heightChanged, this, &MenuTrack::arrange);
    connect(this, qOverload<QQuickMouseEvent*>(&QQuickMouseArea::pressed), this, [this](QQuickMouseEvent* mouse) {
      set_press_x(mouse->x());
      set_dragging(false);
    });
    connect(this, &QQuickMouseArea::positionChanged, this, [this](QQuickMouseEvent* mouse) {
      if (!pressed()) return;
      if (std::abs(mouse->x() - press_x_) > 8) set_dragging(true);
      if (dragging_) emit changed(fraction_of(mouse->x()));
    });
    connect(this, &QQuickMouseArea::clicked, this,
            [this](QQuickMouseEvent* mouse) { emit changed(fraction_of(mouse->x())); });
    connect(this, &QQuickMouseArea::released, this, [this] { set_dragging(false); });
    connect(this, &QQuickMouseArea::canceled, this, [this] { set_dragging(false); });
    arrange();
  }

  QVariant record() const { return record_; }
  void set_record(const QVariant& r) {
    record_ = r;
    const QVariant position = record_field(r, QStringLiteral("position"));
    double f = 0;
    if (position.isValid() && !position.isNull()) {
      bool number = false;
      f = position.metaType() == QMetaType::fromType<bool>() ? (position.toBool() ? 1 : 0) : position.toDouble(&number);
      if (!number && position.metaType() != QMetaType::fromType<bool>()) f = 0;
    }
    fraction_ = std::isfinite(f) ? f : 0;
    emit record_changed();
    arrange();
  }
  bool active() const { return active_; }
  void set_active(bool a) {
    if (a == active_) return;
    active_ = a;
    emit active_changed();
    arrange();
  }
  double fraction() const { return fraction_; }
  double knob() const { return active_ ? 16 : 11; }
  double line_y() const { return static_cast<float>(height() * 0.5 - 1); }
  bool dragging() const { return dragging_; }
  void set_dragging(bool d) {
    if (d == dragging_) return;
    dragging_ = d;
    emit dragging_changed();
  }
  double press_x() const { return press_x_; }
  void set_press_x(double x) {
    if (x == press_x_) return;
    press_x_ = x;
    emit press_x_changed();
  }
  // The pointer's x over the width, within 0..1; a width of 0 gives 1 (0 left of it).
  Q_INVOKABLE QVariant fraction_at(const QVariant& x) const { return fraction_of(x.toDouble()); }

 signals:
  void record_changed();
  void active_changed();
  void dragging_changed();
  void press_x_changed();
  void changed(double fraction);

 protected:
  void componentComplete() override {
    set_nav_id(this, QStringLiteral("target|track"));
    if (auto* accessible = accessible_of(this, true)) {
      accessible->setRole(QAccessible::Button);
      accessible->setName(QStringLiteral("track"));
    }
    QQuickMouseArea::componentComplete();
  }

 private:
  double fraction_of(double x) const {
    const double f = x / width();
    return std::isnan(f) ? 1 : std::min(1.0, std::max(0.0, f));
  }
  QQuickRectangle* make_bar(const QString& name, QRgb color) {
    auto* r = new QQuickRectangle(this);
    r->setObjectName(name);
    r->setHeight(2);
    r->setColor(QColor::fromRgba(color));
    return r;
  }
  void arrange() {
    const double y = line_y(), k = knob();
    line_->setY(y);
    line_->setWidth(width());
    fill_->setY(y);
    fill_->setWidth(width() * fraction_);
    knob_item_->setPosition(QPointF(width() * fraction_ - k / 2, height() / 2 - k / 2));
    knob_item_->setSize(QSizeF(k, k));
    knob_item_->setRadius(k / 2);
    knob_item_->setColor(QColor::fromRgba(active_ ? 0xffcac2d1u : 0xffc4bccbu));
  }

  QVariant record_;
  double fraction_ = 0;
  bool active_ = false;
  bool dragging_ = false;
  double press_x_ = 0;
  QQuickRectangle* line_ = nullptr;
  QQuickRectangle* fill_ = nullptr;
  QQuickRectangle* knob_item_ = nullptr;
};

// One choice of a choice list (the markup's ChoiceItem): a NavTarget named
// "choice|" + choice, not hovering, as high as row_height (at least the
// minimum touch target) with the choice's word ("choice-text", a TextBlock
// at its natural size) centred in it, light while marked. Two choices with
// the same word share the id; each reports its own choice_index, which its
// list reads with clicked. cell is what the item asks of its list's row:
// {minimum, preferred, stretch}, at least 150 and the word plus 32 in the
// wide layout, at least the minimum touch target in the touch layout, else
// the word's width. Everything follows here, so the element costs the
// markup no bindings of its own.
class MenuChoiceItem : public MenuNavTarget {
  Q_OBJECT
  Q_PROPERTY(QString choice READ choice WRITE set_choice NOTIFY choice_changed)
  Q_PROPERTY(int choice_index READ choice_index WRITE set_choice_index NOTIFY choice_index_changed)
  Q_PROPERTY(bool marked READ marked WRITE set_marked NOTIFY marked_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(double row_height READ row_height WRITE set_row_height NOTIFY row_height_changed)
  Q_PROPERTY(QVariantMap cell READ cell NOTIFY cell_changed)

 public:
  explicit MenuChoiceItem(QQuickItem* parent = nullptr) : MenuNavTarget(parent) {
    setHoverEnabled(false);
    set_name(QStringLiteral("choice|"));
    word_ = begin_text<MenuTextBlock>(this, QStringLiteral("choice-text"));
    word_->set_color(word_color());
    connect(word_, &MenuLabel::natural_width_changed, this, &MenuChoiceItem::arrange);
    connect(word_, &MenuLabel::natural_height_changed, this, &MenuChoiceItem::arrange);
    connect(this, &QQuickItem::widthChanged, this, &MenuChoiceItem::place_word);
    connect(this, &QQuickItem::heightChanged, this, &MenuChoiceItem::place_word);
  }

  QString choice() const { return choice_; }
  void set_choice(const QString& c) {
    if (c == choice_) return;
    choice_ = c;
    emit choice_changed();
    set_name(QStringLiteral("choice|") + c);
    word_->setText(c);
  }
  int choice_index() const { return choice_index_; }
  void set_choice_index(int i) {
    if (i == choice_index_) return;
    choice_index_ = i;
    emit choice_index_changed();
  }
  bool marked() const { return marked_; }
  void set_marked(bool m) {
    if (m == marked_) return;
    marked_ = m;
    emit marked_changed();
    word_->set_color(word_color());
  }
  double font_size() const { return word_->font_size(); }
  void set_font_size(double size) {
    if (size == word_->font_size()) return;
    word_->set_font_size(size);
    emit font_size_changed();
  }
  double row_height() const { return row_height_; }
  void set_row_height(double h) {
    if (h == row_height_) return;
    row_height_ = h;
    emit row_height_changed();
    setHeight(std::max(row_height_, min_target_));
  }
  QVariantMap cell() const {
    return {{QStringLiteral("minimum"), cell_minimum_},
            {QStringLiteral("preferred"), cell_preferred_},
            {QStringLiteral("stretch"), 0}};
  }

 signals:
  void choice_changed();
  void choice_index_changed();
  void marked_changed();
  void font_size_changed();
  void row_height_changed();
  void cell_changed();

 protected:
  void classBegin() override {
    MenuNavTarget::classBegin();
    metrics_ = follow_ui_metrics(this, {"touch", "wide", "min_target"}, SLOT(metrics_changed()));
    if (metrics_) metrics_changed();
  }
  void componentComplete() override {
    complete_text(word_);
    MenuNavTarget::componentComplete();
    arrange();
  }

 private slots:
  void metrics_changed() {
    touch_ = metrics_->property("touch").toBool();
    wide_ = metrics_->property("wide").toBool();
    min_target_ = metrics_->property("min_target").toDouble();
    setHeight(std::max(row_height_, min_target_));
    arrange();
  }

 private:
  QColor word_color() const { return QColor::fromRgba(marked_ ? 0xfffcfcfcu : 0xff6c6474u); }
  // The word at its natural size, and the cell it asks for.
  void arrange() {
    if (!isComponentComplete()) return;
    const double w = word_->natural_width();
    word_->setSize(QSizeF(w, word_->natural_height()));
    place_word();
    const double minimum = wide_ ? 150 : touch_ ? min_target_ : 0, preferred = wide_ ? w + 32 : w;
    if (minimum == cell_minimum_ && preferred == cell_preferred_) return;
    cell_minimum_ = minimum;
    cell_preferred_ = preferred;
    emit cell_changed();
  }
  void place_word() { word_->setPosition(QPointF((width() - word_->width()) / 2, (height() - word_->height()) / 2)); }

  MenuTextBlock* word_ = nullptr;
  QString choice_;
  int choice_index_ = 0;
  bool marked_ = false;
  double row_height_ = 0;
  QObject* metrics_ = nullptr;
  bool touch_ = false, wide_ = false;
  double min_target_ = 0;
  double cell_minimum_ = 0, cell_preferred_ = 0;
};

// One arrow stroked in a 10 × 10 box scaled onto the item (the markup's
// ArrowIcons): direction 0 points left, 1 right, 2 up, anything else down;
// a shaft along the middle and an open head, 1.2 wide with square ends;
// commands is its outline as path text.
class MenuArrow : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(int direction READ direction WRITE set_direction NOTIFY direction_changed)
  Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
  Q_PROPERTY(QString commands READ commands NOTIFY direction_changed)

 public:
  explicit MenuArrow(QQuickItem* parent = nullptr) : QQuickItem(parent) { setFlag(QQuickItem::ItemHasContents); }

  int direction() const { return direction_; }
  void set_direction(int d) {
    if (d == direction_) return;
    direction_ = d;
    emit direction_changed();
    update();
  }
  QColor color() const { return color_; }
  void set_color(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    emit color_changed();
    update();
  }
  QString commands() const {
    const auto& p = points();
    const auto n = [&](int i) { return QString::fromStdString(markupui::number_text(p[static_cast<std::size_t>(i)])); };
    return QStringLiteral("M%1 %2 L%3 %4 M%5 %6 L%7 %8 L%9 %10")
        .arg(n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7), n(8))
        .arg(n(9));
  }

 signals:
  void direction_changed();
  void color_changed();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) update();
  }
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
    auto* node = static_cast<OutlineNode*>(old);
    if (!node) node = new OutlineNode(window());
    const auto& p = points();
    QPainterPath path;
    path.moveTo(p[0], p[1]);
    path.lineTo(p[2], p[3]);
    path.moveTo(p[4], p[5]);
    path.lineTo(p[6], p[7]);
    path.lineTo(p[8], p[9]);
    QPen pen(color_, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setMiterLimit(2);
    node->set(QTransform::fromScale(width() / 10, height() / 10).map(path), Qt::transparent, pen);
    return node;
  }

 private:
  // The shaft's two ends and the head's three corners in the 10 × 10 box.
  const std::array<double, 10>& points() const {
    static constexpr std::array<std::array<double, 10>, 4> all{{{10, 5, 1, 5, 4.5, 1.5, 1, 5, 4.5, 8.5},
                                                                 {0, 5, 9, 5, 5.5, 1.5, 9, 5, 5.5, 8.5},
                                                                 {5, 10, 5, 1, 1.5, 4.5, 5, 1, 8.5, 4.5},
                                                                 {5, 0, 5, 9, 1.5, 5.5, 5, 9, 8.5, 5.5}}};
    return all[direction_ >= 0 && direction_ <= 2 ? static_cast<std::size_t>(direction_) : 3];
  }

  int direction_ = 0;
  QColor color_ = QColor::fromRgba(0x00000000);
};

namespace {

// A length stored as the markup's single-precision number.
double f32(double v) { return static_cast<float>(v); }

// JavaScript's truth of a record's field.
bool truthy(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return false;
  if (v.metaType() == QMetaType::fromType<QString>()) return !v.toString().isEmpty();
  bool number = false;
  const double d = v.toDouble(&number);
  if (number) return d != 0 && !std::isnan(d);
  return v.toBool() || v.metaType() != QMetaType::fromType<bool>();
}

}  // namespace

// One key cap of a hint (the markup's KeyHintBar): the key's text
// ("key-text") in an outlined box, a filled circle for a circled pad
// button, or for "↑↓" and "←→" the two drawn arrows ("first-arrow",
// "second-arrow", 2 apart and centred). hint is a key cap {text, circled};
// the cap is 1.5 × size high and never narrower, an arrow pair 2.2 × size
// wide, a text its width plus 0.4 × size each side. The text element is its
// natural width, never below its narrowest wrap, and centred. A line of caps
// hands each cap its key, size and widths as the line measured them
// (set_measured). Everything follows here, so the element costs the markup
// no bindings of its own.
class MenuKeyCap : public QQuickRectangle {
  Q_OBJECT
  Q_PROPERTY(QVariant hint READ hint WRITE set_hint NOTIFY hint_changed)
  Q_PROPERTY(double size READ size WRITE set_size NOTIFY size_changed)
  Q_PROPERTY(QString key READ key NOTIFY hint_changed)
  Q_PROPERTY(bool circled READ circled NOTIFY hint_changed)
  Q_PROPERTY(bool arrows READ arrows NOTIFY hint_changed)
  Q_PROPERTY(double text_width READ text_width NOTIFY text_width_changed)

 public:
  explicit MenuKeyCap(QQuickItem* parent = nullptr) : QQuickRectangle(parent) {
    border()->setColor(QColor::fromRgba(0xff6c6474u));
    // The cap's size is its own, as a binding of the markup's would be:
    // the item's width and height follow the lengths worked out here.
    bindableWidth().setBinding(Qt::makePropertyBinding(width_));
    bindableHeight().setBinding(Qt::makePropertyBinding(height_));
    text_ = begin_text<MenuLabel>(this, QStringLiteral("key-text"));
    text_->set_serif(false);
    connect(text_, &MenuLabel::natural_width_changed, this, &MenuKeyCap::arrange);
    connect(text_, &MenuLabel::natural_height_changed, this, &MenuKeyCap::arrange);
  }

  QVariant hint() const { return hint_; }
  void set_hint(const QVariant& h) {
    hint_ = h;
    const QVariant text = record_field(h, QStringLiteral("text"));
    take(text.isValid() && !text.isNull() ? text.toString() : QString(),
         truthy(record_field(h, QStringLiteral("circled"))));
    arrange();
  }
  double size() const { return size_; }
  void set_size(double s) {
    if (s == size_) return;
    size_ = s;
    emit size_changed();
    arrange();
  }
  QString key() const { return key_; }
  bool circled() const { return circled_; }
  bool arrows() const { return is_arrow_pair(key_); }
  double text_width() const { return text_width_; }

  // The cap as a line measured it: its key, its size and its widths.
  void set_measured(const HintCap& cap, double size) {
    if (measured_ && cap.width == measured_width_ && cap.text_width == measured_text_width_ && cap.text == key_ &&
        cap.circled == circled_ && size == size_)
      return;
    measured_ = true;
    measured_width_ = cap.width;
    measured_text_width_ = cap.text_width;
    take(cap.text, cap.circled);
    if (size != size_) {
      size_ = size;
      emit size_changed();
    }
    arrange();
  }

 signals:
  void hint_changed();
  void size_changed();
  void text_width_changed();

 protected:
  void componentComplete() override {
    QQuickRectangle::componentComplete();
    feed_text();
    complete_text(text_);
    complete_ = true;
    arrange();
  }

 private:
  void take(const QString& key, bool circled) {
    if (key == key_ && circled == circled_) return;
    key_ = key;
    circled_ = circled;
    emit hint_changed();
  }
  // The text element's text, size and colour.
  void feed_text() {
    text_->setText(arrows() ? QString() : key_);
    text_->set_font_size(size_);
    text_->set_color(QColor::fromRgba(circled_ ? 0xff170c0du : 0xffece6f0u));
  }
  void arrange() {
    if (!complete_ || arranging_) return;
    arranging_ = true;
    const double size = size_;
    const bool arrow_pair = arrows();
    feed_text();
    double width = measured_width_, text_width = measured_text_width_;
    if (!measured_) {
      const double natural = text_->natural_width();
      text_width = std::max(natural, text_min_width(text_->text(), text_->font(), text_->pixel_size()));
      width = hint_cap_width(circled_, arrow_pair, natural, size);
    }
    const double height = f32(1.5 * size);
    width_ = width;
    height_ = height;
    setColor(QColor::fromRgba(circled_ ? 0xffece6f0u : 0x00000000u));
    border()->setWidth(circled_ ? 0 : 1);
    setRadius(circled_ ? f32(0.75 * size) : 3);
    if (text_width != text_width_) {
      text_width_ = text_width;
      emit text_width_changed();
    }
    text_->setWidth(text_width);
    text_->setHeight(text_->natural_height());
    text_->setPosition(QPointF(f32((width - text_width) / 2), f32((height - text_->height()) / 2)));
    place_arrows(arrow_pair, width, size);
    arranging_ = false;
  }
  // The arrow pair's two arrows, 0.85 × size square, side by side 2 apart,
  // centred in the cap: made while the key is an arrow pair.
  void place_arrows(bool shown, double width, double size) {
    if (!shown) {
      for (MenuArrow*& a : arrows_) {
        if (a) drop_part(std::exchange(a, nullptr));
      }
      return;
    }
    const float side = static_cast<float>(0.85 * size);
    const BoxCell cell{side, side, side, 1, true};
    const std::array<BoxCell, 2> cells{cell, cell};
    const auto at = first_slots<2>(solve_box(cells, {static_cast<float>(width), 2, 0, 0, BoxAlign::Center}));
    const double y = f32(std::max(0.0, 1.5 * size - 0.85 * size) / 2);
    const bool vertical = key_ == QStringLiteral("↑↓");
    static const QString names[2] = {QStringLiteral("first-arrow"), QStringLiteral("second-arrow")};
    for (int i = 0; i < 2; ++i) {
      MenuArrow*& a = arrows_[static_cast<std::size_t>(i)];
      if (!a) {
        a = new MenuArrow(this);
        a->setObjectName(names[i]);
        a->set_color(QColor::fromRgba(0xffece6f0u));
      }
      a->set_direction((vertical ? 2 : 0) + i);
      a->setPosition(QPointF(at[static_cast<std::size_t>(i)].position, y));
      a->setSize(QSizeF(side, side));
    }
  }

  QVariant hint_;
  QProperty<double> width_{0}, height_{0};
  QString key_;
  bool circled_ = false;
  double size_ = 0;
  double text_width_ = 0;
  bool measured_ = false;
  double measured_width_ = 0, measured_text_width_ = 0;
  bool complete_ = false;
  bool arranging_ = false;
  MenuLabel* text_ = nullptr;
  std::array<MenuArrow*, 2> arrows_{};
};

// One line of key hints (the markup's RowListEntry): each hint ("hint")
// shows its key caps ("key-chip") left to right, 5 apart, then its label
// ("hint-label") in the hint grey; hints are 18 apart and never grow.
// `hints` is a hint model ({keys: [{text, circled}], label} per row) or an
// array of such rows. The caps are 0.85 of the font size and 1.5 times that
// high, centred on the line but never above its top; every hint and label
// is the line's height. With pack_start the hints pack at the line's start;
// otherwise they take the layout's stretch alignment (the same while no
// hint stretches). Display only: no touch area, no callback. `horizontal`
// and `vertical` are what the line asks of its parent's layout, and its
// implicit size their preferred lengths. The hints, caps and labels are
// made, placed and updated here as the hints, the font size and the line's
// size change, so the line costs the markup no bindings of its own.
class MenuHintLine : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QVariant hints READ hints WRITE set_hints NOTIFY hints_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(bool pack_start READ pack_start WRITE set_pack_start NOTIFY pack_start_changed)
  Q_PROPERTY(double cap_size READ cap_size NOTIFY font_size_changed)
  Q_PROPERTY(QVariantMap horizontal READ horizontal NOTIFY asked_changed)
  Q_PROPERTY(QVariantMap vertical READ vertical NOTIFY asked_changed)

 public:
  explicit MenuHintLine(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

  QVariant hints() const { return hints_; }
  void set_hints(const QVariant& v) {
    hints_ = v;
    follow_hint_model(v, model_, this, [this] { measure(); });
    emit hints_changed();
    measure();
  }
  double font_size() const { return font_size_; }
  void set_font_size(double v) {
    if (v == font_size_) return;
    font_size_ = v;
    emit font_size_changed();
    measure();
  }
  bool pack_start() const { return pack_start_; }
  void set_pack_start(bool v) {
    if (v == pack_start_) return;
    pack_start_ = v;
    emit pack_start_changed();
    place();
  }
  double cap_size() const { return 0.85 * font_size_; }
  QVariantMap horizontal() const { return map_of(measured_.horizontal); }
  QVariantMap vertical() const { return map_of(measured_.vertical); }

 signals:
  void hints_changed();
  void font_size_changed();
  void pack_start_changed();
  void asked_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    complete_ = true;
    measure();
  }
  void geometryChange(const QRectF& now, const QRectF& before) override {
    QQuickItem::geometryChange(now, before);
    if (now.width() != before.width()) {
      place();
    } else if (now.height() != before.height()) {
      show();
    }
  }

 private:
  // The parts of one hint.
  struct Parts {
    QQuickItem* item = nullptr;
    std::vector<MenuKeyCap*> caps;
    MenuLabel* label = nullptr;
  };

  // Nothing is measured before the line is complete.
  void measure() {
    if (!complete_) return;
    HintLineMeasured m = measure_hint_line(hint_records(hints_, model_), font_size_);
    const bool asked = !(m.horizontal == measured_.horizontal && m.vertical == measured_.vertical);
    measured_ = std::move(m);
    shown_ = false;
    if (asked) {
      setImplicitSize(measured_.horizontal.preferred, measured_.vertical.preferred);
      emit asked_changed();
    }
    place();
  }
  void place() {
    if (!complete_) return;
    std::vector<HintPlaced> placed = place_hint_line(measured_.hints, width(), pack_start_);
    if (shown_ && placed == placed_) return;
    placed_ = std::move(placed);
    show();
  }
  // The parts made or dropped to match the hints, then set from them.
  void show() {
    shown_ = true;
    const std::size_t n = std::min(measured_.hints.size(), placed_.size());
    while (parts_.size() > n) {
      drop_part(parts_.back().item);
      parts_.pop_back();
    }
    const double line_height = height();
    const double cap_size = this->cap_size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i == parts_.size()) parts_.push_back(make_hint(measured_.hints[i].label));
      Parts& p = parts_[i];
      const HintMeasured& h = measured_.hints[i];
      const HintPlaced& at = placed_[i];
      p.item->setX(at.hint.position);
      p.item->setSize(QSizeF(at.hint.size, line_height));
      while (p.caps.size() > h.caps.size()) {
        drop_part(p.caps.back());
        p.caps.pop_back();
      }
      for (std::size_t k = 0; k < h.caps.size(); ++k) {
        if (k == p.caps.size()) p.caps.push_back(make_cap(p, h.caps[k], cap_size));
        MenuKeyCap* cap = p.caps[k];
        cap->set_measured(h.caps[k], cap_size);
        cap->setX(k < at.caps.size() ? at.caps[k].position : 0);
        cap->setY(f32(std::max(line_height - cap->height(), 0.0) * 0.5));
      }
      p.label->setText(h.label);
      p.label->set_font_size(font_size_);
      p.label->setX(at.label.position);
      p.label->setSize(QSizeF(at.label.size, line_height));
    }
  }
  Parts make_hint(const QString& label) {
    Parts p;
    p.item = new QQuickItem(this);
    p.item->setObjectName(QStringLiteral("hint"));
    p.label = begin_text<MenuLabel>(p.item, QStringLiteral("hint-label"));
    p.label->set_serif(false);
    p.label->set_color(QColor::fromRgba(0xff9a93a6u));
    p.label->set_font_size(font_size_);
    p.label->setText(label);
    complete_text(p.label);
    return p;
  }
  // A cap comes before its hint's label.
  MenuKeyCap* make_cap(const Parts& p, const HintCap& measured, double size) {
    auto* cap = begin_text<MenuKeyCap>(p.item, QStringLiteral("key-chip"));
    cap->stackBefore(p.label);
    cap->set_measured(measured, size);
    complete_text(cap);
    return cap;
  }

  QVariant hints_;
  QPointer<QAbstractItemModel> model_;
  double font_size_ = 0;
  bool pack_start_ = false;
  bool complete_ = false;
  bool shown_ = false;  // the parts are the hints as measured and placed
  HintLineMeasured measured_;
  std::vector<HintPlaced> placed_;
  std::vector<Parts> parts_;
};

void register_text_types(const char* uri) {
  qmlRegisterSingletonType<MenuFontsObject>(uri, 1, 0, "MenuFonts",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new MenuFontsObject; });
  qmlRegisterSingletonType<TextMeasureObject>(uri, 1, 0, "TextMeasure",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new TextMeasureObject; });
  // The menu's text elements join the markup's own module.
  qmlRegisterType<MenuLabel>("Velk", 1, 0, "Label");
  qmlRegisterType<MenuTextBlock>("Velk", 1, 0, "TextBlock");
  qmlRegisterType<MenuNavTarget>("Velk", 1, 0, "NavTarget");
  qmlRegisterType<MenuTriangle>("Velk", 1, 0, "TriangleIcons");
  qmlRegisterType<MenuStepper>("Velk", 1, 0, "ValueStepper");
  qmlRegisterType<MenuEndLabel>("Velk", 1, 0, "SliderEndLabel");
  qmlRegisterType<MenuTrack>("Velk", 1, 0, "SliderTrack");
  qmlRegisterType<MenuChoiceItem>("Velk", 1, 0, "ChoiceItem");
  qmlRegisterType<MenuArrow>("Velk", 1, 0, "ArrowIcons");
  qmlRegisterType<MenuKeyCap>("Velk", 1, 0, "KeyHintBar");
  qmlRegisterType<MenuHintLine>("Velk", 1, 0, "RowListEntry");
  register_menu_items();
}

}  // namespace velk::markupui

#include "text_measure_qt.moc"
