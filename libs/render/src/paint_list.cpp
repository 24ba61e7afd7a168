#include "velk/render/paint_list.hpp"

namespace velk::render {

void Painter::text(float x, float y, const GalleyRef& galley, Rgba colour) {
  if (!galley || galley->text.empty()) return;
  Shape s;
  s.kind = Shape::Kind::Text;
  s.rect = PointRect{x, y, x + galley->width, y + galley->height};
  s.colour = colour;
  s.galley = galley;
  shapes_.push_back(std::move(s));
}

void Painter::fill(PointRect rect, Rgba colour, float rounding) {
  Shape s;
  s.kind = Shape::Kind::Fill;
  s.rect = rect;
  s.colour = colour;
  s.rounding = rounding;
  shapes_.push_back(std::move(s));
}

void Painter::stroke(PointRect rect, Rgba colour, float width, float rounding) {
  Shape s;
  s.kind = Shape::Kind::Stroke;
  s.rect = rect;
  s.colour = colour;
  s.rounding = rounding;
  s.stroke = width;
  shapes_.push_back(std::move(s));
}

}  // namespace velk::render
