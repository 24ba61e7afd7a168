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

void Painter::gradient(PointRect rect, Rgba top_left, Rgba top_right, Rgba bottom_right, Rgba bottom_left) {
  Shape s;
  s.kind = Shape::Kind::Gradient;
  s.rect = rect;
  s.corners = {top_left, top_right, bottom_right, bottom_left};
  shapes_.push_back(std::move(s));
}

void Painter::image(PointRect rect, void* texture, PointRect uv, Rgba tint) {
  if (!texture) return;
  Shape s;
  s.kind = Shape::Kind::Image;
  s.rect = rect;
  s.colour = tint;
  s.texture = texture;
  s.uv = uv;
  shapes_.push_back(std::move(s));
}

}  // namespace velk::render
