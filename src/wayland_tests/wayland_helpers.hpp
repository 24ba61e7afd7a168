// Helpers of the tests that run the program in a window on a headless sway of
// their own (scripts/with-wayland.sh): the program's environment on the
// compositor, the program started on a thread, its window as sway places it
// (in logical points), keys typed into the focused window (wtype), the
// compositor's picture of a rectangle (grim, in output pixels) and the close
// request sway sends. Shell commands, file texts and waits are the X11
// window tests' own.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "velk/render/image.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"
#include "window_helpers.hpp"

namespace velk::wayland_test {

using window_test::count_of;
using window_test::log_count;
using window_test::sh;
using window_test::text_of;
using window_test::wait_until;

inline std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// A new user's environment on the compositor: HOME, the socket, a runtime
// folder, the software renderer and no sound device.
inline std::string program_env(const std::filesystem::path& home) {
  return "env -i HOME=" + home.string() + " WAYLAND_DISPLAY=" + env_or_empty("WAYLAND_DISPLAY") +
         " XDG_RUNTIME_DIR=" + env_or_empty("XDG_RUNTIME_DIR") +
         " SDL_VIDEODRIVER=wayland LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy ";
}

// The program with the arguments on the game folder, info logging into
// out.txt in HOME and its exit status into "status" there once it ended.
inline std::string program_command(const std::filesystem::path& home, const std::string& args,
                                   const std::filesystem::path& game, const std::string& env = "") {
  std::string cmd = program_env(home) + "SPDLOG_LEVEL=info " + (env.empty() ? "" : env + " ") +
                    velk::testing::program_path() + " ";
  if (!args.empty()) cmd += args + " ";
  return cmd + game.string() + " >" + (home / "out.txt").string() + " 2>&1; echo $? >" + (home / "status").string();
}

// The program's window as sway holds it: its place and size in points.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool fullscreen = false;
};

inline std::optional<WindowRect> find_in(const nlohmann::json& node) {
  if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == "velk" && node.contains("rect")) {
    const auto& r = node["rect"];
    return WindowRect{r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0),
                      node.value("fullscreen_mode", 0) != 0};
  }
  for (const char* kids : {"nodes", "floating_nodes"}) {
    if (!node.contains(kids)) continue;
    for (const auto& child : node[kids])
      if (auto found = find_in(child)) return found;
  }
  return std::nullopt;
}

// None while the program has no window (yet).
inline std::optional<WindowRect> window_rect() {
  const nlohmann::json tree = nlohmann::json::parse(sh("swaymsg -t get_tree 2>/dev/null"), nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return find_in(tree);
}

// The program started by program_command's line on a thread (it ends when
// the program has); `window` once sway shows its window.
struct RunningProgram {
  std::thread thread;
  bool window = false;
};
inline RunningProgram start_program(const std::filesystem::path& home, const std::string& args,
                                    const std::filesystem::path& game, const std::string& env = "") {
  RunningProgram run;
  const std::string cmd = program_command(home, args, game, env);
  run.thread = std::thread([cmd] { std::system(cmd.c_str()); });
  run.window = wait_until([] { return window_rect().has_value(); });
  return run;
}

// A key by its name (F1, Down, z) into the focused window. wtype's pause
// comes first: sway takes keys from a new virtual keyboard only once its
// keymap is in.
inline void key(const std::string& name) { sh("wtype -s 400 -k " + name + " 2>&1"); }

// The key, typed again while what it makes happen has not come 15 s after
// (up to four times): on a loaded machine sway now and then drops the keys
// of a virtual keyboard that has just appeared. False when it never came.
template <class F>
bool key_until(const std::string& name, F happened) {
  for (int tries = 0; tries < 4; ++tries) {
    key(name);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (happened()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return happened();
}

// What sway's close does (the title bar's button): the toplevel's close.
inline void close_window() { sh("swaymsg '[app_id=velk] kill' >/dev/null 2>&1"); }

// Sway's command on the window ("resize set 800 480", "fullscreen enable").
inline void window_command(const std::string& command) {
  sh("swaymsg '[app_id=velk] " + command + "' >/dev/null 2>&1");
}

// The compositor's picture of the window, in output pixels; empty when
// grim could not take it.
inline render::RgbaImage capture(const WindowRect& r, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sh("grim -g '" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
     std::to_string(r.height) + "' " + file.string() + " 2>&1");
  if (!std::filesystem::exists(file)) return {};
  auto img = render::decode_image(testing::read_file(file), 8192);
  return img ? std::move(*img) : render::RgbaImage{};
}

// How many pixels of the picture are not black.
inline std::size_t lit(const render::RgbaImage& img) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4)
    n += (img.pixels[i] | img.pixels[i + 1] | img.pixels[i + 2]) != 0 ? 1 : 0;
  return n;
}

// The test runs under a compositor of its own.
inline void expect_compositor() {
  ASSERT_FALSE(env_or_empty("WAYLAND_DISPLAY").empty())
      << "these tests need a Wayland compositor: run them as scripts/with-wayland.sh "
         "build/default/src/velk-program-wayland-tests (ctest does that by itself)";
}

}  // namespace velk::wayland_test
