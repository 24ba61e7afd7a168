// A recordable list of 2-D shapes in points, painted in order, and the laid
// out text ("galley") the immediate-mode screens paint with. Recording first
// lets a screen be checked shape by shape without a GPU; the toolkit step
// turns the list into draw commands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velk::render {

// 8-bit red, green, blue and alpha, the colour premultiplied by alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct PointRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool operator==(const PointRect&) const = default;
};

enum class TextFont : std::uint8_t { Proportional, Monospace, Serif };

// Text laid out in one font at one size: its rows, the layout rectangle from
// (0, 0) to `size`, and the bounds of its ink.
struct Galley {
  struct Row {
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
  };
  std::string text;
  std::vector<Row> rows;
  float width = 0, height = 0;
  PointRect ink;
  Rgba colour;  // the colour it was laid out with
  TextFont font = TextFont::Proportional;
  float size = 0;  // points
};
using GalleyRef = std::shared_ptr<const Galley>;

struct TextStyle {
  TextFont font = TextFont::Proportional;
  float size = 14.0f;  // points
};

// Lays out a text; wrap: the width in points, or 0 for none.
using TextLayoutFn = std::function<GalleyRef(const std::string& text, TextStyle style, Rgba colour, float wrap)>;

// A position in points.
struct PointXY {
  float x = 0, y = 0;
  bool operator==(const PointXY&) const = default;
};

struct Shape {
  enum class Kind : std::uint8_t {
    Text,
    Fill,
    Stroke,
    // The overlay shapes; their widths are in points.
    Circle,        // a filled disc: centre in rect.x0, y0, `radius`
    Ring,          // a circle's outline of width `stroke`
    Line,          // from (rect.x0, y0) to (rect.x1, y1), `stroke` wide
    ConvexFill,    // the painter's points [first, first + count), clockwise on screen
    PathStroke,    // the same points joined by lines, closed when `closed`
    PushClip,      // later shapes are cut to rect (intersected with the clip in force)
    PopClip,       // the clip before the last PushClip
    Gradient,      // `corners` blended across rect
    Image,         // a texture over rect
  } kind = Kind::Text;
  PointRect rect;      // Fill, Stroke: the rectangle; Text: origin in x0, y0
  Rgba colour;         // Text: overrides every colour of the galley
  float rounding = 0;  // Fill, Stroke
  float stroke = 0;    // Stroke: width in pixels, inside the rectangle
  GalleyRef galley;    // Text
  float radius = 0;          // Circle, Ring
  std::uint32_t first = 0;   // ConvexFill, PathStroke: the first of the painter's points
  std::uint32_t count = 0;   // and how many
  bool closed = false;       // PathStroke
  // Gradient: the corner colours top-left, top-right, bottom-right,
  // bottom-left (`colour` unused), blended linearly across the rectangle.
  std::array<Rgba, 4> corners{};
  // Image: the toolkit's texture id, the texture coordinates of the
  // rectangle's corners (x0, y0 top-left, x1, y1 bottom-right) and the tint in `colour`.
  void* texture = nullptr;
  PointRect uv{0, 0, 1, 1};
};

class Painter {
 public:
  Painter(float pixels_per_point, TextLayoutFn layout)
      : pixels_per_point_(pixels_per_point), layout_(std::move(layout)) {}

  float pixels_per_point() const { return pixels_per_point_; }
  // One physical pixel in points.
  float pixel() const { return 1.0f / pixels_per_point_; }

  GalleyRef layout(const std::string& text, TextStyle style, Rgba colour, float wrap = 0) const {
    return layout_(text, style, colour, wrap);
  }

  // A copy of the galley at (x, y) in one colour; an empty text adds nothing.
  void text(float x, float y, const GalleyRef& galley, Rgba colour);
  void fill(PointRect rect, Rgba colour, float rounding = 0);
  void stroke(PointRect rect, Rgba colour, float width, float rounding = 0);
  // A quad over the rectangle whose colour blends between its corners.
  void gradient(PointRect rect, Rgba top_left, Rgba top_right, Rgba bottom_right, Rgba bottom_left);
  // A vertical fade: `top` along the upper edge, `bottom` along the lower one.
  void vertical_gradient(PointRect rect, Rgba top, Rgba bottom) { gradient(rect, top, top, bottom, bottom); }
  // The part `uv` of a texture over the rectangle, multiplied by the tint.
  void image(PointRect rect, void* texture, PointRect uv, Rgba tint = Rgba{255, 255, 255, 255});

  const std::vector<Shape>& shapes() const { return shapes_; }
  void clear() {
    shapes_.clear();
    points_.clear();
  }

  // The overlay shapes. Widths are in points (`pixel()` × n for n pixels);
  // a zero or negative radius or width, or a fill that is fully transparent,
  // still records its shape so that lists compare shape by shape.
  void circle(PointXY centre, float radius, Rgba colour);
  void ring(PointXY centre, float radius, Rgba colour, float width);
  void line(PointXY from, PointXY to, Rgba colour, float width);
  // A convex polygon, its corners in clockwise order on screen (y down).
  void convex(std::span<const PointXY> corners, Rgba colour);
  void triangle(PointXY a, PointXY b, PointXY c, Rgba colour) { convex(std::array{a, b, c}, colour); }
  // Corners joined by lines of the width; closed joins the last to the first.
  void path(std::span<const PointXY> corners, Rgba colour, float width, bool closed);
  void push_clip(PointRect rect);
  void pop_clip();
  // The text laid out at exactly `style.size` points with its top left at
  // (x, y); the galley gives its measured width.
  GalleyRef text_at(float x, float y, const std::string& text, TextStyle style, Rgba colour);

  // The corners a ConvexFill or PathStroke shape refers to.
  std::span<const PointXY> points(const Shape& shape) const;

 private:
  float pixels_per_point_;
  TextLayoutFn layout_;
  std::vector<Shape> shapes_;
  std::vector<PointXY> points_;
};

}  // namespace velk::render
