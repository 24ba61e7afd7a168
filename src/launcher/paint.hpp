// The launcher's house styles of text: a hard outline with an optional glow
// for focusable labels, a soft outline for captions, a drop shadow for
// secondary lines, the serif title block, a label set into a rectangle and
// the measure of a label column; and the focus frame of a row.
#pragma once

#include <string>
#include <vector>

#include "velk/render/paint_list.hpp"

namespace velk {

using render::GalleyRef;
using render::Painter;
using render::PointRect;
using render::Rgba;
using render::TextStyle;

void paint_galley_glow(Painter& painter, const GalleyRef& galley, Rgba colour, bool glow, float x, float y);
void paint_text_outlined(Painter& painter, const GalleyRef& galley, float x, float y);
void paint_galley(Painter& painter, const GalleyRef& galley, Rgba colour, float x, float y);
// Paints a serif title with an optional subtitle below it; gives the block's height.
float paint_serif_title(Painter& painter, const std::string& title, const std::string& subtitle, float x, float y,
                        float title_size, float subtitle_size);
void paint_label_in_rect(Painter& painter, PointRect rect, const std::string& text, TextStyle font, Rgba colour,
                         bool glow);
// The widest layout of the texts, at least the minimum width; paints nothing.
float paint_text_lines(const Painter& painter, TextStyle font, const std::vector<std::string>& texts,
                       float min_width);

// The background of a focusable row: focused, pressed or hovered.
void paint_row_frame(Painter& painter, PointRect rect, bool focused, bool hovered, bool pressed, float bar_width);

}  // namespace velk
