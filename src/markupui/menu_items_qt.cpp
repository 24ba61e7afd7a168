// The menu's own item types for the markup: each works out in C++ what its
// markup would otherwise derive in bindings of its own.
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtQml/qqml.h>
#include <QtQuick/private/qquicktext_p.h>

#include <cmath>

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

void register_menu_items() { qmlRegisterType<MenuSizedText>("Velk", 1, 0, "SizedText"); }

}  // namespace velk::markupui

#include "menu_items_qt.moc"
