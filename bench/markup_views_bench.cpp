// The declarative menu's views offscreen at 1920 × 1080 with the globals of
// ui/tests/pause-mode0.json: the pause view made afresh (its slots holding
// their empty place-holders), and one change of the safe bottom with the fit
// flags read again.
#include <benchmark/benchmark.h>

#include <QtQuick/QQuickItem>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "markupui/menu_globals.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/qml_scene.hpp"

namespace {

using namespace velk;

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
