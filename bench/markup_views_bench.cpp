// The declarative menu's views offscreen at 1920 × 1080 with the globals of
// ui/tests/pause-mode0.json: the pause view made afresh (its slots holding
// their empty place-holders), and one change of the safe bottom with the fit
// flags read again.
#include <benchmark/benchmark.h>

#include <QtQuick/QQuickItem>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "markupui/menu_globals.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"

namespace {

using namespace velk;

// The view made before is deleted outside the timing: the menu deletes a
// view that went only after the frame that shows the next one.
void unload_untimed(benchmark::State& state, testing::QmlScene& scene) {
  state.PauseTiming();
  scene.unload();
  state.ResumeTiming();
}

std::unique_ptr<testing::QmlScene> pause_scene() {
  auto s = testing::QmlScene::create({1920, 1080, 1, nullptr});
  if (!s) return nullptr;
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/pause-mode0.json");
  const nlohmann::json globals = nlohmann::json::parse(in, nullptr, false);
  if (globals.is_discarded() || !(*s)->set_globals(globals)) return nullptr;
  return std::move(*s);
}

void BM_PauseViewCreate(benchmark::State& state) {
  auto scene = pause_scene();
  if (!scene) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    unload_untimed(state, *scene);
    auto root = scene->load("PauseView");
    if (!root) {
      state.SkipWithError("the pause view did not load");
      return;
    }
    benchmark::DoNotOptimize((*root)->property("hide_help").toBool());
  }
}
BENCHMARK(BM_PauseViewCreate)->Unit(benchmark::kMillisecond);

void BM_PauseViewSafeBottomChange(benchmark::State& state) {
  auto scene = pause_scene();
  if (!scene || !scene->load("PauseView")) {
    state.SkipWithError("no scene");
    return;
  }
  QQuickItem* view = scene->root();
  markupui::Record base;
  const markupui::Prop g = scene->globals().property(markupui::Global::PauseBridge, "geometry");
  if (const auto* r = std::get_if<std::vector<markupui::Record>>(&g); r && r->size() == 1) base = r->front();
  int flip = 0;
  for (auto _ : state) {
    markupui::Record next;
    for (const auto& [name, value] : base.fields)
      next.with(name, name == "safe_bottom" ? markupui::Prop{(flip ^= 1) ? 700.0f : 1080.0f} : value);
    scene->globals().set_record(markupui::Global::PauseBridge, "geometry", std::move(next));
    benchmark::DoNotOptimize(view->property("hide_help").toBool());
    benchmark::DoNotOptimize(view->property("hide_hints").toBool());
  }
}
BENCHMARK(BM_PauseViewSafeBottomChange)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- Settings view ----
// The settings view at 1920 × 1080 with the globals of
// ui/tests/settings-wide.json and 25 rows: the view made afresh (also with
// the reset row alone, the view's own share), and one row's record changed
// in place (the slider moved), nothing made anew.
namespace {

std::unique_ptr<velk::testing::QmlScene> settings_scene(std::size_t row_count = 25) {
  auto s = velk::testing::QmlScene::create({1920, 1080, 1, nullptr});
  if (!s) return nullptr;
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/settings-wide.json");
  nlohmann::json globals = nlohmann::json::parse(in, nullptr, false);
  if (globals.is_discarded()) return nullptr;
  nlohmann::json& rows = globals["SettingsBridge"]["rows"];
  if (!rows.is_array() || rows.size() < 2) return nullptr;
  // The section's settings over and over, then its reset row.
  const nlohmann::json reset = rows.back();
  nlohmann::json many = nlohmann::json::array();
  for (std::size_t i = 0; many.size() + 1 < row_count; ++i) many.push_back(rows[i % (rows.size() - 1)]);
  many.push_back(reset);
  rows = many;
  if (!(*s)->set_globals(globals)) return nullptr;
  return std::move(*s);
}

void BM_SettingsViewCreate(benchmark::State& state) {
  auto scene = settings_scene(static_cast<std::size_t>(state.range(0)));
  if (!scene) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    unload_untimed(state, *scene);
    auto root = scene->load("SettingsView");
    if (!root) {
      state.SkipWithError("the settings view did not load");
      return;
    }
    benchmark::DoNotOptimize((*root)->property("scroll_range").toDouble());
  }
}
BENCHMARK(BM_SettingsViewCreate)->Arg(25)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SettingsViewRowChange(benchmark::State& state) {
  auto scene = settings_scene();
  if (!scene || !scene->load("SettingsView")) {
    state.SkipWithError("no scene");
    return;
  }
  QQuickItem* view = scene->root();
  QQuickItem* column = scene->find("row-column");
  const auto row_items = [column] { return column ? column->childItems() : QList<QQuickItem*>{}; };
  const QList<QQuickItem*> before = row_items();
  using velk::markupui::Record;
  const auto slider = [](float position) {
    return Record{}
        .with("label", std::string("Music volume"))
        .with("help", std::string("How loud the music plays."))
        .with("label_phrases", std::vector<std::string>{"Music volume"})
        .with("kind", std::int32_t{1})
        .with("choices", std::vector<std::string>{})
        .with("selected", std::int32_t{-1})
        .with("position", position)
        .with("slider_text", std::to_string(static_cast<int>(position * 100)))
        .with("slider_unit", std::string("%"))
        .with("value_text", std::string())
        .with("is_reset", false);
  };
  int flip = 0;
  for (auto _ : state) {
    scene->globals().set_list_row(velk::markupui::Global::SettingsBridge, "rows", 1, slider((flip ^= 1) ? 0.25f : 0.75f));
    benchmark::DoNotOptimize(view->property("list_content_height").toDouble());
  }
  if (row_items() != before) state.SkipWithError("a row was made anew");
}
BENCHMARK(BM_SettingsViewRowChange)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- Setting cards in list items ----
// Six pause-list items with their cards, one of them a slider being dragged:
// each frame the host sends that row's new position, and the item, its card
// and the slider part follow it in place.
#include <QtCore/QPointer>
#include <QtQuick/QQuickRenderControl>

#include "markupui/host.hpp"

namespace {

using namespace velk;

markupui::Record card_row(std::int32_t kind, float position) {
  return markupui::Record{}
      .with("label", std::string(kind == 1 ? "Music volume" : "Shot type"))
      .with("label_phrases", std::vector<std::string>{kind == 1 ? "Music volume" : "Shot type"})
      .with("subtitle", std::string())
      .with("choices", kind == 0 ? std::vector<std::string>{"Wide", "Homing", "Needle"} : std::vector<std::string>{})
      .with("slider_text", std::string(kind == 1 ? "50" : ""))
      .with("slider_note", std::string(kind == 1 ? "%" : ""))
      .with("kind", kind)
      .with("selected", std::int32_t{kind == 0 ? 1 : -1})
      .with("position", position);
}

void BM_ListItemSliderDragFrame(benchmark::State& state) {
  auto s = testing::QmlScene::create({1920, 1080, 1, nullptr});
  if (!s) {
    state.SkipWithError("no scene");
    return;
  }
  auto& scene = **s;
  std::vector<markupui::Record> rows;
  for (std::int32_t kind : {0, 1, 0, 1, 1, 0}) rows.push_back(card_row(kind, 0.5f));
  scene.globals().reset_list(markupui::Global::PauseBridge, "rows_main", rows);
  auto root = scene.load(
      "import QtQuick\nimport Velk\nimport Velk.Globals\nItem {\n"
      "  Repeater {\n"
      "    model: PauseBridge.rows_main\n"
      "    ListItem {\n"
      "      required property var model\n"
      "      required property int index\n"
      "      objectName: 'item-' + index\n"
      "      card: model.record\n"
      "      number: index + 1\n"
      "      y: 60 * index\n"
      "      width: 1200; height: 56; row_x: 20; row_width: 1160\n"
      "      font_size: 20; subtitle_font_size: 14; wanted_height: 56\n"
      "    }\n"
      "  }\n"
      "}");
  QQuickItem* item = root ? scene.find("item-1") : nullptr;
  QQuickItem* knob = item ? scene.find("track-knob") : nullptr;
  if (!knob) {
    state.SkipWithError("the list items did not load");
    return;
  }
  const QPointer<QQuickItem> held_item = item, held_knob = knob;
  int flip = 0;
  for (auto _ : state) {
    scene.globals().set_list_row(markupui::Global::PauseBridge, "rows_main", 1,
                                 card_row(1, (flip ^= 1) ? 0.25f : 0.75f));
    scene.window().renderer().control().polishItems();
    benchmark::DoNotOptimize(knob->x());
    benchmark::DoNotOptimize(item->implicitHeight());
  }
  if (!held_item || !held_knob || scene.find("item-1") != item || scene.find("track-knob") != knob)
    state.SkipWithError("an item or a card part was made anew");
}
BENCHMARK(BM_ListItemSliderDragFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Pause panel, narrow layout: the pause view made afresh over
// ui/tests/pause-mode2.json (2400 × 1080, touch, five side cards), and a frame
// in which only the volume card's record changes (its position and value
// text), read back through the slider it drives; the rows must stay the same
// objects.
namespace {

std::unique_ptr<velk::testing::QmlScene> narrow_pause_scene() {
  auto s = velk::testing::QmlScene::create({2400, 1080, 1, nullptr});
  if (!s) return nullptr;
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/pause-mode2.json");
  const nlohmann::json globals = nlohmann::json::parse(in, nullptr, false);
  if (globals.is_discarded() || !(*s)->set_globals(globals)) return nullptr;
  return std::move(*s);
}

// A row of the fixture as the bridge writes it.
velk::markupui::Record card_record(const nlohmann::json& row) {
  velk::markupui::Record r;
  for (const auto& [name, v] : row.items()) {
    if (v.is_string()) r.with(name, v.get<std::string>());
    else if (v.is_number_integer()) r.with(name, v.get<std::int32_t>());
    else if (v.is_number()) r.with(name, v.get<float>());
    else if (v.is_boolean()) r.with(name, v.get<bool>());
    else if (v.is_array()) r.with(name, v.get<std::vector<std::string>>());
  }
  return r;
}

void BM_PausePanelNarrowCreate(benchmark::State& state) {
  auto scene = narrow_pause_scene();
  if (!scene) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    unload_untimed(state, *scene);
    auto root = scene->load("PauseView");
    if (!root || !scene->find("target|item|8")) {
      state.SkipWithError("the narrow pause view did not load its five quick rows");
      return;
    }
    benchmark::DoNotOptimize((*root)->property("hide_help").toBool());
  }
}
BENCHMARK(BM_PausePanelNarrowCreate)->Unit(benchmark::kMillisecond);

void BM_PausePanelVolumeCardChange(benchmark::State& state) {
  auto scene = narrow_pause_scene();
  if (!scene || !scene->load("PauseView")) {
    state.SkipWithError("no scene");
    return;
  }
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/pause-mode2.json");
  const nlohmann::json fixture = nlohmann::json::parse(in, nullptr, false);
  const nlohmann::json& side = fixture["PauseBridge"]["rows_side"];
  std::size_t volume = side.size();
  for (std::size_t i = 0; i < side.size(); ++i)
    if (side[i].value("kind", -1) == 1) volume = i;
  QQuickItem* thumb = scene->find("track-knob");
  if (volume == side.size() || !thumb) {
    state.SkipWithError("no volume card");
    return;
  }
  std::vector<QQuickItem*> rows;
  for (std::size_t i = 0; i < side.size(); ++i)
    if (QQuickItem* t = scene->find("target|item|" + std::to_string(i + 4))) rows.push_back(t->parentItem());
  int flip = 0;
  for (auto _ : state) {
    nlohmann::json row = side[volume];
    row["position"] = (flip ^= 1) ? 0.25 : 0.75;
    row["slider_text"] = flip ? "25" : "75";
    scene->globals().set_list_row(velk::markupui::Global::PauseBridge, "rows_side", volume, card_record(row));
    benchmark::DoNotOptimize(thumb->x());
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QQuickItem* t = scene->find("target|item|" + std::to_string(i + 4));
    if (!t || t->parentItem() != rows[i]) state.SkipWithError("a quick row was made again");
  }
}
BENCHMARK(BM_PausePanelVolumeCardChange)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- The pause page bodies ---------------------------------------------------
// Over ui/tests/pause-confirm.json (1920 × 1080 beside the picture): a
// confirmation opening (the end cards dropped, the question made, the column
// laid out again), and the layout going from beside the picture to over the
// play area (the gaps changed, the row block made, the column's height now its
// own), each timed alone with the way back untimed.
#include "markupui/card.hpp"
#include "portmenu/menu_layout.hpp"
#include "velk/testing/recording_menu_globals.hpp"

namespace {

using namespace velk;

std::unique_ptr<testing::QmlScene> body_scene() {
  auto s = testing::QmlScene::create({1920, 1080, 1, nullptr});
  if (!s) return nullptr;
  std::ifstream in(std::string(velk::testing::source_dir()) + "/ui/tests/pause-confirm.json");
  const nlohmann::json globals = nlohmann::json::parse(in, nullptr, false);
  if (globals.is_discarded() || !(*s)->set_globals(globals)) return nullptr;
  (*s)->globals().set_property(markupui::Global::PauseBridge, "confirm_open", std::int32_t{0});
  if (!(*s)->load("PauseView")) return nullptr;
  return std::move(*s);
}

// What the pause body's column reads once it is laid out again.
double body_column(testing::QmlScene& scene) {
  QQuickItem* slot = scene.find("body-slot");
  auto* body = slot ? slot->property("item").value<QQuickItem*>() : nullptr;
  if (!body) return -1;
  double sum = body->height() + body->property("preferred_height").toDouble();
  for (QQuickItem* part : body->childItems()) sum += part->y() + part->height();
  return sum;
}

void BM_PauseBodyConfirmationOpens(benchmark::State& state) {
  auto scene = body_scene();
  if (!scene || body_column(*scene) < 0) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    scene->globals().set_property(markupui::Global::PauseBridge, "confirm_open", std::int32_t{1});
    benchmark::DoNotOptimize(body_column(*scene));
    state.PauseTiming();
    scene->globals().set_property(markupui::Global::PauseBridge, "confirm_open", std::int32_t{0});
    benchmark::DoNotOptimize(body_column(*scene));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PauseBodyConfirmationOpens)->Unit(benchmark::kMillisecond);

// The bridge's pause geometry of one record, none when it holds another number.
markupui::Record geometry_of(const markupui::Prop& p) {
  const auto* r = std::get_if<std::vector<markupui::Record>>(&p);
  return r && r->size() == 1 ? r->front() : markupui::Record{};
}

// The card bridge's geometry for a 4:3 window, where the menu goes over the
// play area; none when the bridge lays that window out otherwise.
std::optional<markupui::Record> overlay_geometry() {
  testing::RecordingMenuGlobals recording;
  auto bridge = markupui::CardBridge::create(recording);
  MenuModel model = MenuModel::create(Settings::defaults_with_sources(), false);
  portmenu::MenuContext ctx;
  markupui::FrameGeometry frame;
  markupui::HostWindowRecord host;
  frame.width = 1440;
  frame.height = 1080;
  frame.layout = portmenu::compute_menu_frame_layout(1440, 1080, {}, 1.0f, false, false);
  bridge->sync(ctx, model, frame, {}, host);
  const markupui::Record overlay = recording.records[{markupui::Global::PauseBridge, "geometry"}];
  const markupui::Prop* mode = overlay.find("mode");
  if (!mode || *mode != markupui::Prop{std::int32_t{1}}) return std::nullopt;
  return overlay;
}

void BM_PauseBodyBesideToOverlay(benchmark::State& state) {
  auto scene = body_scene();
  if (!scene || body_column(*scene) < 0) {
    state.SkipWithError("no scene");
    return;
  }
  const markupui::Record beside = geometry_of(scene->globals().property(markupui::Global::PauseBridge, "geometry"));
  const std::optional<markupui::Record> overlay = overlay_geometry();
  if (!overlay) {
    state.SkipWithError("the 4:3 window is not laid out over the play area");
    return;
  }
  for (auto _ : state) {
    scene->globals().set_record(markupui::Global::PauseBridge, "geometry", *overlay);
    benchmark::DoNotOptimize(body_column(*scene));
    state.PauseTiming();
    scene->globals().set_record(markupui::Global::PauseBridge, "geometry", beside);
    benchmark::DoNotOptimize(body_column(*scene));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PauseBodyBesideToOverlay)->Unit(benchmark::kMillisecond);

// The whole pause view of ui/tests/pause-mode0.json going from beside the
// picture to over the play area (the panel parts, the body's gaps and row
// block, the fit flags read again), the way back untimed.
void BM_PauseViewBesideToOverlay(benchmark::State& state) {
  auto scene = pause_scene();
  if (!scene || !scene->load("PauseView") || body_column(*scene) < 0) {
    state.SkipWithError("no scene");
    return;
  }
  QQuickItem* view = scene->root();
  const markupui::Record beside = geometry_of(scene->globals().property(markupui::Global::PauseBridge, "geometry"));
  const std::optional<markupui::Record> overlay = overlay_geometry();
  if (!overlay) {
    state.SkipWithError("the 4:3 window is not laid out over the play area");
    return;
  }
  const auto read = [&] {
    benchmark::DoNotOptimize(view->property("hide_hints").toBool());
    benchmark::DoNotOptimize(view->property("hide_help").toBool());
    benchmark::DoNotOptimize(body_column(*scene));
  };
  for (auto _ : state) {
    scene->globals().set_record(markupui::Global::PauseBridge, "geometry", *overlay);
    read();
    state.PauseTiming();
    scene->globals().set_record(markupui::Global::PauseBridge, "geometry", beside);
    read();
    state.ResumeTiming();
  }
  if (view->property("mode").toInt() != 0) state.SkipWithError("the view did not come back beside the picture");
}
BENCHMARK(BM_PauseViewBesideToOverlay)->Unit(benchmark::kMillisecond);

}  // namespace
