// The pause view over the bridge's own frames: its slots by layout mode, the
// measured note list, the emptied inputs of the actions column, the fit scale
// and text sizes over a few geometries, the fitted rows, the confirmation's
// dimmed title, and the fit flags and the crowded confirmation each one
// point either side of where they flip.
#include <gtest/gtest.h>

#include <QtQuick/QQuickItem>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "markupui/card.hpp"
#include "pause_scene.hpp"
#include "portmenu/menu_layout.hpp"
#include "qml_fixture.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace velk::markupui {
namespace {

using velk::testing::QmlScene;

// One pause frame the card bridge writes into the globals for a window of
// w × h beside the picture, retry and quit offered.
struct PauseFrame {
  std::unique_ptr<CardBridge> bridge;
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  portmenu::MenuContext ctx;
  FrameGeometry geometry;
  HostWindowRecord host;
  PauseFrame(MenuGlobals& globals, std::uint32_t w, std::uint32_t h) : bridge(CardBridge::create(globals)) {
    ctx.retry_quit_offered = true;
    geometry.width = w;
    geometry.height = h;
    geometry.layout = portmenu::compute_menu_frame_layout(w, h, {}, 1.0f, false, false);
    bridge->reset();
    bridge->sync(ctx, model, geometry, {}, host);
  }
};

class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = QmlScene::create({1280, 720, 1, testing::shared_device()});
    ASSERT_TRUE(s) << s.error();
    scene = std::move(*s);
    frame = std::make_unique<PauseFrame>(scene->globals(), 1280, 720);
    const Prop g = scene->globals().property(Global::PauseBridge, "geometry");
    const auto* records = std::get_if<std::vector<Record>>(&g);
    ASSERT_TRUE(records && records->size() == 1);
    base_geometry = records->front();
  }
  QQuickItem* load() {
    auto root = scene->load("PauseView");
    EXPECT_TRUE(root) << root.error();
    view = root ? *root : nullptr;
    return view;
  }
  // The bridge's geometry with some fields changed.
  void set_geometry(const std::map<std::string, float>& changes) {
    scene->globals().set_record(Global::PauseBridge, "geometry", testing::geometry_with(base_geometry, changes));
  }
  double v(const char* property) const { return view->property(property).toDouble(); }
  bool flag(const char* property) const { return view->property(property).toBool(); }
  QQuickItem* slot_item(const char* loader) {
    QQuickItem* l = scene->find(loader);
    EXPECT_NE(l, nullptr) << loader;
    return l ? l->property("item").value<QQuickItem*>() : nullptr;
  }

  std::unique_ptr<QmlScene> scene;
  std::unique_ptr<PauseFrame> frame;
  Record base_geometry;
  QQuickItem* view = nullptr;
};

TEST_F(Pause, EachLayoutModeHasItsSlots) {
  ASSERT_TRUE(load());
  EXPECT_EQ(view->size(), QSizeF(1280, 720)) << "the window's size";
  struct Case {
    int mode;
    std::vector<const char*> present;
    std::vector<const char*> absent;
    bool backdrop, actions;
  };
  const Case cases[] = {
      {0, {"panel-rects-3a-slot", "body-slot"},
       {"panel-rect-a-slot", "panel-rect-b-slot", "panel-rects-3b-slot", "note-slot", "body-alt-slot", "quick-list-slot"},
       true, true},
      {1, {"panel-rect-a-slot", "panel-rect-b-slot", "body-slot"},
       {"panel-rects-3a-slot", "panel-rects-3b-slot", "note-slot", "body-alt-slot", "quick-list-slot"}, false, false},
      {2, {"panel-rects-3a-slot", "panel-rects-3b-slot", "note-slot", "body-alt-slot", "quick-list-slot"},
       {"panel-rect-a-slot", "panel-rect-b-slot", "body-slot"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    set_geometry({{"mode", static_cast<float>(c.mode)}});
    for (const char* s : c.present) EXPECT_NE(slot_item(s), nullptr) << s;
    for (const char* s : c.absent) EXPECT_EQ(slot_item(s), nullptr) << s;
    EXPECT_EQ(scene->find("backdrop-clip")->isVisible(), c.backdrop);
    EXPECT_EQ(scene->find("actions-clip")->isVisible(), c.actions);
    // The measuring group is laid out but draws nothing.
    QQuickItem* info = scene->find("info-clip");
    EXPECT_TRUE(info->clip());
    EXPECT_EQ(info->width(), 0);
    EXPECT_EQ(info->height(), 0);
  }
  // Of the view's own elements only the title, the stage line and the
  // measuring texts are accessible; the other accessible texts belong to the
  // parts in its slots, the measuring stacks and the actions column.
  set_geometry({{"mode", 0}});
  std::vector<std::string> accessible, path;
  for (const std::string& line : scene->tree()) {
    // "type "name" role=…", indented by depth.
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t quote = line.find(' ', indent) + 1;
    const std::string name =
        line[quote] == '"' ? line.substr(quote + 1, line.find('"', quote + 1) - quote - 1) : std::string();
    path.resize(indent / 2);
    const bool in_part = std::any_of(path.begin(), path.end(), [](const std::string& n) {
      return n == "actions" || n.starts_with("notes-slot-") || n.ends_with("-slot");
    });
    path.push_back(name);
    if (!in_part && line.find("role=") != std::string::npos) accessible.push_back(line);
  }
  ASSERT_EQ(accessible.size(), 6u);
  EXPECT_NE(accessible[0].find("\"title-text\" role=text id=\"t|n|"), std::string::npos) << accessible[0];
  EXPECT_NE(accessible[1].find("\"subtitle-text\" role=text id=\"t|n|"), std::string::npos) << accessible[1];
  EXPECT_NE(accessible[4].find("\"help-text-line\" role=text label="), std::string::npos) << accessible[4];
}

TEST_F(Pause, NotesAreMeasuredInOrderAndHiddenModelsAreEmptyLists) {
  ASSERT_TRUE(load());
  const auto instances = [&] {
    std::vector<std::string> texts;
    QQuickItem* slot = scene->find("notes-slot-a");
    for (QQuickItem* child : slot->childItems())
      if (child->property("position").isValid()) texts.push_back(child->property("text").toString().toStdString());
    return texts;
  };
  scene->globals().reset_list(Global::PauseBridge, "notes", {});
  EXPECT_TRUE(instances().empty());
  EXPECT_EQ(v("notes_block_height"), 3.4 * v("label_size") + 24);
  std::vector<Record> notes;
  for (const char* t : {"first", "second", "third"}) notes.push_back(Record{}.with("text", std::string(t)));
  scene->globals().reset_list(Global::PauseBridge, "notes", notes);
  EXPECT_EQ(instances(), (std::vector<std::string>{"first", "second", "third"}));
  // Entries 8 apart, each as tall as its text.
  double heights = 0;
  for (QQuickItem* child : scene->find("notes-slot-a")->childItems())
    if (child->property("position").isValid()) heights += child->height();
  EXPECT_GT(heights, 0);
  EXPECT_DOUBLE_EQ(v("notes_block_height"), 3.4 * v("label_size") + heights + 16 + 24);

  QQuickItem* actions = scene->find("actions");
  set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", 2000}});
  ASSERT_FALSE(flag("hide_notes"));
  EXPECT_NE(actions->property("notes").value<QObject*>(), nullptr) << "the bridge's notes while they fit";
  set_geometry({{"mode", 1}});
  for (const char* list : {"notes", "hints_first", "hints_rest"}) {
    const QVariant l = actions->property(list);
    EXPECT_EQ(l.toList().size(), 0) << list;
    EXPECT_EQ(l.value<QObject*>(), nullptr) << list << " is the bridge's model";
  }
  EXPECT_EQ(actions->property("device_label").toString(), "");
  EXPECT_EQ(actions->property("version_line").toString(), "");
}

TEST_F(Pause, FitScaleSizesAndTitleOffsetByGeometry) {
  ASSERT_TRUE(load());
  struct Case {
    int mode;
    float usable;  // safe bottom − content top
    float dp;
    bool compact;
    double fit, title_offset, body, hint;
  };
  const Case cases[] = {
      {0, 640, 1, false, 1.0, 44, 28, 16},
      {0, 576, 1, true, 0.9, 20, 0.9 * 28, 0.9 * 16},
      {0, 400, 1, true, 0.72, 20, 0.72 * 28, 0.72 * 16},
      {0, 0, 1, true, 0.72, 20, 0.72 * 28, 0.72 * 16},
      {1, 400, 1, false, 1.0, 32, 22, 14},
      {2, 400, 1, false, 1.0, 32, 32, 19},
      {0, 640, 3, false, 1.0, 44, 42, 33},
      {2, 640, 3, false, 1.0, 32, 36, 24},  // mode 2's own factors: 12 s, 8 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " usable " << c.usable << " dp " << c.dp);
    scene->globals().set_property(Global::UiMetrics, "dp", c.dp);
    set_geometry({{"mode", static_cast<float>(c.mode)}, {"content_top", c.usable == 0 ? 0.0f : 10.0f},
                  {"safe_bottom", c.usable == 0 ? 0.0f : 10.0f + c.usable}});
    EXPECT_EQ(flag("compact"), c.compact);
    EXPECT_NEAR(v("fit_scale"), c.fit, 1e-6);
    EXPECT_NEAR(v("body_size"), c.body, 1e-4);
    EXPECT_NEAR(v("hint_size"), c.hint, 1e-4);
    EXPECT_NEAR(scene->find("title-fade")->y(), (c.usable == 0 ? 0 : 10) + c.title_offset, 1e-4);
    EXPECT_EQ(v("heading_top"), scene->find("title-fade")->y());
  }
}

TEST_F(Pause, FittedRowsAndTheConfirmation) {
  ASSERT_TRUE(load());
  set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", 1000}});
  const double quick = scene->globals().list_size(Global::PauseBridge, "rows_main");
  const double action = scene->globals().list_size(Global::PauseBridge, "rows_actions");
  const double band = v("content_bottom") - v("content_top") - v("header_height") - 60;
  EXPECT_NEAR(v("fitted_row_height"),
              std::max(v("row_min_height"), std::min(band / std::max(quick + action, 1.0), v("row_height"))), 1e-4);
  // No cards: the band is divided by one.
  scene->globals().reset_list(Global::PauseBridge, "rows_main", {});
  scene->globals().reset_list(Global::PauseBridge, "rows_actions", {});
  EXPECT_NEAR(v("fitted_row_height"), std::max(v("row_min_height"), std::min(band, v("row_height"))), 1e-4);
  EXPECT_EQ(scene->find("title-fade")->opacity(), 1.0);
  scene->globals().set_property(Global::PauseBridge, "confirm_open", std::int32_t{1});
  EXPECT_EQ(v("fitted_row_height"), v("row_height"));
  EXPECT_NEAR(scene->find("title-fade")->opacity(), 0.3, 1e-6);
  // The confirmation box stands in for the rows.
  const double question = scene->find("confirm-question-text")->height();
  const double note = scene->find("confirm-note-text")->height();
  EXPECT_NEAR(v("stack_height") - v("header_height") - 60,
              question + note + v("confirm_spacer_height") + 2 * 0.3 * v("body_size"), 1e-4);

  // Over the play area a crowded confirmation leaves the quick rows out.
  set_geometry({{"mode", 1}, {"content_top", 0}, {"overlay_bottom", 5000}});
  EXPECT_FALSE(flag("overlay_confirm_crowded"));
  const double confirm = scene->find("confirm-question-text")->height() + scene->find("confirm-note-text")->height() +
                         v("confirm_spacer_height") + 2 * 0.3 * v("body_size");
  const double room = v("notes_block_height") + confirm + v("list_height") + v("content_top");
  set_geometry({{"mode", 1}, {"content_top", 0}, {"overlay_bottom", static_cast<float>(std::floor(room) - 1)}});
  EXPECT_TRUE(flag("overlay_confirm_crowded"));
  EXPECT_TRUE(flag("confirm_crowded"));
  EXPECT_NEAR(v("overlay_stack_height"), v("header_height") + 52 + confirm, 1e-4);
}

TEST_F(Pause, FitFlagsFlipOnePointPastTheirThresholds) {
  ASSERT_TRUE(load());
  scene->globals().set_property(Global::PauseBridge, "help",
                                std::string("Turns the music and the sound effects up or down, one step a press."));
  set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", 2000}});
  ASSERT_FALSE(flag("compact"));
  const double stack = v("stack_height"), top = v("content_top"), notes = v("notes_block_height");
  const double help = scene->find("help-text-line")->height();
  ASSERT_GT(help, 0);
  struct Case {
    const char* flag;
    double threshold;
    bool confirming = false;
  };
  // While confirming beside the picture, the box and the quick list crowd
  // once they pass the content band, which ends where the actions column
  // (placed up from the safe bottom) begins, less 12.
  const auto set_confirming = [&](bool on) {
    scene->globals().set_property(Global::PauseBridge, "confirm_open", std::int32_t{on ? 1 : 0});
  };
  set_confirming(true);
  const auto crowding_at = [&] {
    return v("confirm_measured") + v("list_height") + top + (v("safe_bottom") - v("content_bottom"));
  };
  double crowded = crowding_at();
  // The actions column's height may change with the geometry: measured again there.
  set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", static_cast<float>(std::ceil(crowded))}});
  crowded = crowding_at();
  set_confirming(false);
  const Case cases[] = {
      {"hide_help", 1.6 * v("hint_size") + help + notes + stack + top + 36},
      {"hide_notes", (notes - 3.4 * v("label_size") - 24) + stack + top + 170},
      {"hide_hints", notes + stack + top + 36},
      {"confirm_crowded", crowded, true},
  };
  // Help goes first, hints last.
  EXPECT_GT(cases[0].threshold, cases[1].threshold);
  EXPECT_GT(cases[1].threshold, cases[2].threshold);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    set_confirming(c.confirming);
    // Whole points, so that the float bottom holds them exactly.
    const float at = static_cast<float>(std::ceil(c.threshold));
    ASSERT_GE(at - 1, 640) << "stays out of compact";
    set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", at}});
    EXPECT_FALSE(flag(c.flag));
    set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", at - 1}});
    EXPECT_TRUE(flag(c.flag));
  }
  set_confirming(false);
  // A very long help text gives the help up by itself, drawn nowhere.
  set_geometry({{"mode", 0}, {"content_top", 0}, {"safe_bottom", static_cast<float>(cases[0].threshold + 40)}});
  ASSERT_FALSE(flag("hide_help"));
  std::string longer;
  for (int i = 0; i < 12; ++i) longer += "A help line that goes on and on. ";
  scene->globals().set_property(Global::PauseBridge, "help", longer);
  EXPECT_TRUE(flag("hide_help"));
  EXPECT_FALSE(flag("hide_notes"));
  EXPECT_EQ(scene->find("actions")->property("help_text").toString(), "");
  // Mode 2 gives nothing up.
  set_geometry({{"mode", 2}, {"content_top", 0}, {"safe_bottom", 100}});
  EXPECT_FALSE(flag("hide_help") || flag("hide_notes") || flag("hide_hints"));
}

// ui/tests/pause-mode0.json is what the bridge writes for a 1920 × 1080
// window beside the picture; VELK_WRITE_FIXTURES=1 writes it afresh.
TEST(PauseFixture, ModeZeroIsTheBridgesOwnDump) {
  velk::testing::RecordingMenuGlobals recording;
  PauseFrame frame(recording, 1920, 1080);
  recording.set_window_scale(1);
  recording.resize_window(1920, 1080);
  const nlohmann::json dumped = velk::testing::globals_json(recording);
  const std::string path = std::string(velk::testing::source_dir()) + "/ui/tests/pause-mode0.json";
  if (std::getenv("VELK_WRITE_FIXTURES")) std::ofstream(path) << dumped.dump(1) << "\n";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(stored, dumped) << "the bridge writes another pause frame now: rewrite the fixture";

  auto s = QmlScene::create({1920, 1080, 1, testing::shared_device()});
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE((*s)->set_globals(stored));
  auto root = (*s)->load("PauseView");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ((*root)->property("mode").toInt(), 0);
  EXPECT_EQ((*root)->size(), QSizeF(1920, 1080));
  EXPECT_NE((*s)->find("body-slot")->property("item").value<QQuickItem*>(), nullptr);
}

}  // namespace
}  // namespace velk::markupui
