// The menu's embedded faces as Qt's font database takes them: named once,
// found again by those names, the serif at its own (bold) weight.
#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>

#include "markupui/menu_fonts.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

TEST(MenuFonts, BothFacesAreRegisteredOnceAndResolveByTheirNames) {
  testing::install();
  const MenuFonts& fonts = register_menu_fonts();
  ASSERT_FALSE(fonts.sans.empty());
  ASSERT_FALSE(fonts.serif.empty());
  EXPECT_NE(fonts.sans, fonts.serif);
  EXPECT_GE(fonts.serif_weight, 600);

  // A second call registers nothing more and answers the same record.
  const int families = QFontDatabase::families().size();
  EXPECT_EQ(&register_menu_fonts(), &fonts);
  EXPECT_EQ(QFontDatabase::families().size(), families);

  for (const auto& [family, weight] : {std::pair{fonts.sans, 400}, std::pair{fonts.serif, fonts.serif_weight}}) {
    QFont f(QString::fromStdString(family));
    f.setWeight(static_cast<QFont::Weight>(weight));
    EXPECT_EQ(QFontInfo(f).family().toStdString(), family);
  }
}

}  // namespace
}  // namespace velk::markupui
