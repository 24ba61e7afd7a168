/*
 * Measures text into galleys and paints a Painter's shapes into an ImGui draw list. Layout splits
 * the text at line breaks, wraps each paragraph into rows, and records each row's place and width
 * and the box around the visible glyphs. Painting turns the shapes, in order, into draw list calls
 * and writes a galley's rows at their stored offsets. Both sides choose fonts through a FontPick,
 * from an ImGui context or from UiFonts, and a text must be painted with the font it was measured
 * with for its rows to fit.
 */
#include "velk/render/galley_layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "velk/render/ui_fonts.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::render {

namespace {

ImFont* family_font(ImGuiContext& context, TextFont family) {
  ImFontAtlas* atlas = context.IO.Fonts;
  const int i = static_cast<int>(family);
  if (!atlas || atlas->Fonts.Size == 0) return nullptr;
  return i < atlas->Fonts.Size ? atlas->Fonts[i] : atlas->Fonts[0];
}

float text_width(ImFont& font, float size, std::string_view s) {
  // An empty view may carry a null pointer, which ImGui must not get as text.
  if (s.empty()) return 0.0f;
  return font.CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, s.data(), s.data() + s.size()).x;
}

// The rows of one paragraph: the segments filled greedily up to the wrap width.
void wrap_paragraph(ImFont& font, float size, std::string_view para, float wrap, std::vector<std::string>& rows) {
  if (wrap <= 0) {
    rows.emplace_back(para);
    return;
  }
  const std::vector<std::string_view> segments = ui::split_phrases(para);
  std::string row;
  for (std::string_view seg : segments) {
    std::string candidate = row + std::string(seg);
    // Trailing white space does not count against the width.
    std::string_view trimmed(candidate);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    // The first segment of a row is taken whatever its width, so one wider than the wrap width
    // overflows instead of leaving an empty row before it. With a wrap of 100, a row of 80 and a
    // segment of 30 make 110, and the segment starts the next row.
    if (!row.empty() && text_width(font, size, trimmed) > wrap) {
      rows.push_back(row);
      row = std::string(seg);
    } else {
      row = std::move(candidate);
    }
  }
  // An empty paragraph still gives one empty row, which keeps the height of a blank line.
  rows.push_back(row);
}

}  // namespace

// Undoes premultiplied alpha, as ImGui's colours are straight: a channel of 64 at alpha 128 gives
// (16320 + 64) / 128 = 128. Zero alpha returns early to avoid dividing by zero, and a channel
// above its alpha is held at 255.
std::uint32_t straight_colour(Rgba c) {
  if (c.a == 0) return 0;
  auto un = [&](std::uint8_t v) {
    const unsigned s = (unsigned{v} * 255u + c.a / 2u) / c.a;
    return s > 255u ? 255u : s;
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

namespace {

// Picks the font a galley of the family and size is measured and drawn with.
using FontPick = std::function<ImFont*(TextFont family, float size, std::string_view text)>;

GalleyRef layout_galley(const FontPick& pick, const std::string& text, TextStyle style, Rgba colour, float wrap) {
  auto g = std::make_shared<Galley>();
  g->text = text;
  g->colour = colour;
  g->font = style.font;
  g->size = style.size;
  ImFont* font = text.empty() ? nullptr : pick(style.font, style.size, text);
  if (!font) return g;
  std::vector<std::string> rows;
  std::string_view rest(text);
  while (true) {
    const std::size_t nl = rest.find('\n');
    wrap_paragraph(*font, style.size, rest.substr(0, nl), wrap, rows);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // Glyph boxes and advances are stored at the font's own size: 18 drawn from a font of 12 scales
  // them by 1.5.
  const float scale = font->FontSize > 0 ? style.size / font->FontSize : 1.0f;
  // NaN marks that no ink was seen; text of blanks alone keeps it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PointRect ink{nan, nan, nan, nan};
  float y = 0;
  for (std::string& r : rows) {
    std::string_view shown(r);
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
    const float w = text_width(*font, style.size, shown);
    // Ink: each glyph's box, at its pen position.
    float pen = 0;
    const char* s = r.data();
    const char* end = r.data() + r.size();
    while (s < end) {
      unsigned int c = 0;
      const int n = ImTextCharFromUtf8(&c, s, end);
      // Moving on by at least one byte lets the loop end on malformed text.
      s += n > 0 ? n : 1;
      const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
      if (!glyph) continue;
      if (glyph->Visible) {
        const PointRect box{pen + glyph->X0 * scale, y + glyph->Y0 * scale, pen + glyph->X1 * scale,
                            y + glyph->Y1 * scale};
        if (std::isnan(ink.x0)) ink = box;
        else ink = {std::min(ink.x0, box.x0), std::min(ink.y0, box.y0), std::max(ink.x1, box.x1),
                    std::max(ink.y1, box.y1)};
      }
      pen += glyph->AdvanceX * scale;
    }
    g->rows.push_back(Galley::Row{std::string(shown), 0, y, w, style.size});
    g->width = std::max(g->width, w);
    // Rows are one text size apart: three rows at 14 start at 0, 14 and 28, and the height is 42.
    y += style.size;
  }
  g->height = y;
  g->ink = ink;
  return g;
}

void paint_shapes(const Painter& painter, const FontPick& pick, ImDrawList& list) {
  int clips = 0;  // clips pushed by this list and not popped yet
  std::vector<ImVec2> corners;
  for (const Shape& s : painter.shapes()) {
    // For circles and rings p0 is the centre; for a line p0 and p1 are its ends.
    const ImVec2 p0(s.rect.x0, s.rect.y0), p1(s.rect.x1, s.rect.y1);
    switch (s.kind) {
      case Shape::Kind::Circle:
        if (s.radius > 0) list.AddCircleFilled(p0, s.radius, straight_colour(s.colour));
        break;
      case Shape::Kind::Ring:
        if (s.radius > 0 && s.stroke > 0) list.AddCircle(p0, s.radius, straight_colour(s.colour), 0, s.stroke);
        break;
      case Shape::Kind::Line:
        if (s.stroke > 0) list.AddLine(p0, p1, straight_colour(s.colour), s.stroke);
        break;
      case Shape::Kind::ConvexFill:
      case Shape::Kind::PathStroke: {
        const auto pts = painter.points(s);
        if (pts.size() < 2) break;
        corners.clear();
        for (const PointXY& p : pts) corners.emplace_back(p.x, p.y);
        const int n = static_cast<int>(corners.size());
        if (s.kind == Shape::Kind::ConvexFill) {
          if (n >= 3) list.AddConvexPolyFilled(corners.data(), n, straight_colour(s.colour));
        } else if (s.stroke > 0) {
          list.AddPolyline(corners.data(), n, straight_colour(s.colour), s.closed ? ImDrawFlags_Closed : 0, s.stroke);
        }
        break;
      }
      case Shape::Kind::PushClip:
        list.PushClipRect(p0, p1, true);
        ++clips;
        break;
      case Shape::Kind::PopClip:
        // A pop without a push of this list is ignored, or it would remove the caller's clip.
        if (clips > 0) {
          list.PopClipRect();
          --clips;
        }
        break;
      case Shape::Kind::Fill:
        list.AddRectFilled(p0, p1, straight_colour(s.colour), s.rounding);
        break;
      case Shape::Kind::Stroke:
        list.AddRect(p0, p1, straight_colour(s.colour), s.rounding, 0, s.stroke * painter.pixel());
        break;
      case Shape::Kind::Gradient:
        list.AddRectFilledMultiColor(p0, p1, straight_colour(s.corners[0]), straight_colour(s.corners[1]), straight_colour(s.corners[2]),
                                     straight_colour(s.corners[3]));
        break;
      case Shape::Kind::Image:
        list.AddImage(s.texture, p0, p1, ImVec2(s.uv.x0, s.uv.y0), ImVec2(s.uv.x1, s.uv.y1), straight_colour(s.colour));
        break;
      case Shape::Kind::Text: {
        if (!s.galley) break;
        ImFont* font = pick(s.galley->font, s.galley->size, s.galley->text);
        if (!font) break;
        for (const Galley::Row& r : s.galley->rows) {
          if (r.text.empty()) continue;
          // The colour is the shape's, not the one stored in the galley.
          list.AddText(font, s.galley->size, ImVec2(s.rect.x0 + r.x, s.rect.y0 + r.y), straight_colour(s.colour),
                       r.text.data(), r.text.data() + r.text.size());
        }
        break;
      }
    }
  }
  // Clips left open are closed here, so the list goes back with the caller's clip in force.
  for (; clips > 0; --clips) list.PopClipRect();
}

FontPick context_pick(ImGuiContext& context) {
  // The context is held by reference and must outlive every layout function made from this pick.
  return [&context](TextFont family, float, std::string_view) { return family_font(context, family); };
}

FontPick ui_fonts_pick(UiFonts& fonts, float pixels_per_point) {
  return [&fonts, pixels_per_point](TextFont family, float size, std::string_view text) {
    // Fonts are chosen for the size in pixels, so a size of 14 at 1.5 pixels per point asks for
    // 21.
    return fonts.font_for(family, size * pixels_per_point, text);
  };
}

}  // namespace

TextLayoutFn imgui_text_layout(ImGuiContext& context) {
  return [pick = context_pick(context)](const std::string& text, TextStyle style, Rgba colour, float wrap) {
    return layout_galley(pick, text, style, colour, wrap);
  };
}

TextLayoutFn ui_fonts_text_layout(UiFonts& fonts, float pixels_per_point) {
  return [pick = ui_fonts_pick(fonts, pixels_per_point)](const std::string& text, TextStyle style, Rgba colour,
                                                         float wrap) {
    return layout_galley(pick, text, style, colour, wrap);
  };
}

void paint_into(const Painter& painter, ImGuiContext& context, ImDrawList& list) {
  paint_shapes(painter, context_pick(context), list);
}

void paint_into(const Painter& painter, UiFonts& fonts, ImDrawList& list) {
  // The painter's pixels per point should equal the value given to ui_fonts_text_layout, or text
  // is drawn with a font picked for another size.
  paint_shapes(painter, ui_fonts_pick(fonts, painter.pixels_per_point()), list);
}

}  // namespace velk::render
