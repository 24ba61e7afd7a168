// Galleys laid out with an immediate-mode context's fonts, and the toolkit
// step that turns a recorded paint list into the context's draw commands.
#pragma once

#include "velk/render/paint_list.hpp"

struct ImGuiContext;
struct ImDrawList;

namespace velk::render {

// Lays texts out with the context's font of each family (the first font
// when the context has no such family), at the style's size in points. With
// a wrap width, rows break at the line-break opportunities of the text and
// at its newlines; a row holds at least one segment.
TextLayout imgui_text_layout(ImGuiContext& context);

// Adds the recorded shapes to the draw list in order, in the context's fonts.
void paint_into(const Painter& painter, ImGuiContext& context, ImDrawList& list);

}  // namespace velk::render
