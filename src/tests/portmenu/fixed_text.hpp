// A text measurer of fixed advances for layout tests: every character is half
// the size wide (a CJK one the whole size), a row is the size high, and a
// wrap width breaks rows greedily at spaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "velk/base/text.hpp"
#include "velk/render/paint_list.hpp"
#include "velk/ui/wrap.hpp"

namespace velk::testing {

inline float fixed_advance(const std::string& text, float size) {
  float w = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    w += ui::is_cjk(c) ? size : 0.5f * size;
  }
  return w;
}

inline render::TextLayoutFn fixed_text_layout() {
  return [](const std::string& text, render::TextStyle style, render::Rgba colour, float wrap) {
    auto g = std::make_shared<render::Galley>();
    g->text = text;
    g->colour = colour;
    g->font = style.font;
    g->size = style.size;
    std::vector<std::string> rows;
    if (wrap <= 0) {
      rows.push_back(text);
    } else {
      std::string row;
      std::size_t start = 0;
      while (start <= text.size()) {
        std::size_t sp = text.find(' ', start);
        const std::string word = text.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
        const std::string joined = row.empty() ? word : row + " " + word;
        if (!row.empty() && fixed_advance(joined, style.size) > wrap) {
          rows.push_back(row);
          row = word;
        } else {
          row = joined;
        }
        if (sp == std::string::npos) break;
        start = sp + 1;
      }
      rows.push_back(row);
    }
    float y = 0;
    for (const std::string& r : rows) {
      const float w = fixed_advance(r, style.size);
      g->rows.push_back(render::Galley::Row{r, 0, y, w, style.size});
      g->width = std::max(g->width, w);
      y += style.size;
    }
    g->height = y;
    g->ink = render::PointRect{0, 0, g->width, g->height};
    return render::GalleyRef(g);
  };
}

// A painter at one pixel per point over the fixed measurer.
inline render::Painter fixed_painter(float pixels_per_point = 1.0f) {
  return render::Painter(pixels_per_point, fixed_text_layout());
}

}  // namespace velk::testing
