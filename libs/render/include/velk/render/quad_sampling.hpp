// Which fragment program a batch of game quads needs at 2× and 3×. The sharp
// filter keeps a texel flat inside and blends only across a one-pixel seam;
// for most quads a cheaper sampling gives the same picture: a triangle at no
// more than one screen pixel per texel (or magnified past the filter's reach)
// samples exactly as plain bilinear, and an axis-aligned one at a whole
// number of pixels per texel, with its texel edges on pixel edges, samples
// only texel centres, as nearest sampling does. Deciding it once per batch on
// the CPU spares every fragment the filter's slope arithmetic.
#pragma once

#include <cstdint>
#include <span>

#include "velk/output/draw_types.hpp"

namespace velk::render {

enum class QuadSampling : std::uint8_t { Sharp, Plain, Nearest };

// The cheapest sampling that draws every triangle of `indices` (each three
// an index into vertices) as the sharp filter does, within a small fraction
// of one 8-bit step, on a texture of texture_width × texture_height texels at
// render scale `scale` (2 or 3): Nearest where every triangle allows it, else
// Plain where every triangle allows that, else Sharp. Triangles without area
// draw nothing and count for neither; an index outside vertices, a vertex
// the snapping program cannot place, or a perspective triangle needs Sharp.
QuadSampling batch_sampling(std::span<const output::Vertex> vertices, std::span<const std::uint32_t> indices,
                            std::uint32_t texture_width, std::uint32_t texture_height, std::uint32_t scale);

}  // namespace velk::render
