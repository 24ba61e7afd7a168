// The menu's own item types for the markup: each works out in C++ what its
// markup would otherwise derive in bindings of its own.
#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlProperty>
#include <QtQml/qqml.h>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickrectangle_p.h>
#include <QtQuick/private/qquicktext_p.h>

#include <cmath>
#include <vector>

#include "markupui/menu_fonts.hpp"

#include "markupui/menu_items.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui {

// A text of a fractional pixel size (the markup's SizedText). The toolkit's
// fonts come in whole pixels only, so the text is laid out in the font of
// pixel_size rounded down (font_engine_size) and drawn scaled by the rest
// (size_scale) from its top left corner; the right and bottom padding keep
// the laid-out area the element's own width and height at pixel_size. Users
// set pixel_size instead of font.pixelSize (the toolkit's default text size
// until they do), measure with TextMeasure's sized forms and give the
// element its width and height (the padding follows them). The rest of the
// font (family, weight) is the markup's.
class MenuSizedText : public QQuickText {
  Q_OBJECT
  Q_PROPERTY(double pixel_size READ pixel_size WRITE set_pixel_size NOTIFY pixel_size_changed)
  Q_PROPERTY(double size_scale READ size_scale NOTIFY pixel_size_changed)

 public:
  explicit MenuSizedText(QQuickItem* parent = nullptr) : QQuickText(parent) {
    setTransformOrigin(QQuickItem::TopLeft);
    connect(this, &QQuickItem::widthChanged, this, &MenuSizedText::pad);
    connect(this, &QQuickItem::heightChanged, this, &MenuSizedText::pad);
  }

  double pixel_size() const { return pixel_set_ ? pixel_size_ : default_size(); }
  void set_pixel_size(double pixels) {
    if (pixel_set_ && pixels == pixel_size_) return;
    const double before = pixel_size();
    pixel_size_ = pixels;
    pixel_set_ = true;
    apply();
    if (pixels != before) emit pixel_size_changed();
  }
  double size_scale() const {
    const double p = pixel_size();
    return std::isfinite(p) && p > 0 ? p / font_engine_size(p) : 1;
  }

 signals:
  void pixel_size_changed();

 protected:
  void componentComplete() override {
    if (!pixel_set_) apply();
    // The markup may set the whole font later: its size stays the sized one.
    connect(this, &QQuickText::fontChanged, this, &MenuSizedText::apply_size);
    QQuickText::componentComplete();
  }

 private:
  static double default_size() { return QFontInfo(QGuiApplication::font()).pixelSize(); }
  void apply() {
    apply_size();
    setScale(size_scale());
    pad();
  }
  void apply_size() {
    const int engine = font_engine_size(pixel_size());
    QFont f = font();
    if (f.pixelSize() == engine) return;
    f.setPixelSize(engine);
    setFont(f);
  }
  void pad() {
    const double s = size_scale();
    setRightPadding(width() - width() / s);
    setBottomPadding(height() - height() / s);
  }

  double pixel_size_ = 0;
  bool pixel_set_ = false;
};

namespace {

// One text of a ProbeTexts: a SizedText that also reports the size its
// probe measures at.
class MenuProbeText final : public MenuSizedText {
  Q_OBJECT
  Q_PROPERTY(double font_size READ font_size NOTIFY font_size_changed)
 public:
  using MenuSizedText::MenuSizedText;
  double font_size() const { return font_size_; }
  void set_font_size(double size) {
    if (size == font_size_) return;
    font_size_ = size;
    emit font_size_changed();
  }
  // Made by its probe outside the markup: set up between these two.
  void begin() { classBegin(); }
  void complete() {
    if (!isComponentComplete()) componentComplete();
  }

 signals:
  void font_size_changed();

 private:
  double font_size_ = 0;
};

}  // namespace

// A row of texts laid out and measured, never drawn (the markup hides it):
// one text per entry of `texts`, each in the menu's serif (or, with serif
// false, its sans) at pixel_size, named item_name, an accessible static
// text named by its text, reporting font_size. `widths` are the texts'
// natural widths at that size, as TextMeasure measures them. Each text is
// as wide as its natural width; stacked (horizontal false) text i is as
// tall as its one line and stands i of its heights down, side by side
// (horizontal true) the texts are line_height tall and `spacing` apart.
// A change of the texts keeps the texts already made, in order.
class MenuProbeTexts : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QVariantList texts READ texts WRITE set_texts NOTIFY texts_changed)
  Q_PROPERTY(QString item_name READ item_name WRITE set_item_name NOTIFY item_name_changed)
  Q_PROPERTY(bool serif READ serif WRITE set_serif NOTIFY serif_changed)
  Q_PROPERTY(double pixel_size READ pixel_size WRITE set_pixel_size NOTIFY pixel_size_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(bool horizontal READ horizontal WRITE set_horizontal NOTIFY horizontal_changed)
  Q_PROPERTY(double spacing READ spacing WRITE set_spacing NOTIFY spacing_changed)
  Q_PROPERTY(double line_height READ line_height WRITE set_line_height NOTIFY line_height_changed)
  Q_PROPERTY(QList<double> widths READ widths NOTIFY widths_changed)

 public:
  explicit MenuProbeTexts(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

  QVariantList texts() const { return texts_; }
  void set_texts(const QVariantList& v) {
    if (assign(texts_, v, &MenuProbeTexts::texts_changed)) update_texts();
  }
  QString item_name() const { return item_name_; }
  void set_item_name(const QString& v) {
    if (assign(item_name_, v, &MenuProbeTexts::item_name_changed))
      for (MenuProbeText* t : made_) t->setObjectName(v);
  }
  bool serif() const { return serif_; }
  void set_serif(bool v) {
    if (assign(serif_, v, &MenuProbeTexts::serif_changed)) update_texts();
  }
  double pixel_size() const { return pixel_size_; }
  void set_pixel_size(double v) {
    if (assign(pixel_size_, v, &MenuProbeTexts::pixel_size_changed)) update_texts();
  }
  double font_size() const { return font_size_; }
  void set_font_size(double v) {
    if (assign(font_size_, v, &MenuProbeTexts::font_size_changed))
      for (MenuProbeText* t : made_) t->set_font_size(v);
  }
  bool horizontal() const { return horizontal_; }
  void set_horizontal(bool v) {
    if (assign(horizontal_, v, &MenuProbeTexts::horizontal_changed)) place();
  }
  double spacing() const { return spacing_; }
  void set_spacing(double v) {
    if (assign(spacing_, v, &MenuProbeTexts::spacing_changed)) place();
  }
  double line_height() const { return line_height_; }
  void set_line_height(double v) {
    if (assign(line_height_, v, &MenuProbeTexts::line_height_changed)) place();
  }
  QList<double> widths() const { return widths_; }

 signals:
  void texts_changed();
  void item_name_changed();
  void serif_changed();
  void pixel_size_changed();
  void font_size_changed();
  void horizontal_changed();
  void spacing_changed();
  void line_height_changed();
  void widths_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    QQmlEngine* engine = qmlEngine(this);
    static const int type = qmlTypeId("Velk.Globals", 1, 0, "ColorScheme");
    scheme_ = engine && type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
    if (scheme_) QQmlProperty(scheme_, QStringLiteral("foreground")).connectNotifySignal(this, SLOT(scheme_changed()));
    complete_ = true;
    update_texts();
  }

 private slots:
  void scheme_changed() {
    const QColor c = foreground();
    for (MenuProbeText* t : made_) t->setColor(c);
  }

 private:
  // Sets the field and raises its change signal; false when it held the value.
  template <typename T>
  bool assign(T& field, const T& v, void (MenuProbeTexts::*changed)()) {
    if (field == v) return false;
    field = v;
    emit(this->*changed)();
    return true;
  }
  QColor foreground() const {
    return scheme_ ? scheme_->property("foreground").value<QColor>() : QColor(Qt::black);
  }
  QFont font() const {
    const MenuFonts& fonts = register_menu_fonts();
    QFont f;
    f.setFamily(QString::fromStdString(serif_ ? fonts.serif : fonts.sans));
    if (serif_) f.setWeight(static_cast<QFont::Weight>(fonts.serif_weight));
    f.setPixelSize(font_engine_size(pixel_size_));
    return f;
  }
  // The texts' widths follow their inputs from the start, so that the
  // markup reads them final as soon as those are set (while it is made,
  // once it has a size to measure at).
  void measure() {
    if (!complete_ && !(pixel_size_ > 0)) return;
    const QFont f = font();
    QList<double> widths;
    widths.reserve(texts_.size());
    for (const QVariant& text : texts_) widths.push_back(text_natural_width(text.toString(), f, pixel_size_));
    if (widths == widths_) return;
    widths_ = widths;
    emit widths_changed();
  }
  // Measures, then makes or drops texts to match `texts`, sets each one's
  // text and font and places them (a new text before it is complete, so
  // that it is laid out once).
  void update_texts() {
    measure();
    if (!complete_) return;
    const QFont f = font();
    while (made_.size() > static_cast<std::size_t>(texts_.size())) {
      MenuProbeText* t = made_.back();
      made_.pop_back();
      t->setParentItem(nullptr);
      t->deleteLater();
    }
    const QColor colour = foreground();
    for (qsizetype i = 0; i < texts_.size(); ++i) {
      const QString text = texts_[i].toString();
      const auto at = static_cast<std::size_t>(i);
      if (at < made_.size()) {
        MenuProbeText* t = made_[at];
        t->setFont(f);
        t->set_pixel_size(pixel_size_);
        t->setText(text);
        if (auto* a = accessible(t)) a->setName(text);
        continue;
      }
      auto* t = new MenuProbeText(this);
      t->begin();
      t->setObjectName(item_name_);
      t->setTextFormat(QQuickText::PlainText);
      t->setFont(f);
      t->set_pixel_size(pixel_size_);
      t->set_font_size(font_size_);
      t->setColor(colour);
      t->setText(text);
      if (auto* a = accessible(t)) {
        a->setRole(QAccessible::StaticText);
        a->setName(text);
      }
      t->setParentItem(this);
      made_.push_back(t);
    }
    place();
    for (MenuProbeText* t : made_) t->complete();
  }
  void place() {
    if (!complete_) return;
    double at = 0;
    for (std::size_t i = 0; i < made_.size(); ++i) {
      MenuProbeText* t = made_[i];
      const double w = i < static_cast<std::size_t>(widths_.size()) ? widths_[static_cast<qsizetype>(i)] : 0;
      if (horizontal_) {
        t->setPosition(QPointF(at, 0));
        t->setSize(QSizeF(w, line_height_));
        at += w + spacing_;
      } else {
        const double h = text_height(t->text(), t->font(), 0, pixel_size_);
        t->setSize(QSizeF(w, h));
        t->setPosition(QPointF(0, h * static_cast<double>(i)));
      }
    }
  }
  static QQuickAccessibleAttached* accessible(QObject* item) {
    return qobject_cast<QQuickAccessibleAttached*>(qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, true));
  }

  QVariantList texts_;
  QString item_name_;
  bool serif_ = true;
  double pixel_size_ = 0;
  double font_size_ = 0;
  bool horizontal_ = false;
  double spacing_ = 0;
  double line_height_ = 0;
  QList<double> widths_;
  std::vector<MenuProbeText*> made_;
  bool complete_ = false;
  QObject* scheme_ = nullptr;
};

// A row's background showing press, focus and hover, and while the row is
// focused or selected its FocusRing (the markup's FocusMarker). The colour
// is the first that holds: pressed; neither focused nor hovered
// (transparent); gradient (lavender, left to right); else the highlight.
// The background follows the marker's size; the ring is made when the row
// gains the focus or the selection and dropped when it has neither.
class MenuFocusMarker : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool focused READ focused WRITE set_focused NOTIFY focused_changed)
  Q_PROPERTY(bool pressed READ pressed WRITE set_pressed NOTIFY pressed_changed)
  Q_PROPERTY(bool hovered READ hovered WRITE set_hovered NOTIFY hovered_changed)
  Q_PROPERTY(bool gradient READ gradient WRITE set_gradient NOTIFY gradient_changed)
  Q_PROPERTY(bool selected READ selected WRITE set_selected NOTIFY selected_changed)
  Q_PROPERTY(bool lavender READ lavender NOTIFY lavender_changed)

 public:
  explicit MenuFocusMarker(QQuickItem* parent = nullptr) : QQuickItem(parent) {
    background_ = new QQuickRectangle(this);
    background_->setObjectName(QStringLiteral("focus-background"));
    connect(this, &QQuickItem::widthChanged, this, &MenuFocusMarker::resize);
    connect(this, &QQuickItem::heightChanged, this, &MenuFocusMarker::resize);
    paint();
  }

  bool focused() const { return focused_; }
  void set_focused(bool v) { set(focused_, v, &MenuFocusMarker::focused_changed); }
  bool pressed() const { return pressed_; }
  void set_pressed(bool v) { set(pressed_, v, &MenuFocusMarker::pressed_changed); }
  bool hovered() const { return hovered_; }
  void set_hovered(bool v) { set(hovered_, v, &MenuFocusMarker::hovered_changed); }
  bool gradient() const { return gradient_; }
  void set_gradient(bool v) { set(gradient_, v, &MenuFocusMarker::gradient_changed); }
  bool selected() const { return selected_; }
  void set_selected(bool v) { set(selected_, v, &MenuFocusMarker::selected_changed); }
  bool lavender() const { return !pressed_ && (focused_ || hovered_) && gradient_; }

 signals:
  void focused_changed();
  void pressed_changed();
  void hovered_changed();
  void gradient_changed();
  void selected_changed();
  void lavender_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    complete_ = true;
    paint();
    place_ring();
  }

 private:
  void set(bool& field, bool v, void (MenuFocusMarker::*changed)()) {
    if (field == v) return;
    const bool was_lavender = lavender();
    field = v;
    emit(this->*changed)();
    if (lavender() != was_lavender) emit lavender_changed();
    paint();
    place_ring();
  }
  void resize() {
    background_->setSize(size());
    if (ring_) ring_->setProperty("marker_height", height());
  }
  void paint() {
    background_->setColor(QColor::fromRgba(pressed_ ? 0xff3a2226 : !(focused_ || hovered_) ? 0x00000000 : 0xff2c181b));
    // The lavender fill is made the first time it shows.
    if (!complete_ || (!lavender() && !lavender_fill_)) return;
    if (lavender() && !lavender_fill_) lavender_fill_ = make_lavender();
    const QJSValue fill = lavender() && lavender_fill_ ? lavender_fill_js_ : QJSValue(QJSValue::NullValue);
    if (!fill.strictlyEquals(background_->gradient())) background_->setGradient(fill);
  }
  QQuickGradient* make_lavender() {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return nullptr;
    auto* g = new QQuickGradient(this);
    g->setOrientation(QQuickGradient::Horizontal);
    QQmlListProperty<QQuickGradientStop> stops = g->stops();
    for (const auto& [position, rgba] : {std::pair{0.0, 0x29cac2d1u}, std::pair{1.0, 0x0acac2d1u}}) {
      auto* stop = new QQuickGradientStop(g);
      stop->setPosition(position);
      stop->setColor(QColor::fromRgba(rgba));
      stops.append(&stops, stop);
    }
    QQmlEngine::setObjectOwnership(g, QQmlEngine::CppOwnership);
    lavender_fill_js_ = engine->newQObject(g);
    return g;
  }
  void place_ring() {
    if (!complete_) return;
    const bool wanted = focused_ || selected_;
    if (!wanted) {
      if (ring_) {
        ring_->setParentItem(nullptr);
        ring_->deleteLater();
        ring_ = nullptr;
      }
      return;
    }
    if (!ring_) ring_ = make_ring();
    if (ring_) ring_->setProperty("focused", focused_);
  }
  QQuickItem* make_ring() {
    QQmlEngine* engine = qmlEngine(this);
    QQmlContext* context = qmlContext(this);
    if (!engine || !context) return nullptr;
    // One ring component per engine, made with the first ring.
    static QHash<QQmlEngine*, QPointer<QQmlComponent>> components;
    QPointer<QQmlComponent>& c = components[engine];
    if (!c) c = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Velk/FocusRing.qml")), engine);
    if (!c->isReady()) return nullptr;
    QObject* made = c->beginCreate(context);
    auto* ring = qobject_cast<QQuickItem*>(made);
    if (!ring) {
      delete made;
      return nullptr;
    }
    ring->setParent(this);
    ring->setParentItem(this);
    ring->setProperty("marker_height", height());
    ring->setProperty("focused", focused_);
    c->completeCreate();
    return ring;
  }

  QQuickRectangle* background_ = nullptr;
  QQuickGradient* lavender_fill_ = nullptr;
  QJSValue lavender_fill_js_;
  QPointer<QQuickItem> ring_;
  bool focused_ = false, pressed_ = false, hovered_ = false, gradient_ = false, selected_ = false;
  bool complete_ = false;
};

// A slot for a part that comes and goes with the layout mode: the part is
// made the first time the slot is active (in the context its component was
// written in) and kept from then on. While the slot is inactive its part is
// out of the scene (no parent item, hidden, so neither drawn nor reached by
// input) and `item` is null; active again, the same part comes back, so
// going back and forth between the layouts makes nothing anew. The part
// keeps following its bindings while out of the scene. As with a Loader, a
// slot whose size it gives (`sized`, the default) gives the part its width
// and height as they change; otherwise the slot takes the part's.
class MenuKeptSlot : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE set_active NOTIFY active_changed)
  Q_PROPERTY(QQmlComponent* sourceComponent READ source_component WRITE set_source_component NOTIFY
                 source_component_changed)
  Q_PROPERTY(bool sized READ sized WRITE set_sized NOTIFY sized_changed)
  Q_PROPERTY(QQuickItem* item READ item NOTIFY item_changed)
  Q_PROPERTY(QQuickItem* part READ part NOTIFY part_changed)

 public:
  explicit MenuKeptSlot(QQuickItem* parent = nullptr) : QQuickItem(parent) {
    connect(this, &QQuickItem::widthChanged, this, [this] {
      if (sized_ && part_) part_->setWidth(width());
    });
    connect(this, &QQuickItem::heightChanged, this, [this] {
      if (sized_ && part_) part_->setHeight(height());
    });
  }

  bool active() const { return active_; }
  void set_active(bool v) {
    if (v == active_) return;
    active_ = v;
    emit active_changed();
    if (isComponentComplete()) place();
  }
  QQmlComponent* source_component() const { return component_; }
  void set_source_component(QQmlComponent* c) {
    if (c == component_) return;
    component_ = c;
    emit source_component_changed();
  }
  bool sized() const { return sized_; }
  void set_sized(bool v) {
    if (v == sized_) return;
    sized_ = v;
    emit sized_changed();
    follow_part();
  }
  QQuickItem* item() const { return active_ ? part_.data() : nullptr; }
  QQuickItem* part() const { return part_; }

 signals:
  void active_changed();
  void source_component_changed();
  void sized_changed();
  void item_changed();
  void part_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    if (active_) place();
  }

 private:
  void place() {
    QQuickItem* const before = item();
    if (active_ && !part_ && component_) make();
    if (part_) {
      part_->setVisible(active_);
      part_->setParentItem(active_ ? this : nullptr);
    }
    follow_part();
    if (item() != before) emit item_changed();
  }
  void make() {
    QQmlContext* context = component_->creationContext();
    if (!context) context = qmlContext(this);
    QObject* made = component_->beginCreate(context);
    auto* part = qobject_cast<QQuickItem*>(made);
    if (!part) {
      // A part that is no item is never shown: its creation is completed
      // before it is dropped (the component's creation state still holds it).
      if (made == nullptr) return;
      component_->completeCreate();
      delete made;
      return;
    }
    QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);
    part->setParent(this);
    part->setParentItem(this);
    if (sized_) {
      part->setWidth(width());
      part->setHeight(height());
    }
    part_ = part;
    connect(part, &QQuickItem::widthChanged, this, &MenuKeptSlot::follow_part);
    connect(part, &QQuickItem::heightChanged, this, &MenuKeptSlot::follow_part);
    component_->completeCreate();
    emit part_changed();
  }
  // An unsized slot takes its shown part's size as its implicit size (none without one).
  void follow_part() {
    QQuickItem* const shown = sized_ ? nullptr : item();
    setImplicitSize(shown ? shown->width() : 0, shown ? shown->height() : 0);
  }

  QPointer<QQmlComponent> component_;
  QPointer<QQuickItem> part_;
  bool active_ = false;
  bool sized_ = true;
};

void register_menu_items() {
  qmlRegisterType<MenuKeptSlot>("Velk", 1, 0, "KeptSlot");
  qmlRegisterType<MenuFocusMarker>("Velk", 1, 0, "FocusMarker");
  qmlRegisterType<MenuSizedText>("Velk", 1, 0, "SizedText");
  qmlRegisterType<MenuProbeTexts>("Velk", 1, 0, "ProbeTexts");
}

}  // namespace velk::markupui

#include "menu_items_qt.moc"
