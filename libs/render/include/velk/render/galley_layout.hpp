// Galleys laid out with an immediate-mode context's fonts, and the toolkit
// step that turns a recorded paint list into the context's draw commands.
#pragma once

#include <cstdint>

#include "velk/render/paint_list.hpp"

struct ImGuiContext;
struct ImDrawList;

namespace velk::render {

// Lays texts out with the context's font of each family (the first font
// when the context has no such family), at the style's size in points. With
// a wrap width, rows break at the line-break opportunities of the text and
// at its newlines; a row holds at least one segment.
TextLayoutFn imgui_text_layout(ImGuiContext& context);

// Adds the recorded shapes to the draw list in order, in the context's fonts.
// Colours go in straight (the toolkit blends straight alpha); a clip left
// pushed at the end of the list is popped; a pop without its push is ignored.
void paint_into(const Painter& painter, ImGuiContext& context, ImDrawList& list);

// The toolkit's straight-alpha 0xAABBGGRR of a premultiplied colour (each
// channel divided by alpha, rounded, at most 255); transparent is 0.
std::uint32_t straight_colour(Rgba colour);

class UiFonts;
// The same with the lazily baked fonts: each galley is measured and drawn
// with the font of its family at its size × pixels per point (a font not
// baked yet is noted and the nearest one stands in until the rebuild).
TextLayoutFn ui_fonts_text_layout(UiFonts& fonts, float pixels_per_point);
void paint_into(const Painter& painter, UiFonts& fonts, ImDrawList& list);

}  // namespace velk::render
