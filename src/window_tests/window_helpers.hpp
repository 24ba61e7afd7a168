// Helpers of the tests that run the built program in a window under an X
// server of their own: shell commands, the program's environment and command
// line for a fresh HOME, files read as text, waits for what a step makes
// happen, a tool run's shot in the test's own folder, the window found by its
// class, the program started with its window found, the window's picture, and
// the close button as the window manager sends it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "velk/render/image.hpp"
#include "velk/testing/build_paths.hpp"
#include "velk/testing/bytes.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros Bool and None would rename the settings' names of theirs in a
// header that a case file compiled after this one includes.
#undef Bool
#undef None

namespace velk::window_test {

// Runs a shell command and answers what it wrote to its standard output.
inline std::string sh(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The start of a command line that runs the program as a new user would: an
// empty environment with only HOME, the display, the software renderer and
// no sound device (callers add SPDLOG_LEVEL and the like).
inline std::string program_env(const std::filesystem::path& home) {
  return "env -i HOME=" + home.string() + " DISPLAY=" + std::getenv("DISPLAY") +
         " LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy ";
}

// The command line that runs the built program with the arguments (none when
// empty) on the game folder, as a new user with info logging: everything it
// writes goes to out.txt in HOME and its exit status to the file "status"
// there, once it has ended. `env`: further variables ("NAME=value ...");
// `program`: another path of the built program (empty: its own).
inline std::string program_command(const std::filesystem::path& home, const std::string& args,
                                   const std::filesystem::path& game, const std::string& env = "",
                                   const std::filesystem::path& program = {}) {
  std::string cmd = program_env(home) + "SPDLOG_LEVEL=info " + (env.empty() ? "" : env + " ") +
                    (program.empty() ? std::string(velk::testing::program_path()) : program.string()) + " ";
  if (!args.empty()) cmd += args + " ";
  return cmd + game.string() + " >" + (home / "out.txt").string() + " 2>&1; echo $? >" + (home / "status").string();
}

// A file's bytes as text; empty when it does not exist (yet).
inline std::string text_of(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return {};
  const auto b = testing::read_file(p);
  return {b.begin(), b.end()};
}

// Polls the condition every 50 ms for up to a minute: a loaded machine may
// take seconds where an idle one takes milliseconds.
template <class F>
bool wait_until(F ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How often the line occurs in the text.
inline std::size_t count_of(const std::string& text, std::string_view line) {
  std::size_t found = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
  return found;
}

// A condition for wait_until: the log file holds the line at least n times.
inline auto log_count(std::filesystem::path log, std::string line, std::size_t n = 1) {
  return [log = std::move(log), line = std::move(line), n] { return count_of(text_of(log), line) >= n; };
}

// The file a tool run started by shot_command writes its shot to: in the
// test's own HOME, so that tests side by side never read each other's.
inline std::filesystem::path shot_file(const std::filesystem::path& home) { return home / "shot.png"; }

// program_env for a run whose --shot goes to shot_file(home).
inline std::string shot_env(const std::filesystem::path& home) {
  return program_env(home) + "VELK_SHOT_FILE=" + shot_file(home).string() + " ";
}

// A tool run's picture: the built program with the arguments (a --shot among
// them) on the game folder, its shot decoded. The file of an earlier run is
// removed first; a run that fails or writes no file fails the test, with its
// output, and gives an empty picture.
inline render::RgbaImage take_shot(const std::filesystem::path& home, const std::string& args,
                                   const std::filesystem::path& game) {
  std::error_code ec;
  std::filesystem::remove(shot_file(home), ec);
  const std::filesystem::path out = home / "shot-out.txt";
  const int status = std::system((shot_env(home) + velk::testing::program_path() + " " + args + " " + game.string() +
                                  " >" + out.string() + " 2>&1").c_str());
  EXPECT_EQ(status, 0) << args << "\n" << text_of(out);
  if (!std::filesystem::exists(shot_file(home))) {
    ADD_FAILURE() << "no shot written: " << args << "\n" << text_of(out);
    return {};
  }
  auto img = render::decode_image(testing::read_file(shot_file(home)), 4096);
  EXPECT_TRUE(img) << (img ? "" : img.error());
  return img ? std::move(*img) : render::RgbaImage{};
}

// The program's window id as xdotool names it, waiting until it is mapped;
// empty when there is none.
inline std::string find_window() {
  std::string id = sh("xdotool search --sync --classname velk 2>/dev/null | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// The program started by start_program: the thread that runs its command
// line (it ends when the program has), the test's own connection to the X
// server (null when it could not open) and the program's window, its id as
// xdotool names it (empty when none was found) and as a Window.
struct RunningProgram {
  std::thread thread;
  Display* display = nullptr;
  std::string id;
  Window window = 0;
};

// Starts program_command's line on a thread, opens the X display and finds
// the program's window. The window is looked for only once the display is
// open; the test checks both.
inline RunningProgram start_program(const std::filesystem::path& home, const std::string& args,
                                    const std::filesystem::path& game, const std::string& env = "",
                                    const std::filesystem::path& program = {}) {
  RunningProgram run;
  const std::string cmd = program_command(home, args, game, env, program);
  run.thread = std::thread([cmd] { std::system(cmd.c_str()); });
  run.display = XOpenDisplay(nullptr);
  if (!run.display) return run;
  run.id = find_window();
  if (!run.id.empty()) run.window = std::stoul(run.id);
  return run;
}

// The window's picture as the X server holds it: a hash of its pixels (for
// "it changed") and how many are not black (0 each when it cannot be read).
struct Picture {
  std::uint64_t sum = 0;
  std::size_t lit = 0;
};
inline Picture picture(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return {};
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return {};
  Picture p;
  p.sum = 1469598103934665603ull;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long px = XGetPixel(img, x, y) & 0xFFFFFFul;
      p.lit += px != 0 ? 1 : 0;
      p.sum = p.sum * 1099511628211ull + px;
    }
  }
  XDestroyImage(img);
  return p;
}

// Moves the pointer to the screen's corner, off the program's window: an item
// of a menu under a resting pointer becomes the selection at the first arrow
// key, whether the menu's first frame saw the pointer before the keys or after.
inline void pointer_off_window() { sh("xdotool mousemove 1910 1070 2>/dev/null"); }

// Presses the key in the program's window, then waits until the window shows
// another picture than before the press: the key has reached the program and
// its effect is drawn, as a player's next key comes frames later. False when
// the picture stayed the same for the whole wait.
inline bool press_and_see(const RunningProgram& run, std::string_view key) {
  const std::uint64_t before = picture(run.display, run.window).sum;
  sh("xdotool key --window " + run.id + " " + std::string(key));
  return wait_until([&] { return picture(run.display, run.window).sum != before; });
}

// What the window manager sends when the window's close button is pressed.
inline void send_close(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

}  // namespace velk::window_test
