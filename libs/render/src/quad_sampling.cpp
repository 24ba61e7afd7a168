// The per-batch choice between the sharp filter and the samplings that give
// its picture for less: it follows quad_snap.vert's placement and
// quad_snap.frag's arithmetic, in double precision.
#include "velk/render/quad_sampling.hpp"

#include <algorithm>
#include <cmath>

namespace velk::render {
namespace {

// How far (in texels) a triangle's texel coordinates may stray from the
// exact pattern a cheaper sampling needs: a blend weight moves by at most
// this times the magnification, far below one 8-bit step. The fragment
// program's own float rounding is of the same order.
constexpr double DRIFT = 1e-3;

// quad_snap.vert's half-pixel move of one grid coordinate, in its float
// arithmetic; false where the move's test is too close to call. It runs for
// every corner of a frame's batches, so results go out through references
// (optional values copied through the stack cost more than the arithmetic).
bool snapped(float q, float& out) {
  if (!std::isfinite(q)) return false;
  const float off = std::abs(q - std::floor(q) - 0.5f);
  if (std::abs(off - 0.001f) < 1e-4f) return false;
  out = off < 0.001f ? q - 0.5f : q;
  return true;
}

struct Placed {
  double x, y;    // target pixels
  double tx, ty;  // texels
};

bool place(const output::Vertex& v, double scale, double texture_width, double texture_height, Placed& out) {
  if (!(v.w > 0.000001f)) return false;
  float sx = 0, sy = 0;
  if (!snapped((v.x / v.w + 1.0f) * 320.0f, sx) || !snapped((1.0f - v.y / v.w) * 240.0f, sy) ||
      !std::isfinite(v.u) || !std::isfinite(v.v)) {
    return false;
  }
  out = Placed{sx * scale, sy * scale, v.u * texture_width, v.v * texture_height};
  return true;
}

struct Fit {
  bool plain = false;
  bool nearest = false;
};

// One texel axis of a triangle: its coordinate is c0 at the triangle's first
// corner (x0, y0) and changes by a per pixel along x and b along y; the
// triangle spans extent_x × extent_y pixels. Without want_nearest (an earlier
// triangle of the batch already ruled it out) only `plain` is worked out.
Fit fit_axis(double a, double b, double c0, double x0, double y0, double extent_x, double extent_y,
             std::uint32_t texels, double scale, bool want_nearest) {
  Fit fit;
  // The fragment program's pixels per texel: sharp up to SCALE × 1.01,
  // where at one pixel per texel or fewer its seam takes the whole texel.
  const double per_texel = 1.0 / std::max(std::hypot(a, b), 0.000001);
  const double reach = scale * 1.01;
  fit.plain = per_texel <= 1.0 + DRIFT || per_texel >= reach * (1.0 + DRIFT);
  if (!want_nearest) return fit;
  if (texels == 1) {
    fit.nearest = true;  // every tap, nearest or bilinear, is the one texel
    return fit;
  }
  // Nearest: the coordinate follows one screen axis at 1/n texels a pixel,
  // n whole and within the filter's reach, and its whole values fall on pixel
  // edges; then every pixel centre lies in a texel's flat inside.
  const bool along_x = std::abs(a) >= std::abs(b);
  const double slope = along_x ? a : b, cross = along_x ? b : a;
  const double n = std::round(per_texel);
  if (n < 1 || n > scale) return fit;
  const double ideal = std::copysign(1.0 / n, slope);
  const double aligned = (c0 - ideal * (along_x ? x0 : y0)) * n;  // n × the coordinate at pixel 0
  fit.nearest = std::abs(slope - ideal) * (along_x ? extent_x : extent_y) <= DRIFT &&
                std::abs(cross) * (along_x ? extent_y : extent_x) <= DRIFT &&
                std::abs(aligned - std::round(aligned)) <= DRIFT * n;
  return fit;
}

}  // namespace

QuadSampling batch_sampling(std::span<const output::Vertex> vertices, std::span<const std::uint32_t> indices,
                            std::uint32_t texture_width, std::uint32_t texture_height, std::uint32_t scale) {
  if (texture_width == 0 || texture_height == 0) return QuadSampling::Sharp;
  const double s = scale, tw = texture_width, th = texture_height;
  bool plain = true, nearest = true;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    Placed p[3];
    float w = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      if (indices[i + j] >= vertices.size()) return QuadSampling::Sharp;
      const output::Vertex& v = vertices[indices[i + j]];
      // Equal w keeps the interpolation affine; any other needs the slopes per pixel.
      if (!place(v, s, tw, th, p[j]) || (j > 0 && v.w != w)) return QuadSampling::Sharp;
      w = v.w;
    }
    const double e1x = p[1].x - p[0].x, e1y = p[1].y - p[0].y, e2x = p[2].x - p[0].x, e2y = p[2].y - p[0].y;
    const double det = e1x * e2y - e2x * e1y;
    if (det == 0) continue;  // no area: no fragments
    if (std::abs(det) < 0.000001) return QuadSampling::Sharp;
    const double f1x = p[1].tx - p[0].tx, f2x = p[2].tx - p[0].tx;
    const double f1y = p[1].ty - p[0].ty, f2y = p[2].ty - p[0].ty;
    const double extent_x = std::max({p[0].x, p[1].x, p[2].x}) - std::min({p[0].x, p[1].x, p[2].x});
    const double extent_y = std::max({p[0].y, p[1].y, p[2].y}) - std::min({p[0].y, p[1].y, p[2].y});
    const Fit u = fit_axis((f1x * e2y - f2x * e1y) / det, (f2x * e1x - f1x * e2x) / det, p[0].tx, p[0].x, p[0].y,
                           extent_x, extent_y, texture_width, s, nearest);
    const Fit v = fit_axis((f1y * e2y - f2y * e1y) / det, (f2y * e1x - f1y * e2x) / det, p[0].ty, p[0].x, p[0].y,
                           extent_x, extent_y, texture_height, s, nearest && u.nearest);
    plain = plain && u.plain && v.plain;
    nearest = nearest && u.nearest && v.nearest;
    if (!plain && !nearest) return QuadSampling::Sharp;
  }
  return nearest ? QuadSampling::Nearest : plain ? QuadSampling::Plain : QuadSampling::Sharp;
}

}  // namespace velk::render
