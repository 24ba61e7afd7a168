// The launcher's Settings tab: one frame of its page with the developer rows
// shown (layout, the painter's shapes turned into the toolkit's draw lists;
// no GPU), and the installed-pack list's check of its key, which every
// settings group makes once a frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "launcher/installed_packs.hpp"
#include "launcher/render_frame.hpp"
#include "velk/testing/bytes.hpp"

namespace {

using namespace velk;

void BM_SettingsTabFrameWithDeveloperRows(benchmark::State& state) {
  Settings s = Settings::built_in();
  s.paths.config_dir.reset();
  Launcher l(s);
  l.developer_shown = true;
  LauncherUi ui(std::move(l));
  const FrameGeometry g{1280, 960, {}, 1};
  bool repaint = false;
  double t = 0;
  // The fonts the page asks for are baked between the first frames.
  for (int i = 0; i < 3; ++i) ui.layout(g, t += 1.0 / 60, repaint);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui.layout(g, t += 1.0 / 60, repaint));
  }
  state.counters["shapes"] = static_cast<double>(ui.last_shapes.size());
}
BENCHMARK(BM_SettingsTabFrameWithDeveloperRows)->Unit(benchmark::kMicrosecond);

void BM_RefreshPackListUnchangedKey(benchmark::State& state) {
  testing::TempDir config;
  for (const char* name : {"lang_en", "lang_ru"}) {
    std::filesystem::create_directories(config.path() / "packs" / name);
    std::ofstream(config.path() / "packs" / name / "pack.toml") << "language = \"" << (name + 5) << "\"\n";
  }
  Settings s = Settings::built_in();
  s.paths.config_dir = config.path();
  s.set_by_key(SettingSource::CommandLine, "game_dir", "/srv/games/lantern-vigil");
  Launcher l(s);
  if (l.installed_packs.size() != 2) state.SkipWithError("packs not listed");
  for (auto _ : state) {
    refresh_pack_list(l);
    benchmark::DoNotOptimize(l.installed_packs.data());
  }
}
BENCHMARK(BM_RefreshPackListUnchangedKey)->Unit(benchmark::kNanosecond);

}  // namespace
