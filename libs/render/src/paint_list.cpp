/*
 * Records drawing calls as a flat list and draws nothing itself. A call appends one Shape to
 * shapes_, setting the fields its kind needs and leaving the rest at their defaults. Corner lists
 * of varying length go into points_, which convex and path shapes share: the shape keeps an offset
 * and a count, and points() turns those back into a span. Clips are entries in the same list, so
 * their place among the other shapes matters.
 */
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

namespace velk::render {

namespace {

Shape shape_of(Shape::Kind kind, Rgba colour) {
  Shape s;
  s.kind = kind;
  s.colour = colour;
  return s;
}

}  // namespace

void Painter::circle(PointXY centre, float radius, Rgba colour) {
  Shape s = shape_of(Shape::Kind::Circle, colour);
  s.rect = PointRect{centre.x, centre.y, centre.x, centre.y};
  s.radius = radius;
  shapes_.push_back(std::move(s));
}

void Painter::ring(PointXY centre, float radius, Rgba colour, float width) {
  Shape s = shape_of(Shape::Kind::Ring, colour);
  s.rect = PointRect{centre.x, centre.y, centre.x, centre.y};
  s.radius = radius;
  s.stroke = width;
  shapes_.push_back(std::move(s));
}

void Painter::line(PointXY from, PointXY to, Rgba colour, float width) {
  Shape s = shape_of(Shape::Kind::Line, colour);
  // The two end points in the order given, not a sorted box: the second may lie left of or above
  // the first.
  s.rect = PointRect{from.x, from.y, to.x, to.y};
  s.stroke = width;
  shapes_.push_back(std::move(s));
}

void Painter::convex(std::span<const PointXY> corners, Rgba colour) {
  Shape s = shape_of(Shape::Kind::ConvexFill, colour);
  // The offset must be taken before the corners are appended. With 4 points stored, a triangle
  // gets first 4 and count 3, and points_ grows to 7.
  s.first = static_cast<std::uint32_t>(points_.size());
  s.count = static_cast<std::uint32_t>(corners.size());
  points_.insert(points_.end(), corners.begin(), corners.end());
  shapes_.push_back(std::move(s));
}

void Painter::path(std::span<const PointXY> corners, Rgba colour, float width, bool closed) {
  Shape s = shape_of(Shape::Kind::PathStroke, colour);
  s.first = static_cast<std::uint32_t>(points_.size());
  s.count = static_cast<std::uint32_t>(corners.size());
  s.stroke = width;
  s.closed = closed;
  points_.insert(points_.end(), corners.begin(), corners.end());
  shapes_.push_back(std::move(s));
}

void Painter::push_clip(PointRect rect) {
  Shape s = shape_of(Shape::Kind::PushClip, {});
  s.rect = rect;
  shapes_.push_back(std::move(s));
}

void Painter::pop_clip() { shapes_.push_back(shape_of(Shape::Kind::PopClip, {})); }

// The galley comes back even when the text is empty and no shape was recorded.
GalleyRef Painter::text_at(float x, float y, const std::string& text, TextStyle style, Rgba colour) {
  GalleyRef g = layout(text, style, colour);
  this->text(x, y, g, colour);
  return g;
}

std::span<const PointXY> Painter::points(const Shape& shape) const {
  if (shape.kind != Shape::Kind::ConvexFill && shape.kind != Shape::Kind::PathStroke) return {};
  // Testing first on its own keeps the subtraction from wrapping, and subtracting avoids a 32-bit
  // sum that could. With 7 points, first 4 and count 3 pass; count 4 gives an empty span.
  if (shape.first > points_.size() || shape.count > points_.size() - shape.first) return {};
  return std::span<const PointXY>(points_).subspan(shape.first, shape.count);
}

}  // namespace velk::render
