// The settings view's rows as they come: a new list of rows is laid out
// once, when its last row comes (not again for each row the repeaters
// add), and the rows near the visible list but out of sight make their
// parts only after the first frame that shows the view, on the next turn
// of the event loop, and that frame looks the same either way.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtQuick/QQuickItem>
#include <QtTest/QSignalSpy>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "qml_fixture.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"

namespace velk::markupui {
namespace {

// The rows whose marker and touch area are made, and whether the first
// row's are.
struct Parts {
  int rows = 0;
  bool first_row = false;
  QQuickItem* first = nullptr;  // the first row
};
Parts parts_made(QQuickItem* root) {
  Parts p;
  bool first = true;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
    if (i->objectName() == QLatin1String("row-parts-slot")) {
      const bool made = i->property("item").value<QQuickItem*>() != nullptr;
      p.rows += made ? 1 : 0;
      if (std::exchange(first, false)) {
        p.first_row = made;
        p.first = i->parentItem();
      }
    }
    for (QQuickItem* c : i->childItems()) walk(c);
  };
  walk(root);
  return p;
}
int rows_with_parts(QQuickItem* root) { return parts_made(root).rows; }

// A scene of 1920 × 1080 and the globals of ui/tests/settings-wide.json
// with the section's settings four times over, then its reset row: more
// rows than the list shows, and more than come near it.
class SettingsRowsDeferred : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = velk::testing::QmlScene::create({1920, 1080, 1, testing::shared_device()});
    ASSERT_TRUE(made) << made.error();
    scene = std::move(*made);
    std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/settings-wide.json");
    globals = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(globals.is_discarded());
    nlohmann::json& rows = globals["SettingsBridge"]["rows"];
    ASSERT_GE(rows.size(), 2u);
    nlohmann::json many = nlohmann::json::array();
    for (int k = 0; k < 4; ++k)
      for (std::size_t i = 0; i + 1 < rows.size(); ++i) many.push_back(rows[i]);
    many.push_back(rows.back());
    count = static_cast<int>(many.size());
    rows = many;
  }
  std::unique_ptr<velk::testing::QmlScene> scene;
  nlohmann::json globals;
  int count = 0;
};

TEST_F(SettingsRowsDeferred, ANewListOfRowsIsLaidOutOnce) {
  nlohmann::json none = globals;
  none["SettingsBridge"]["rows"] = nlohmann::json::array();
  // The view made before its rows, as the menu opens the page the first time.
  ASSERT_TRUE(scene->set_globals(none));
  auto root = scene->load("SettingsView");
  ASSERT_TRUE(root) << root.error();
  QSignalSpy laid_out(*root, SIGNAL(rows_layoutChanged()));
  ASSERT_TRUE(scene->set_globals(globals));
  // The list comes with its phrases and hints: a few layouts, not one or
  // two for each of its rows and labels.
  EXPECT_LE(laid_out.count(), 3);
  const double placed = (*root)->property("list_content_height").toDouble();
  // The same rows in a view made with them: the same column.
  ASSERT_TRUE(scene->load("SettingsView"));
  EXPECT_EQ(scene->root()->property("list_content_height").toDouble(), placed);
  EXPECT_GT(placed, 0);
}

TEST_F(SettingsRowsDeferred, OutOfSightRowsMakeTheirPartsAfterTheFirstFrame) {
  ASSERT_TRUE(scene->set_globals(globals));
  auto root = scene->load("SettingsView");
  ASSERT_TRUE(root) << root.error();

  const int in_sight = rows_with_parts(*root);
  ASSERT_GT(in_sight, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(rows_with_parts(*root), in_sight) << "nothing more before a frame";
  auto first = scene->render();
  ASSERT_TRUE(first) << first.error();
  QCoreApplication::processEvents();
  const int near = rows_with_parts(*root);
  EXPECT_GT(near, in_sight) << "the near rows out of sight, after the frame";
  EXPECT_LT(near, count) << "the far rows still wait";
  auto second = scene->render();
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(*first == *second) << "the parts made later change nothing drawn";
}

// Parts once made stay, also those of a row that wanted them when the view
// was made: scrolled far away and back, the first row keeps its marker.
TEST_F(SettingsRowsDeferred, RowsKeepTheirPartsWhenTheListMovesAway) {
  ASSERT_TRUE(scene->set_globals(globals));
  auto root = scene->load("SettingsView");
  ASSERT_TRUE(root) << root.error();
  ASSERT_TRUE(scene->render());
  QCoreApplication::processEvents();
  ASSERT_TRUE(parts_made(*root).first_row) << "in sight when the view is made";
  const double range = (*root)->property("scroll_range").toDouble();
  ASSERT_GT(range, 0);
  scene->globals().set_property(Global::SettingsBridge, "list_position", static_cast<float>(-range));
  QCoreApplication::processEvents();
  const Parts far = parts_made(*root);
  ASSERT_NE(far.first, nullptr);
  ASSERT_FALSE(far.first->property("near").toBool()) << "the list must move the first row out of reach";
  EXPECT_TRUE(far.first_row) << "the first row, far out of sight, keeps its parts";
  scene->globals().set_property(Global::SettingsBridge, "list_position", 0.0f);
  QCoreApplication::processEvents();
  EXPECT_TRUE(parts_made(*root).first_row);
}

}  // namespace
}  // namespace velk::markupui
