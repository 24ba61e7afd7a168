// Which of a frame's batches the frame pass has to draw. The game clears the
// screen (and the play area) with quads, often several times a frame and
// over pictures nobody sees; on a software rasteriser every such quad costs
// as much as a picture. The plan leaves out what cannot change a pixel of
// the finished frame, so that the frame comes out exactly as with every
// batch drawn:
//   - a batch inside the rectangle of a later clear of colour and depth:
//     the clear overwrites all it wrote (the batches between read none of it
//     outside that rectangle, and inside it are overwritten themselves);
//   - a clear of the whole frame that comes first after that: the pass
//     starts cleared to its colour instead (the pass's own clear costs the
//     rasteriser a fill per tile, no shading);
//   - a clear whose rectangle nothing has drawn into since the pass began,
//     when the pass began with the same colour (or, for a depth-only clear,
//     when nothing wrote depth there);
//   - the depth writes of a batch that does not test depth itself, where no
//     later batch tests depth inside its rectangle (the depth buffer is
//     never kept past the frame).
// A clear counts only when its quad lies exactly on its clip rectangle at
// whole pixels, with one colour and depth 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velk/output/draw_types.hpp"
#include "velk/output/frame_builder.hpp"

namespace velk::render {

// A batch's clip rectangle in whole pixels of the 640×480 frame: its edges
// rounded half away from zero and kept inside the frame; empty when the clip
// is.
struct FrameRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const FrameRect&, const FrameRect&) = default;
};
FrameRect batch_rect(const output::ScreenRect& clip);

struct FramePlan {
  // The colour the pass starts with (depth 1); none: opaque black, the
  // pass's usual start.
  std::optional<output::Rgba8> start_colour;
  // One per batch: whether the pass draws it, and whether with its depth
  // writes (a batch that writes none has none to keep).
  std::vector<bool> drawn;
  std::vector<bool> keeps_depth_writes;
};

// Every batch drawn as it stands (a reference for comparisons).
FramePlan draw_every_batch(std::span<const output::Batch> batches);

// The plan for one frame's batches over their vertices and indices.
FramePlan plan_frame(std::span<const output::Batch> batches, std::span<const output::Vertex> vertices,
                     std::span<const std::uint32_t> indices);

}  // namespace velk::render
