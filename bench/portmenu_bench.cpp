// The port menu's per-frame model work: a pause-page frame (the kept
// selection, one key, the tick and the page model) and a settings-page key
// with the two row collections that decide whether the settings changed.
#include <benchmark/benchmark.h>

#include "portmenu/menu_model.hpp"
#include "portmenu/pause_model.hpp"

namespace {

velk::MenuModel menu() {
  velk::MenuModel m = velk::MenuModel::create(velk::Settings::defaults_with_sources(), false);
  m.speed_choices = {{1, 1}, {3, 4}, {1, 2}};
  m.retry_quit_offered = true;
  return m;
}

void BM_PausePageFrame(benchmark::State& state) {
  velk::MenuModel m = menu();
  velk::portmenu::MenuContext ctx;
  ctx.retry_quit_offered = true;
  ctx.stage = velk::StageInfo{"3", 1, 2};
  std::uint8_t key = 1;
  for (auto _ : state) {
    const auto ids = velk::quick_item_ids(m);
    if (std::find(ids.begin(), ids.end(), m.selected_item) == ids.end()) m.selected_item = velk::QuickItem::Resume;
    key ^= 1;  // up, down, up, …
    benchmark::DoNotOptimize(m.apply(velk::MenuEvent::key_of(key)));
    benchmark::DoNotOptimize(m.apply(velk::MenuEvent::of(velk::MenuEvent::Kind::Tick)));
    benchmark::DoNotOptimize(velk::portmenu::pause_model(ctx, m, velk::portmenu::LayoutMode::Side, false));
  }
}
BENCHMARK(BM_PausePageFrame);

void BM_SettingsPageKey(benchmark::State& state) {
  velk::MenuModel m = menu();
  m.quick_select(velk::QuickItem::Settings);
  std::uint8_t key = 2;
  for (auto _ : state) {
    key = key == 2 ? 3 : 2;  // left, right on the master volume
    benchmark::DoNotOptimize(m.apply(velk::MenuEvent::key_of(key)));
  }
}
BENCHMARK(BM_SettingsPageKey);

}  // namespace
