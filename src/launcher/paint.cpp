/*
 * Builds the text styles by painting one laid-out text several times at small offsets, from back
 * to front, with the coloured copy last. Offsets are multiples of the painter's pixel, so outlines
 * keep their thickness across scales. The title block and the label in a rectangle lay out their
 * text first and then use these styles. The row frame is separate and only fills rectangles.
 */
#include "launcher/paint.hpp"

#include <array>
#include <cmath>

namespace velk {

namespace {

constexpr Rgba GLOW{21, 0, 17, 89};
constexpr Rgba HARD_SHADOW{0, 0, 0, 150};
constexpr Rgba HARD_OUTLINE{0, 0, 0, 255};
constexpr Rgba SOFT_OUTLINE{30, 0, 24, 128};
constexpr Rgba SOFT_SHADOW{0, 0, 0, 200};
constexpr Rgba SOFT_TEXT{202, 194, 209, 255};
constexpr Rgba DROP_SHADOW{0, 0, 0, 170};
constexpr Rgba TITLE{252, 252, 252, 255};
constexpr Rgba SUBTITLE{202, 194, 209, 255};
constexpr float SUBTITLE_SPACING = 1.18f;
constexpr float SUBTITLE_INK_GAP = 3.0f;

constexpr Rgba ROW_PRESSED{58, 34, 38, 255};
constexpr Rgba ROW_FOCUSED{44, 24, 27, 255};
constexpr Rgba ROW_HOVERED{24, 13, 15, 140};
constexpr Rgba ROW_BAR{202, 194, 209, 255};

// Eight copies around (x, y) at distance d: sides first, then diagonals.
void ring(Painter& p, const GalleyRef& g, Rgba colour, float x, float y, float d) {
  // The diagonal copies are moved by d on both axes, so they lie about 1.41 d away.
  const std::array<std::array<float, 2>, 8> offsets = {{
      {-d, 0}, {d, 0}, {0, -d}, {0, d}, {-d, -d}, {d, d}, {-d, d}, {d, -d},
  }};
  for (const auto& o : offsets) p.text(x + o[0], y + o[1], g, colour);
}

// A null galley counts as empty; the null test must come first.
bool empty(const GalleyRef& g) { return !g || g->text.empty(); }

}  // namespace

void paint_galley_glow(Painter& painter, const GalleyRef& g, Rgba colour, bool glow, float x, float y) {
  if (empty(g)) return;
  const float p = painter.pixel();
  // Two rings of eight translucent copies overlap, so the glow is densest near the letters and
  // fades outwards.
  if (glow) {
    ring(painter, g, GLOW, x, y, 3.0f * p);
    ring(painter, g, GLOW, x, y, 5.5f * p);
  }
  // Painted before the outline, which covers the part of the shadow that lies under it.
  painter.text(x, y + 2.0f * p, g, HARD_SHADOW);
  ring(painter, g, HARD_OUTLINE, x, y, p);
  painter.text(x, y, g, colour);
}

void paint_text_outlined(Painter& painter, const GalleyRef& g, float x, float y) {
  if (empty(g)) return;
  const float p = painter.pixel();
  ring(painter, g, SOFT_OUTLINE, x, y, 2.0f * p);
  painter.text(x, y + p, g, SOFT_SHADOW);
  painter.text(x, y, g, SOFT_TEXT);
}

void paint_galley(Painter& painter, const GalleyRef& g, Rgba colour, float x, float y) {
  if (empty(g)) return;
  painter.text(x, y + painter.pixel(), g, DROP_SHADOW);
  painter.text(x, y, g, colour);
}

float paint_serif_title(Painter& painter, const std::string& title, const std::string& subtitle, float x, float y,
                        float title_size, float subtitle_size) {
  const GalleyRef t = painter.layout(title, TextStyle{render::TextFont::Serif, title_size}, TITLE);
  const float h1 = t ? t->height : 0.0f;
  paint_galley_glow(painter, t, TITLE, false, x, y);
  if (subtitle.empty()) return h1;
  const GalleyRef s = painter.layout(subtitle, TextStyle{render::TextFont::Serif, subtitle_size}, SUBTITLE);
  const float spacing = SUBTITLE_SPACING * title_size;
  float gap = spacing;
  if (t && s) {
    // The distance that puts the subtitle's ink 3 below the title's. At title size 40 the normal
    // spacing is 47.2; a title whose ink ends at 50 over a subtitle whose ink starts at 2 needs
    // 51, and the larger value wins. A NaN keeps the spacing.
    const float ink_gap = t->ink.y1 + SUBTITLE_INK_GAP - s->ink.y0;
    if (!std::isnan(ink_gap) && ink_gap > gap) gap = ink_gap;
  }
  paint_text_outlined(painter, s, x, y + gap);
  const float h2 = gap + (s ? s->height : 0.0f);
  // Never less than the title's own height, also when the subtitle's height is NaN.
  return std::isnan(h2) || !(h2 > h1) ? h1 : h2;
}

void paint_label_in_rect(Painter& painter, PointRect rect, const std::string& text, TextStyle font, Rgba colour,
                         bool glow) {
  // A very narrow or inverted rectangle still gets a usable wrap width of 10.
  const float wrap = rect.width() >= 10.0f ? rect.width() : 10.0f;
  const GalleyRef g = painter.layout(text, font, colour, wrap);
  if (empty(g)) return;
  // Centred vertically; a text taller than the rectangle sticks out equally at both ends: 30 in 20
  // starts 5 above the top.
  const float y = rect.y0 + (rect.height() - g->height) * 0.5f;
  paint_galley_glow(painter, g, colour, glow, rect.x0, y);
}

float paint_text_lines(const Painter& painter, TextStyle font, const std::vector<std::string>& texts,
                       float min_width) {
  float width = min_width;
  for (const std::string& t : texts) {
    // The colour has no effect on the width, so a default one will do.
    const GalleyRef g = painter.layout(t, font, Rgba{}, 0);
    if (g && g->width > width) width = g->width;
  }
  return width;
}

void paint_row_frame(Painter& painter, PointRect rect, bool focused, bool hovered, bool pressed, float bar_width) {
  // Focus goes before pressed and hovered, and it alone has the bar.
  if (focused) {
    painter.fill(rect, pressed ? ROW_PRESSED : ROW_FOCUSED);
    // The bar takes 60% of the height, centred: in a row 50 high it is 30 high and starts 10 below
    // the top.
    const float h = 0.6f * rect.height();
    const float top = rect.y0 + (rect.height() - h) * 0.5f;
    painter.fill(PointRect{rect.x0, top, rect.x0 + bar_width, top + h}, ROW_BAR);
  } else if (pressed) {
    painter.fill(rect, ROW_PRESSED);
  } else if (hovered) {
    painter.fill(rect, ROW_HOVERED);
  }
}

}  // namespace velk
