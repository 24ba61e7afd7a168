// The coverage accumulator, the glyph rasteriser and the text image composer.
#include "velk/render/text_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "velk/base/cast.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::render {

namespace {

// Signed-area accumulation: each line adds, per cell it crosses, the area it
// sweeps to its right; a running sum over the cells then gives the coverage.
class Accumulator {
 public:
  // The four spare cells take what a line writes past the last row: an x clamped to the right edge
  // lands at column w, and its neighbour one further. In earlier rows column w is the next row's
  // first cell, which the running sum reaches in the right order.
  Accumulator(std::uint32_t w, std::uint32_t h) : w_(w), h_(h), a_(std::size_t{w} * h + 4, 0.0f) {}

  void line(float x0, float y0, float x1, float y1) {
    // A horizontal edge sweeps no area and would divide by zero in the slope, so it is dropped
    // along with non-finite points.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || y0 == y1) return;
    float dir = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      // The line is walked downwards whatever its direction; dir keeps the original direction as
      // the sign of the area.
      dir = -1;
    }
    const float fw = static_cast<float>(w_), fh = static_cast<float>(h_);
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0;
    if (y0 < 0) {
      // The part above the raster is cut off by sliding x along the slope: from (2, -1) to (6, 3)
      // the walk starts at x = 3, y = 0.
      x -= y0 * dxdy;
      y0 = 0;
    }
    const float yend = std::min(y1, fh);
    if (!(y0 < yend)) return;
    for (std::uint32_t y = static_cast<std::uint32_t>(y0); static_cast<float>(y) < yend && y < h_; ++y) {
      const std::size_t row = std::size_t{y} * w_;
      const float fy = static_cast<float>(y);
      const float dy = std::min(fy + 1, yend) - std::max(fy, y0);
      const float xnext = x + dxdy * dy;
      const float d = dy * dir;
      // Only the ends used for this row are clamped, while x itself runs on unclamped so the slope
      // stays true. A part left of the raster thus counts in full from column 0, and a part right
      // of it adds nothing to this row's cells.
      float xa = std::clamp(std::min(x, xnext), 0.0f, fw), xb = std::clamp(std::max(x, xnext), 0.0f, fw);
      const float xa_floor = std::floor(xa);
      const auto xai = static_cast<std::uint32_t>(xa_floor);
      const auto xbi = static_cast<std::uint32_t>(std::ceil(xb));
      // The row's piece stays within one cell, so its area splits by the mean x. With d = 1 and x
      // from 2.2 to 2.6, xmf is 0.4: cell 2 gets 0.6 and cell 3 gets 0.4, and the running sum
      // reads 0.6, then 1.
      if (xbi <= xai + 1) {
        const float xmf = 0.5f * (xa + xb) - xa_floor;
        a_[row + xai] += d - d * xmf;
        a_[row + xai + 1] += d * xmf;
      } else {
        // The piece crosses several cells: a triangle in the first, a triangle in the last, and
        // equal steps of s between them. With d = 1 and x from 0.5 to 2.5, the cells get 0.0625,
        // 0.4375, 0.4375 and 0.0625. The shares add up to d, which the cancelling of closed
        // outlines in coverage relies on.
        const float s = 1.0f / (xb - xa);
        const float xaf = xa - xa_floor;
        const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
        const float xbf = xb - static_cast<float>(xbi) + 1;
        const float am = 0.5f * s * xbf * xbf;
        a_[row + xai] += d * a0;
        if (xbi == xai + 2) {
          a_[row + xai + 1] += d * (1 - a0 - am);
        } else {
          const float a1 = s * (1.5f - xaf);
          a_[row + xai + 1] += d * (a1 - a0);
          for (std::uint32_t xi = xai + 2; xi + 1 < xbi; ++xi) a_[row + xi] += d * s;
          const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
          a_[row + xbi - 1] += d * (1 - a2 - am);
        }
        a_[row + xbi] += d * am;
      }
      x = xnext;
    }
  }

  void quad(float x0, float y0, float x1, float y1, float x2, float y2) {
    const float dx = x0 - 2 * x1 + x2, dy = y0 - 2 * y1 + y2;
    // The squared second difference sets the number of chords: one of 12 pixels gives 144, the
    // fourth root of 432 is about 4.56, and so 5 chords are drawn.
    const int n = segments(dx * dx + dy * dy);
    float px = x0, py = y0;
    // The last step has t = 1 and u = 0, so the chain ends on the curve's own end point and the
    // next segment joins without a gap.
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
      const float qx = u * u * x0 + 2 * u * t * x1 + t * t * x2;
      const float qy = u * u * y0 + 2 * u * t * y1 + t * t * y2;
      line(px, py, qx, qy);
      px = qx, py = qy;
    }
  }

  void cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
    const float bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
    // A cubic has a second difference at each end; the larger one decides, so a curve that bends
    // at one end only is still cut finely enough. A squared difference of 64 becomes 144 and gives
    // 5 chords.
    const int n = segments(std::max(ax * ax + ay * ay, bx * bx + by * by) * 2.25f);
    float px = x0, py = y0;
    for (int i = 1; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
      const float cx = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
      const float cy = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
      line(px, py, cx, cy);
      px = cx, py = cy;
    }
  }

  // Coverage 0..255 from the running sum in row-major order, for the cells of
  // rows row0.. and columns col0..col1 - 1. The sum runs over every cell
  // before them, so the cells come out as in the whole raster.
  std::vector<std::uint8_t> coverage(std::uint32_t row0, std::uint32_t col0, std::uint32_t col1) const {
    // Needs row0 <= h_ and col0 <= col1 <= w_, or the unsigned sizes wrap.
    const std::uint32_t cols = col1 - col0;
    std::vector<std::uint8_t> out(std::size_t{cols} * (h_ - row0));
    // The sum is not reset at row starts. In a closed outline the signed heights within a row
    // cancel, so it comes back to about zero by itself; an open contour would smear coverage over
    // all the cells after it.
    float sum = 0;
    const std::size_t first = std::size_t{row0} * w_;
    for (std::size_t i = 0; i < first; ++i) sum += a_[i];
    std::uint8_t* o = out.data();
    for (std::size_t row = first; row < std::size_t{w_} * h_; row += w_) {
      for (std::uint32_t x = 0; x < col0; ++x) sum += a_[row + x];
      for (std::uint32_t x = col0; x < col1; ++x) {
        sum += a_[row + x];
        // The absolute value makes the contour's direction irrelevant, and the cap at 1 keeps
        // overlapping contours of the same direction from exceeding full coverage.
        const float v = std::min(std::fabs(sum), 1.0f) * 255.0f;
        *o++ = static_cast<std::uint8_t>(std::clamp(base::saturating_cast<int>(v), 0, 255));
      }
      for (std::uint32_t x = col1; x < w_; ++x) sum += a_[row + x];
    }
    return out;
  }

 private:
  // Subdivision of a curve by its second difference (the flatness of the
  // control polygon): about a tenth of a pixel of deviation at most.
  static int segments(float devsq) {
    // Written as a negated comparison so that NaN also yields a single chord. The clamp below
    // limits a curve to 256 chords.
    if (!(devsq >= 0.333f)) return 1;
    const float n = std::floor(std::sqrt(std::sqrt(3.0f * devsq)));
    return 1 + std::clamp(base::saturating_cast<int>(n), 0, 255);
  }

  std::uint32_t w_, h_;
  std::vector<float> a_;
};

// Control points come first and the end point last; Move and Line use two values of p, Quad four
// and Cubic six, and the rest are zero.
struct Segment {
  enum Kind : std::uint8_t { Move, Line, Quad, Cubic } kind;
  float p[6];
};

// Holds the outline back until the glyph's box is known, because the accumulator can only be sized
// from that box; raster then replays the segments.
class Collect final : public OutlineSink {
 public:
  std::vector<Segment> segs;
  void move_to(float x, float y) override { segs.push_back({Segment::Move, {x, y}}); }
  void line_to(float x, float y) override { segs.push_back({Segment::Line, {x, y}}); }
  void quad_to(float cx, float cy, float x, float y) override { segs.push_back({Segment::Quad, {cx, cy, x, y}}); }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    segs.push_back({Segment::Cubic, {c1x, c1y, c2x, c2y, x, y}});
  }
};

std::int64_t to_i64(float v) { return base::saturating_cast<std::int64_t>(v); }

// The cells [left, right) × [upper, lower) a raster is wanted for.
struct Clip {
  std::int64_t left, upper, right, lower;
};

// The glyph's raster, or with `clip` only its cells inside the clip, each as
// in the whole raster: a raster missing the clip is not drawn at all, and
// rows below the clip are never accumulated (a row's cells take nothing from
// the rows after it).
GlyphRaster raster(const FontFace& face, std::uint32_t glyph, float pen, float size, float squeeze, float top,
                   const Clip* clip) {
  GlyphRaster r;
  Collect path;
  GlyphBox box;
  if (!face.outline(glyph, path, box)) return r;
  const float upem = static_cast<float>(face.units_per_em());
  // The squeeze narrows x only. A face with zero units per em makes these scales non-finite, which
  // the check below turns into an empty raster.
  const float sx = squeeze * size / upem, sy = size / upem;
  // B is the canvas y of the outline's y = 0: size 20 and top 3 give 20.2. Whole and fractional
  // parts are split so the box is rounded on small floats and the whole part is added back in
  // integers.
  const float B = 0.86f * size + top;
  const float Bi = std::trunc(B), Bf = B - Bi;
  const float Pi = std::trunc(pen), Pf = pen - Pi;
  if (!std::isfinite(B) || !std::isfinite(pen) || !std::isfinite(sx) || !std::isfinite(sy)) return r;
  // Positions this far out land in no canvas; inside the limit every sum
  // below stays well within int64.
  constexpr float FAR = 1099511627776.0f;  // 2^40
  // The box is rounded outwards to whole cells. A pen at 10.5 with scaled edges -0.3 and 7.2 gives
  // 0 and 8, so the raster covers columns 10 to 17. Outline y points up and canvas y down, hence
  // y_max sets the upper edge.
  const float fl = std::floor(box.x_min * sx + Pf), fr = std::ceil(box.x_max * sx + Pf);
  const float fu = std::floor(Bf - box.y_max * sy), fd = std::ceil(Bf - box.y_min * sy);
  for (float v : {Pi, Bi, fl, fr, fu, fd}) {
    if (!(std::fabs(v) < FAR)) return r;
  }
  const std::int64_t pi = to_i64(Pi), bi = to_i64(Bi);
  const std::int64_t left = to_i64(fl) + pi, right = to_i64(fr) + pi;
  const std::int64_t upper = to_i64(fu) + bi, lower = to_i64(fd) + bi;
  if (right <= left || lower <= upper) return r;
  const std::uint64_t w = static_cast<std::uint64_t>(right - left), h = static_cast<std::uint64_t>(lower - upper);
  // Each side is tested before the product, which could wrap 64 bits for sides near 2^42.
  if (w > formats::port_choices::GLYPH_RASTER_CELLS_MAX || h > formats::port_choices::GLYPH_RASTER_CELLS_MAX ||
      w * h > formats::port_choices::GLYPH_RASTER_CELLS_MAX) {
    return r;
  }
  // The rows and columns of the raster that are kept.
  std::int64_t row0 = 0, rows = static_cast<std::int64_t>(h), col0 = 0, col1 = static_cast<std::int64_t>(w);
  if (clip != nullptr) {
    // Clip edges are moved from canvas to raster coordinates. A 10-cell raster at left = -3 on a
    // canvas 640 wide keeps columns 3 to 9.
    row0 = std::max<std::int64_t>(clip->upper - upper, 0);
    rows = std::min<std::int64_t>(clip->lower - upper, rows);
    col0 = std::max<std::int64_t>(clip->left - left, 0);
    col1 = std::min<std::int64_t>(clip->right - left, col1);
    if (row0 >= rows || col0 >= col1) return r;
  }
  // The accumulator keeps the full width even when columns are clipped, since cells left of the
  // clip feed the sums of those inside it. Only the rows below the clip are left out.
  Accumulator acc(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(rows));
  const float ox = pen - static_cast<float>(left), oy = B - static_cast<float>(upper);
  auto X = [&](float px) { return ox + px * sx; };
  auto Y = [&](float py) { return oy - py * sy; };
  float cx = 0, cy = 0, sx0 = 0, sy0 = 0;
  bool open = false;
  // Outlines may leave the last edge of a contour implicit. It is drawn here, because a gap would
  // leave a row's sum non-zero and spill coverage into later cells.
  auto close = [&] {
    if (open && (cx != sx0 || cy != sy0)) acc.line(cx, cy, sx0, sy0);
    open = false;
  };
  for (const Segment& s : path.segs) {
    switch (s.kind) {
      case Segment::Move:
        close();
        cx = sx0 = X(s.p[0]);
        cy = sy0 = Y(s.p[1]);
        open = true;
        break;
      case Segment::Line:
        acc.line(cx, cy, X(s.p[0]), Y(s.p[1]));
        cx = X(s.p[0]), cy = Y(s.p[1]);
        break;
      case Segment::Quad:
        acc.quad(cx, cy, X(s.p[0]), Y(s.p[1]), X(s.p[2]), Y(s.p[3]));
        cx = X(s.p[2]), cy = Y(s.p[3]);
        break;
      case Segment::Cubic:
        acc.cubic(cx, cy, X(s.p[0]), Y(s.p[1]), X(s.p[2]), Y(s.p[3]), X(s.p[4]), Y(s.p[5]));
        cx = X(s.p[4]), cy = Y(s.p[5]);
        break;
    }
  }
  // No Move follows the last contour, so it is closed here.
  close();
  // The origin moves by the cells cut off at the left and top, so the kept cells stay at their
  // canvas position.
  r.left = left + col0;
  r.upper = upper + row0;
  r.width = static_cast<std::uint32_t>(col1 - col0);
  r.height = static_cast<std::uint32_t>(rows - row0);
  r.cells = acc.coverage(static_cast<std::uint32_t>(row0), static_cast<std::uint32_t>(col0), static_cast<std::uint32_t>(col1));
  return r;
}

}  // namespace

// Without a clip the raster is whole, and its left and upper may be negative.
GlyphRaster raster_glyph(const FontFace& face, std::uint32_t glyph, float pen, float size, float squeeze, float top) {
  return raster(face, glyph, pen, size, squeeze, top, nullptr);
}

// The canvas has twice the band's resolution because the composer halves it, plus 6 spare rows per
// unit of scale. The width is capped before scaling: a 600 × 20 band at scale 2 gives 2048 × 92
// cells.
CoverageCanvas make_text_canvas(std::uint32_t band_width, std::uint32_t band_height, std::uint32_t scale) {
  const std::uint64_t cw = std::min<std::uint64_t>(std::uint64_t{band_width} * 2, 1024) * scale;
  const std::uint64_t ch = (std::uint64_t{band_height} * 2 + 6) * scale;
  return CoverageCanvas(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
}

void rasterize_line(std::span<const FontFace* const> faces, const TextLine& line, CoverageCanvas& canvas) {
  if (faces.empty()) return;
  const std::int64_t cw = canvas.width, ch = canvas.height;
  const Clip clip{0, 0, cw, ch};
  float pen = line.x;
  for (std::size_t pos = 0; pos < line.text.size();) {
    const char32_t c = base::utf8_next(line.text, pos);
    const FaceChoice choice = choose_face(faces, c);
    const float sx = line.squeeze * line.size / static_cast<float>(choice.face->units_per_em());
    // The pen keeps its fraction from glyph to glyph, so rounding does not build up along the
    // line, and it advances even when the glyph leaves no raster.
    const float next = pen + static_cast<float>(choice.face->advance(choice.glyph)) * sx;
    const GlyphRaster r = raster(*choice.face, choice.glyph, pen, line.size, line.squeeze, line.top, &clip);
    pen = next;
    // The raster lies inside the canvas.
    for (std::uint32_t y = 0; y < r.height; ++y) {
      std::uint8_t* row = &canvas.cells[static_cast<std::size_t>((r.upper + y) * cw + r.left)];
      const std::uint8_t* from = &r.cells[std::size_t{y} * r.width];
      // The larger coverage wins instead of the sum, so glyphs that touch or overlap do not
      // thicken at the seam: 200 and 90 stay 200.
      for (std::uint32_t x = 0; x < r.width; ++x) row[x] = std::max(row[x], from[x]);
    }
  }
}

namespace {

// Channels hold 5-bit values, 0 to 31, and opaque is a flag that marks a cell some stamp has
// touched.
struct ColourCell {
  std::uint8_t r = 0, g = 0, b = 0, opaque = 0;
};

}  // namespace

// The result equals the top left corner of the whole image: stamps, ramp and row wrap follow the
// canvas and the full band, and the cut only shortens the output loops.
std::vector<std::uint8_t> compose_text_image_cut(const CoverageCanvas& canvas, std::uint8_t cr, std::uint8_t cg,
                                                 std::uint8_t cb, std::uint32_t band_width, std::uint32_t band_height,
                                                 std::int32_t shade, std::uint32_t s, std::uint32_t out_width,
                                                 std::uint32_t out_height) {
  s = std::max<std::uint32_t>(s, 1);
  out_width = std::min(out_width, band_width);
  out_height = std::min(out_height, band_height);
  const std::size_t ow = std::size_t{out_width} * s, oh = std::size_t{out_height} * s;
  std::vector<std::uint8_t> out(ow * oh * 4, 0);
  const std::uint32_t CW = canvas.width, CH = canvas.height;
  // R counts the canvas rows that belong to the band. A canvas with fewer rows is refused, because
  // the halving step reads up to row R - 1.
  const std::uint32_t R = 2 * band_height * s;
  if (CW == 0 || CH == 0 || ow == 0 || oh == 0 || R == 0 || R > CH) return out;

  // The covered part of the canvas; cells outside it take no stamp, so every
  // step below may stay inside its reach.
  std::int64_t cx0 = CW, cy0 = CH, cx1 = -1, cy1 = -1;
  for (std::uint32_t y = 0; y < CH; ++y) {
    const std::uint8_t* row = &canvas.cells[std::size_t{y} * CW];
    for (std::uint32_t x = 0; x < CW; ++x) {
      if (row[x] == 0) continue;
      cx0 = std::min<std::int64_t>(cx0, x), cx1 = std::max<std::int64_t>(cx1, x);
      cy0 = std::min<std::int64_t>(cy0, y), cy1 = std::max<std::int64_t>(cy1, y);
    }
  }
  if (cx1 < 0) return out;  // nothing covered: fully transparent

  // 1-2. Four black stamps around the text, then the text colour.
  const std::uint32_t m = 2 * s, o = shade == -1 ? s : 2 * s;
  struct Stamp {
    std::int64_t dx, dy;
    std::uint32_t r, g, b;
  };
  const Stamp stamps[5] = {{m + o, m, 0, 0, 0},
                           {std::int64_t{m} - o, m, 0, 0, 0},
                           {m, std::int64_t{m} - o, 0, 0, 0},
                           {m, m + o, 0, 0, 0},
                           {m, m, cr, cg, cb}};
  std::vector<ColourCell> buf(std::size_t{CW} * CH);
  // Mixes a 5-bit cell t with an 8-bit colour v at coverage u; 8t + t/4 widens 31 to 255, and 2040
  // = 255 × 8 brings the result back to 5 bits. For t = 0, u = 128 and v = 255 it gives 16.
  auto blend = [](std::uint32_t t, std::uint32_t u, std::uint32_t v) {
    return static_cast<std::uint8_t>((u * v + (255 - u) * (8 * t + t / 4)) / 2040);
  };
  // The cells a stamp can reach: the covered part shifted by at most m + o.
  const std::int64_t reach = m + o;
  // The smallest shift is m - o, which is s or 0, so the lower bounds need no allowance of their
  // own.
  const std::int64_t bx0 = std::max<std::int64_t>(0, cx0), by0 = std::max<std::int64_t>(0, cy0);
  const std::int64_t bx1 = std::min<std::int64_t>(CW - 1, cx1 + reach), by1 = std::min<std::int64_t>(CH - 1, cy1 + reach);
  for (const Stamp& st : stamps) {
    const bool black = (st.r | st.g | st.b) == 0;
    for (std::int64_t y = cy0; y <= cy1; ++y) {
      const std::int64_t ty = y + st.dy;
      if (ty < 0 || ty >= CH) continue;
      const std::uint8_t* row = &canvas.cells[static_cast<std::size_t>(y) * CW];
      ColourCell* dst = &buf[static_cast<std::size_t>(ty) * CW];
      for (std::int64_t x = cx0; x <= cx1; ++x) {
        const std::uint32_t u = row[x];
        if (u == 0) continue;
        const std::int64_t tx = x + st.dx;
        if (tx < 0 || tx >= CW) continue;
        ColourCell& c = dst[tx];
        // Set before the shortcut below, so black stamps count towards alpha; even the faintest
        // coverage marks the cell in full.
        c.opaque = 1;
        if (black && (c.r | c.g | c.b) == 0) continue;  // black over black stays black
        c.r = blend(c.r, u, st.r);
        c.g = blend(c.g, u, st.g);
        c.b = blend(c.b, u, st.b);
      }
    }
  }

  // 3. The darkening ramp towards the bottom (cells without a stamp stay zero).
  // The divisions by U are exact multiplications by its 64-bit reciprocal
  // (exact for every 32-bit dividend).
  const std::uint32_t U = CH * s * 2048;
  const std::uint64_t inv = UINT64_C(0xFFFFFFFFFFFFFFFF) / U + 1;
  auto divU = [inv](std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(inv) * n) >> 64);
  };
  for (std::int64_t yy = by0; yy <= by1; ++yy) {
    const auto y = static_cast<std::uint32_t>(yy);
    for (std::int64_t xx = bx0; xx <= bx1; ++xx) {
      const auto x = static_cast<std::uint32_t>(xx);
      ColourCell& c = buf[std::size_t{y} * CW + x];
      if (!c.opaque) continue;
      const std::uint32_t G = y * s * 2048 + 2 * x;
      std::uint32_t r = c.r, g = c.g, b = c.b;
      // Green and the stronger of red and blue are darkened, the weaker one is kept, and a tie
      // counts as red. Halfway down, a channel of 30 falls to 27 with shade -1; otherwise it falls
      // to 23 where blue leads and to 20 where it does not.
      if (shade == -1) {
        if (b > r) {
          b -= divU(b * G) >> 2;
          g -= divU(g * G) >> 2;
        } else {
          r -= divU(r * G) >> 2;
          g -= divU(g * G) >> 2;
        }
      } else if (b > r) {
        b -= divU(b * G) >> 1;
        g -= divU(g * G) >> 1;
      } else {
        r -= divU(2 * r * G) / 3;
        g -= divU(2 * G * g) / 3;
      }
      // The cap keeps each channel a valid index into the 32-entry lut below.
      c.r = static_cast<std::uint8_t>(std::min<std::uint32_t>(r, 31));
      c.g = static_cast<std::uint8_t>(std::min<std::uint32_t>(g, 31));
      c.b = static_cast<std::uint8_t>(std::min<std::uint32_t>(b, 31));
    }
  }

  // 4-5. Halve with the 1-7-7-1 kernel (indices wrap around), 4 bits a channel.
  // Sums run rows outer, columns inner, channel by channel as written; an
  // output whose 4 × 4 cells lie outside the stamped part sums to zero.
  const std::size_t rw = std::min<std::size_t>(CW / 2, ow);
  // Cells without a stamp are all zero, so they read as 0 in every channel.
  float lut[32];
  for (int t = 0; t < 32; ++t) lut[t] = static_cast<float>(t) / 31.0f;
  // The weights add up to 1, so an evenly coloured area keeps its level.
  constexpr float K[4] = {1.0f / 16, 7.0f / 16, 7.0f / 16, 1.0f / 16};
  float KK[4][4];
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) KK[j][i] = K[j] * K[i];
  // The remainder of a negative number is negative in C++, hence the added n: -1 with n = 80
  // becomes 79. Rows wrap at R and not at CH, so the spare rows are never read.
  auto wrap = [](std::int64_t i, std::uint32_t n) { return static_cast<std::uint32_t>(((i % n) + n) % n); };
  auto quant = [](float v) {
    // Rounds to the nearest of 16 levels: 0.5 becomes 8, which put widens to 136, as multiplying
    // by 17 maps 15 to 255.
    const float q = std::clamp(15.0f * v + 0.5f, 0.0f, 65535.0f);
    return static_cast<std::uint32_t>(q) & 0xF;
  };
  auto in_y = [&](std::uint32_t r) { return std::int64_t{r} >= by0 && std::int64_t{r} <= by1; };
  auto in_x = [&](std::uint32_t c) { return std::int64_t{c} >= bx0 && std::int64_t{c} <= bx1; };
  std::vector<std::array<std::uint32_t, 4>> cols(rw);
  std::vector<std::uint8_t> col_live(rw);
  for (std::size_t ox = 0; ox < rw; ++ox) {
    bool live = false;
    for (int i = 0; i < 4; ++i) {
      cols[ox][i] = wrap(static_cast<std::int64_t>(2 * ox) - 1 + i, CW);
      live = live || in_x(cols[ox][i]);
    }
    col_live[ox] = live;
  }
  for (std::size_t oy = 0; oy < oh; ++oy) {
    std::uint32_t rows[4];
    bool live = false;
    for (int j = 0; j < 4; ++j) {
      rows[j] = wrap(static_cast<std::int64_t>(2 * oy) - 1 + j, R);
      live = live || in_y(rows[j]);
    }
    // The output started as zeros, so a row that meets no stamped cells is already finished.
    if (!live) continue;
    const ColourCell* row_at[4];
    for (int j = 0; j < 4; ++j) row_at[j] = &buf[std::size_t{rows[j]} * CW];
    auto put = [&](std::size_t ox, const float* acc) {
      std::uint8_t* p = &out[(oy * ow + ox) * 4];
      // The sums are held as red, green, alpha, blue, so the last two change places on the way to
      // RGBA.
      p[0] = static_cast<std::uint8_t>(quant(acc[0]) * 17);
      p[1] = static_cast<std::uint8_t>(quant(acc[1]) * 17);
      p[2] = static_cast<std::uint8_t>(quant(acc[3]) * 17);
      p[3] = static_cast<std::uint8_t>(quant(acc[2]) * 17);
    };
    // Four outputs at a time, each summed in its own order (rows, then
    // columns), so their additions interleave.
    std::size_t ox = 0;
    for (; ox + 4 <= rw; ox += 4) {
      // The group is skipped only if all four columns are dead; a dead column in a mixed group
      // sums to zero and is written as such.
      if (!(col_live[ox] | col_live[ox + 1] | col_live[ox + 2] | col_live[ox + 3])) continue;
      float acc[4][4] = {};
      for (int j = 0; j < 4; ++j) {
        const ColourCell* row = row_at[j];
        for (int i = 0; i < 4; ++i) {
          const float k = KK[j][i];
          for (int q = 0; q < 4; ++q) {
            const ColourCell& c = row[cols[ox + q][i]];
            acc[q][0] += k * lut[c.r];
            acc[q][1] += k * lut[c.g];
            acc[q][2] += k * (c.opaque ? 1.0f : 0.0f);
            acc[q][3] += k * lut[c.b];
          }
        }
      }
      for (int q = 0; q < 4; ++q) put(ox + q, acc[q]);
    }
    // The up to three columns left over are summed in the same order as the groups, so a column's
    // float result does not depend on which loop handles it.
    for (; ox < rw; ++ox) {
      if (!col_live[ox]) continue;
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const ColourCell& c = row_at[j][cols[ox][i]];
          const float k = KK[j][i];
          acc[0] += k * lut[c.r];
          acc[1] += k * lut[c.g];
          acc[2] += k * (c.opaque ? 1.0f : 0.0f);
          acc[3] += k * lut[c.b];
        }
      }
      put(ox, acc);
    }
  }
  return out;
}

std::vector<std::uint8_t> compose_text_image(const CoverageCanvas& canvas, std::uint8_t r, std::uint8_t g,
                                             std::uint8_t b, std::uint32_t band_width, std::uint32_t band_height,
                                             std::int32_t shade, std::uint32_t scale) {
  return compose_text_image_cut(canvas, r, g, b, band_width, band_height, shade, scale, band_width, band_height);
}

}  // namespace velk::render
