// The pause and settings pages' small painting steps: their two faces, a
// galley's size (0 without one) and the one-window-pixel lines between parts.
#pragma once

#include "portmenu/pause_page.hpp"

namespace velk::portmenu::page_paint {

inline TextStyle serif(float size) { return TextStyle{TextFont::Serif, size}; }
inline TextStyle sans(float size) { return TextStyle{TextFont::Proportional, size}; }
inline float height_of(const GalleyRef& g) { return g ? g->height : 0.0f; }
inline float width_of(const GalleyRef& g) { return g ? g->width : 0.0f; }

// A vertical line one window pixel wide whose left edge is at x.
inline void vline(Painter& p, float x, float y0, float y1, Rgba colour) {
  p.fill(PointRect{x, y0, x + p.pixel(), y1}, colour);
}
// A horizontal rule one window pixel high whose top edge is at y.
inline void rule(Painter& p, float x0, float x1, float y) {
  p.fill(PointRect{x0, y, x1, y + p.pixel()}, menu_colour::RULE);
}

}  // namespace velk::portmenu::page_paint
