// The text measurer against the toolkit's own text element with the same
// font, the phrase marks it honours, and the markup's view of the panel
// geometry by name.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "markupui/menu_fonts.hpp"
#include "markupui/qt_globals.hpp"
#include "markupui/text_measure.hpp"
#include "qml_fixture.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::markupui {
namespace {

std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml) {
  MarkupHost::add_ui_import_path(engine);
  QQmlComponent c(&engine);
  c.setData(qml, QUrl());
  std::unique_ptr<QObject> o(c.create());
  EXPECT_TRUE(o) << c.errorString().toStdString();
  return o;
}

TEST(TextMeasure, AgreesWithTheTextElementRoundedUp) {
  testing::install();
  QQmlEngine engine;
  QtMenuGlobals globals(engine);
  const char* texts[] = {"Resume", "Esc", "", "two\\nlines", "A longer line of words to wrap at sixty"};
  std::string qml = "import QtQuick\nimport Velk.Globals\nItem {\n";
  for (int i = 0; i < 5; ++i) {
    qml += "Text { objectName: 'p" + std::to_string(i) + "'; text: '" + texts[i] +
           "'; textFormat: Text.PlainText; font.family: MenuFonts.sans; font.pixelSize: 17 }\n";
    qml += "Text { objectName: 'w" + std::to_string(i) + "'; text: '" + texts[i] +
           "'; textFormat: Text.PlainText; font.family: MenuFonts.serif; font.weight: MenuFonts.serif_weight;"
           " font.pixelSize: 14; wrapMode: Text.WordWrap; width: 60 }\n";
  }
  auto o = create(engine, (qml + "}").c_str());
  ASSERT_TRUE(o);
  for (int i = 0; i < 5; ++i) {
    auto* p = o->findChild<QQuickItem*>(QString("p%1").arg(i));
    auto* w = o->findChild<QQuickItem*>(QString("w%1").arg(i));
    ASSERT_TRUE(p && w) << i;
    const QString text = p->property("text").toString();
    const QFont pf = p->property("font").value<QFont>();
    const QFont wf = w->property("font").value<QFont>();
    EXPECT_EQ(text_natural_width(text, pf), std::ceil(p->implicitWidth() - 1e-9)) << i;
    EXPECT_EQ(text_height(text, pf, 0), std::ceil(p->implicitHeight() - 1e-9)) << i;
    EXPECT_EQ(text_height(text, wf, 60), std::ceil(w->implicitHeight() - 1e-9)) << i;
  }
  // A text of one line is one line high, empty or not; wrapping only adds lines.
  const QFont f(QString::fromStdString(register_menu_fonts().sans));
  EXPECT_EQ(text_height("", f, 0), text_height("Z", f, 0));
  EXPECT_GT(text_height("A longer line of words to wrap at sixty", f, 60), text_height("Z", f, 0));
}

// The measurer remembers its layouts; a size or a wrap width must never be
// answered with another's.
TEST(TextMeasure, RepeatedMeasuresKeepEverySizeAndWidthApart) {
  testing::install();
  const QString text = "A longer line of words to wrap at sixty";
  const QFont sans(QString::fromStdString(register_menu_fonts().sans));
  const auto measure = [&](bool backwards) {
    std::vector<double> out;
    for (int n = 0; n < 3; ++n) {
      const int size = backwards ? 24 - 6 * n : 12 + 6 * n;
      QFont f = sans;
      f.setPixelSize(size);
      out.push_back(text_natural_width(text, f));
      for (const double width : {0.0, 60.0, 120.0}) out.push_back(text_height(text, f, width));
    }
    return out;
  };
  const std::vector<double> first = measure(false);
  std::vector<double> reversed = measure(true);
  ASSERT_EQ(first.size(), 12u);
  // measure(true) lists the sizes 24, 18, 12: put them back in rising order.
  std::vector<double> rising;
  for (int n = 2; n >= 0; --n) rising.insert(rising.end(), reversed.begin() + 4 * n, reversed.begin() + 4 * n + 4);
  EXPECT_EQ(rising, first);
  for (int n = 0; n < 3; ++n) {
    const double* m = first.data() + 4 * n;
    EXPECT_GT(m[2], m[3]) << n;  // narrower, more lines
    EXPECT_GT(m[3], m[1]) << n;
    if (n > 0) {
      EXPECT_GT(m[0], first[4 * (n - 1)]) << n;  // a larger size is wider
    }
  }
}

TEST(TextMeasure, TheMinimumWidthBreaksOnlyBetweenPhrases) {
  testing::install();
  QFont f(QString::fromStdString(register_menu_fonts().sans));
  f.setPixelSize(20);
  const std::string text = "画面の明るさを調整します";
  const QString raw = QString::fromStdString(text);
  const QString marked = QString::fromStdString(ui::insert_phrase_breaks(text));
  ASSERT_NE(raw, marked);
  // Unmarked CJK text may break after any character: the widest piece is one.
  EXPECT_LE(text_min_width(raw, f), text_natural_width("画", f) + 1);
  // Marked, the pieces are the phrases: wider than a character, narrower than all.
  EXPECT_GT(text_min_width(marked, f), text_natural_width("画", f) + 1);
  EXPECT_LT(text_min_width(marked, f), text_natural_width(raw, f));
  EXPECT_EQ(text_min_width("Esc", f), text_natural_width("Esc", f));
  EXPECT_EQ(text_min_width("Esc Volume", f), text_natural_width("Volume", f));
}

TEST(PanelGeometry, NamesTheEightLengthsInTheBridgesOrder) {
  testing::install();
  QQmlEngine engine;
  QtMenuGlobals globals(engine);
  auto o = create(engine, R"(import QtQuick
import Velk
Item {
  property var named: [PanelGeometry.safe_bottom, PanelGeometry.panel_left, PanelGeometry.side_width,
    PanelGeometry.picture_left, PanelGeometry.side_left, PanelGeometry.safe_top, PanelGeometry.content_width,
    PanelGeometry.content_left]
})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->property("named").toList(), QVariantList({0., 0., 0., 0., 0., 0., 0., 0.}));
  globals.set_property(Global::SettingsBridge, "panel_geometry", std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8.5f});
  EXPECT_EQ(o->property("named").toList(), QVariantList({1., 2., 3., 4., 5., 6., 7., 8.5}));
}

}  // namespace
}  // namespace velk::markupui
