// One launcher frame: what the screens paint with and into, the UI scale,
// the choice between the home and the start screen, and the scroll areas of
// the pages with their edge indicators.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imui/frame.hpp"
#include "launcher/launcher.hpp"
#include "velk/render/paint_list.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {

// What the screens of one frame paint with. Shapes are recorded into the
// painter and moved into the current toolkit window's draw list by `flush`
// (before a scroll area opens, and before it closes); `log` keeps every
// flushed shape in painting order.
struct LauncherFrame {
  render::Painter& painter;
  render::UiFonts* fonts = nullptr;  // none: shapes are only logged
  imui::FrameInput& input;
  UiTextures* textures = nullptr;
  double time = 0;                   // seconds, for the progress bar
  UiLanguage language = UiLanguage::English;
  std::vector<render::Shape> log;
  // The home screen's content column, which the tab pages lay their rows in.
  float content_left = 0, content_width = 0;

  void flush();
};

// The points-per-pixel factor p of a w × h window with edge insets (left,
// top, right, bottom, pixels) at scale factor d: the UI keeps at least
// 640 × 480 points of room unless p is at its floor of 0.5, and its text grows
// with the window up to 1.5 times the platform's scale.
float launcher_ui_scale(std::uint32_t w, std::uint32_t h, std::array<std::uint32_t, 4> insets, float d);

// The result of a scroll area after it was shown: the view rectangle, the
// content height and the scroll offset (how far the content is scrolled up).
struct ScrollResult {
  render::PointRect view;
  float content_height = 0;
  float offset = 0;
};

// Paints the top and bottom indicators of a scroll area, inside its view.
void paint_scroll_edges(render::Painter& painter, const ScrollResult& area);
// One vertical fade quad, the page colour at the top edge when `opaque_top`.
void paint_edge_fade(render::Painter& painter, float x0, float x1, bool opaque_top, float y0, float y1);

// A vertical scroll area over the rectangle; the pending page scroll is
// applied first. Inside it the screen paints in the area's own coordinates
// (screen points, scrolled). `end_scroll_area` paints the edge indicators.
void begin_scroll_area(LauncherFrame& frame, const char* id, render::PointRect rect);
ScrollResult end_scroll_area(LauncherFrame& frame, Launcher& launcher);

// A horizontal 1 px separator across x0..x1, on the centre of a pixel row.
void paint_separator(render::Painter& painter, float x0, float x1, float y);

// The screen of the launcher's state, with the launcher-wide steps around the
// home screen (dropped replay files, the fullscreen row). `dropped`: paths of
// files dropped on the window this frame.
LauncherAction launcher_ui(Launcher& launcher, LauncherFrame& frame, render::PointRect screen,
                           const std::vector<std::string>& dropped = {});

LauncherAction launcher_home_screen(Launcher& launcher, LauncherFrame& frame, render::PointRect screen);
LauncherAction launcher_start_screen(Launcher& launcher, LauncherFrame& frame, render::PointRect screen);

// Play, the game-folder row and the tab bar of the home screen.
bool play_button(Launcher& launcher, LauncherFrame& frame, render::PointRect label, render::PointRect button);
void game_folder_page(Launcher& launcher, LauncherFrame& frame, render::PointRect row, bool activated);
void launcher_tab_bar(Launcher& launcher, LauncherFrame& frame, float x, float y);
// The width the tab bar takes, caps included unless in touch presentation.
float launcher_tab_bar_width(const Launcher& launcher, const render::Painter& painter, UiLanguage language);
bool touch_presentation(const Launcher& launcher);

// "Sorano Vigil port · ver …".
std::string launcher_caption(UiLanguage language);

}  // namespace velk
