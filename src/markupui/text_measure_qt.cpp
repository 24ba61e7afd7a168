// The text measurer on Qt's own text layout, and its objects for the markup.
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "markupui/menu_fonts.hpp"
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

namespace {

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

// The font a menu text (Label) of the face and pixel size is laid out in,
// before its size is applied; a size ≤ 0 is the toolkit's default.
struct MenuText {
  QFont font;
  double pixels = 0;
};
MenuText menu_text(bool serif, double pixels) {
  const MenuFonts& fonts = register_menu_fonts();
  MenuText t{QFont(QString::fromStdString(serif ? fonts.serif : fonts.sans)), pixels};
  t.font.setWeight(serif ? static_cast<QFont::Weight>(fonts.serif_weight) : QFont::Normal);
  if (!(pixels > 0)) t.pixels = QFontInfo(QGuiApplication::font()).pixelSize();
  return t;
}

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
  Q_INVOKABLE double size_scale(double pixels) const {
    return std::isfinite(pixels) && pixels > 0 ? pixels / font_engine_size(pixels) : 1;
  }
  Q_INVOKABLE QString number_text(double value) const {
    return QString::fromStdString(markupui::number_text(value));
  }
};

}  // namespace

void register_text_types(const char* uri) {
  qmlRegisterSingletonType<MenuFontsObject>(uri, 1, 0, "MenuFonts",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new MenuFontsObject; });
  qmlRegisterSingletonType<TextMeasureObject>(uri, 1, 0, "TextMeasure",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new TextMeasureObject; });
}

}  // namespace velk::markupui

#include "text_measure_qt.moc"
