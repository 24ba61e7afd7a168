/*
 * Decides, before a frame is drawn, which of its batches can be left out and which depth writes
 * matter, so that the same picture takes less work. plan_frame first works out each batch's pixel
 * rectangle and whether it is an exact clear, then walks the batches three times: backwards for
 * batches hidden by later clears, backwards for depth writes, and forwards for clears that change
 * nothing. The later walks rely on the drawn flags left by the earlier ones. draw_every_batch
 * gives the plan that leaves nothing out.
 */
#include "velk/render/frame_plan.hpp"

#include <algorithm>
#include <cmath>

#include "velk/base/cast.hpp"
#include "velk/render/pipelines.hpp"

namespace velk::render {

namespace {

constexpr std::uint32_t CLEAR_COLOUR_AND_DEPTH = 1;
constexpr std::uint32_t CLEAR_DEPTH = 2;
constexpr output::Rgba8 OPAQUE_BLACK{0, 0, 0, 255};

// Rounds half away from zero and clamps into 0..limit.
std::uint32_t clip_edge(float v, std::uint32_t limit) {
  // The cast comes before the clamp, so values far outside the frame end at 0 or at the limit:
  // -3.2 gives 0 and 2.5 gives 3.
  const std::int64_t r = base::saturating_cast<std::int64_t>(std::round(v));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 0, limit));
}

// The state word holds the clear mode in its top byte, the depth write in bit 16 and the depth
// test in bit 8: 0x02000000 is a depth clear.
std::uint32_t clear_mode(const output::Batch& b) { return (b.state >> 24) & 0xFF; }
bool tests_depth(const output::Batch& b) { return ((b.state >> 8) & 1) != 0; }
bool writes_depth(const output::Batch& b) { return ((b.state >> 16) & 1) != 0; }

bool contains(const FrameRect& outer, const FrameRect& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}
// Edges are half-open, so rectangles that merely touch do not overlap: 0..10 and 10..20 share no
// pixel.
bool overlaps(const FrameRect& a, const FrameRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Depth must be 1, the value the frame pass clears depth to; otherwise leaving out a clear would
// change later depth tests.
bool same_position(const output::Vertex& v, const output::Vertex& at) {
  return v.x == at.x && v.y == at.y && v.z == 1.0f && v.w == 1.0f;
}

// A clear batch whose every quad covers exactly its clip rectangle, which
// lies on whole pixels: the colour of its last quad (for a colour clear,
// every quad of one colour), or none.
std::optional<output::Rgba8> exact_clear(const output::Batch& b, const FrameRect& rect,
                                         std::span<const output::Vertex> vertices,
                                         std::span<const std::uint32_t> indices) {
  if (b.end <= b.first || b.end > indices.size() || (b.end - b.first) % 6 != 0 || rect.empty()) return std::nullopt;
  const auto edge = [](std::uint32_t v) { return static_cast<float>(v); };
  // The unrounded clip must equal the rounded one: a left edge of 10.4 gives x0 = 10 and is
  // refused, as is a clip cut off by the frame's edge.
  if (b.clip.x != edge(rect.x0) || b.clip.y != edge(rect.y0) || b.clip.x + b.clip.w != edge(rect.x1) ||
      b.clip.y + b.clip.h != edge(rect.y1)) {
    return std::nullopt;
  }
  // The corners in the order the clear's strip gives them.
  const output::Vertex corners[4] = {output::pixel_vertex(edge(rect.x0), edge(rect.y0), 0, 0, {}),
                                     output::pixel_vertex(edge(rect.x1), edge(rect.y0), 0, 0, {}),
                                     output::pixel_vertex(edge(rect.x0), edge(rect.y1), 0, 0, {}),
                                     output::pixel_vertex(edge(rect.x1), edge(rect.y1), 0, 0, {})};
  constexpr std::uint32_t STRIP[6] = {0, 1, 2, 1, 2, 3};
  std::optional<output::Rgba8> colour;
  for (std::uint32_t q = b.first; q < b.end; q += 6) {
    const std::uint32_t base = indices[q];
    // Testing base first keeps the unsigned subtraction from wrapping.
    if (base > vertices.size() || vertices.size() - base < 4) return std::nullopt;
    for (std::uint32_t k = 0; k < 6; ++k) {
      if (indices[q + k] != base + STRIP[k]) return std::nullopt;
    }
    const output::Rgba8 c = vertices[base].colour;
    for (std::uint32_t k = 0; k < 4; ++k) {
      const output::Vertex& v = vertices[base + k];
      if (!same_position(v, corners[k]) || v.colour != c) return std::nullopt;
    }
    colour = c;
  }
  return colour;
}

}  // namespace

FrameRect batch_rect(const output::ScreenRect& clip) {
  return {clip_edge(clip.x, FRAME_WIDTH), clip_edge(clip.y, FRAME_HEIGHT),
          clip_edge(clip.x + clip.w, FRAME_WIDTH), clip_edge(clip.y + clip.h, FRAME_HEIGHT)};
}

FramePlan draw_every_batch(std::span<const output::Batch> batches) {
  FramePlan plan;
  plan.drawn.assign(batches.size(), true);
  plan.keeps_depth_writes.assign(batches.size(), true);
  return plan;
}

FramePlan plan_frame(std::span<const output::Batch> batches, std::span<const output::Vertex> vertices,
                     std::span<const std::uint32_t> indices) {
  FramePlan plan;
  plan.drawn.assign(batches.size(), true);
  std::vector<FrameRect> rects(batches.size());
  std::vector<std::optional<output::Rgba8>> clears(batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i) {
    rects[i] = batch_rect(batches[i].clip);
    if (clear_mode(batches[i]) != 0) clears[i] = exact_clear(batches[i], rects[i], vertices, indices);
  }

  // Backwards: what a later clear of colour and depth overwrites is not drawn.
  std::vector<FrameRect> covered;
  for (std::size_t i = batches.size(); i-- > 0;) {
    // One single clear must contain the whole batch; two that cover it together do not count.
    if (rects[i].empty() || std::any_of(covered.begin(), covered.end(),
                                        [&](const FrameRect& c) { return contains(c, rects[i]); })) {
      plan.drawn[i] = false;
      continue;
    }
    // A depth clear is not listed, because the colours under it stay visible.
    if (clears[i] && clear_mode(batches[i]) == CLEAR_COLOUR_AND_DEPTH) covered.push_back(rects[i]);
  }

  // Backwards again: depth writes that no later test reads.
  plan.keeps_depth_writes.assign(batches.size(), false);
  std::vector<FrameRect> tested;
  for (std::size_t i = batches.size(); i-- > 0;) {
    if (!plan.drawn[i] || clear_mode(batches[i]) != 0) continue;
    const output::Batch& b = batches[i];
    // A batch that tests depth keeps its own writes, since its later triangles may be tested
    // against its earlier ones.
    plan.keeps_depth_writes[i] =
        writes_depth(b) && (tests_depth(b) || std::any_of(tested.begin(), tested.end(), [&](const FrameRect& t) {
                              return overlaps(t, rects[i]);
                            }));
    if (tests_depth(b)) tested.push_back(rects[i]);
  }

  // Forwards: a whole-frame clear first becomes the pass's start; a clear
  // into what is still as the pass began is dropped.
  const FrameRect whole{0, 0, FRAME_WIDTH, FRAME_HEIGHT};
  // Areas whose colour or depth may differ from the pass's start.
  std::vector<FrameRect> coloured, depth_written;
  bool first = true;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (!plan.drawn[i]) continue;
    const output::Batch& b = batches[i];
    const FrameRect& r = rects[i];
    const std::uint32_t mode = clear_mode(b);
    if (first && clears[i] && mode == CLEAR_COLOUR_AND_DEPTH && r == whole) {
      plan.start_colour = *clears[i];
      plan.drawn[i] = false;
      first = false;
      continue;
    }
    first = false;
    const auto touched = [&](const std::vector<FrameRect>& list) {
      return std::any_of(list.begin(), list.end(), [&](const FrameRect& d) { return overlaps(d, r); });
    };
    if (clears[i] && !touched(depth_written)) {
      // Without a start colour the pass begins opaque black, so a black clear over untouched
      // pixels is dropped too.
      const bool same_colour = *clears[i] == plan.start_colour.value_or(OPAQUE_BLACK);
      if (mode == CLEAR_DEPTH || (mode == CLEAR_COLOUR_AND_DEPTH && same_colour && !touched(coloured))) {
        plan.drawn[i] = false;
        continue;
      }
    }
    if (mode != CLEAR_DEPTH) coloured.push_back(r);
    if (mode != 0 || plan.keeps_depth_writes[i]) depth_written.push_back(r);
  }
  return plan;
}

}  // namespace velk::render
