/*
 * Adds the two embedded faces to Qt's font database on the first call and keeps the family names
 * Qt reports, with the serif's weight, in one static that callers get by reference. Concurrent
 * first callers wait in call_once until it is filled.
 */
#include "markupui/menu_fonts.hpp"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QRawFont>

#include <mutex>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "velk/base/panic.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::markupui {
namespace {

struct Registered {
  std::string family;
  int weight = 0;
};

Registered add_face(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Qt copies the bytes into its own store; the view only lives for the call.
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  const int id = QFontDatabase::addApplicationFontFromData(QByteArray(data));
  // A negative id means Qt took no font; the empty list sends that case to the same panic as a
  // font without families.
  const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) base::panic(fmt::format("markupui: font refused: {}", name));
  // Opened only to read the weight, which the pixel size of 12 does not affect; an invalid raw
  // font yields weight 0.
  const QRawFont raw(data, 12);
  return Registered{families.front().toStdString(), raw.isValid() ? raw.weight() : 0};
}

}  // namespace

const MenuFonts& register_menu_fonts() {
  static MenuFonts fonts;
  static std::once_flag once;
  std::call_once(once, [] {
    if (QGuiApplication::instance() == nullptr)
      base::panic("markupui: the menu fonts need the declarative UI's platform");
    // The sans weight is dropped, as MenuFonts has no field for it.
    fonts.sans = add_face("ui_sans", render::builtin_font_ui_sans()).family;
    const Registered serif = add_face("serif", render::builtin_font_serif());
    fonts.serif = serif.family;
    fonts.serif_weight = serif.weight;
  });
  return fonts;
}

}  // namespace velk::markupui
