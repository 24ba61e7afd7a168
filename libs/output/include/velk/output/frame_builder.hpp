// The GPU-free half of playing a DrawList: the walk over its commands that
// runs each texture operation at its stamp, turns every drawing command into
// quads grouped into batches, keeps the table of texture names and sizes, and
// writes the draw trace (captured draws) that the draw-list dump prints. The
// renderer drives it with a backend that does the GPU work; tests and the dump
// drive it without one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velk/output/draw_list.hpp"

namespace velk::output {

// Byte 0 additive, byte 1 depth test, byte 2 depth write, byte 3 clear mode
// (0 quad, 1 target and depth, 2 depth only); see state_word.
using BatchState = std::uint32_t;

// Consecutive quads with the same texture, state and clip rectangle.
struct Batch {
  BatchState state = 0;
  TextureId texture = 0;
  ScreenRect clip;  // the viewport when the batch began
  std::uint32_t first = 0;  // into the index list
  std::uint32_t end = 0;    // exclusive

  friend bool operator==(const Batch&, const Batch&) = default;
};

// ---- the draw trace ----

// A drawn quad; its vertices are always in strip order.
struct CapturedQuad {
  std::optional<FogParams> fog;  // tag 0 without, 1 with
  SharedText name;               // absent for a free slot or one without a name
  std::uint32_t name_width = 0;
  std::uint32_t name_height = 0;
  ScreenRect clip;
  std::array<Vertex, 4> vertices{};
  TextureId texture = 0;
  std::uint8_t textured = 0;  // texture is not the white texture
  std::uint8_t additive = 0;
  std::uint8_t depth_test = 0;
  std::uint8_t depth_write = 0;
};
struct CapturedClear {
  ScreenRect clip;
  std::uint32_t value = 0;  // 0xFF000000 for Clear, the command's value for ClearDepth
  std::uint8_t has_colour = 0;
  Rgba8 colour;
};
struct CapturedBlit {
  std::string source;  // texture labels; "screen" is the frame
  std::string target;
  std::uint32_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  std::uint32_t dst_x = 0, dst_y = 0;
};
struct CapturedPolygon {
  std::vector<Vertex> vertices;
  ScreenRect clip;
  std::uint8_t blend = 0;
};

// Tags: Quad 0 or 1 (fog presence), Clear 2, Blit 3, Polygon 4.
using CapturedDraw = std::variant<CapturedQuad, CapturedClear, CapturedBlit, CapturedPolygon>;
std::uint32_t captured_tag(const CapturedDraw& draw);

// The builder's view of one texture slot, kept from the texture operations.
struct TextureInfo {
  bool live = false;
  SharedText name;
  std::uint32_t name_width = 0;
  std::uint32_t name_height = 0;
  std::uint32_t width = 0;  // base size in 640x480 units
  std::uint32_t height = 0;
};

class FrameBuilder;

// The GPU half of the walk.
class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // One texture operation, when the walk reaches its stamp; the builder has
  // already updated its texture table and trace for it.
  virtual void apply_texture_op(const TextureOpKind& op) = 0;
  // The frame is complete: draw the builder's batches. The builder empties
  // them (and the trace) when this returns.
  virtual void present(const FrameBuilder& frame) = 0;
};

class FrameBuilder {
 public:
  // Plays the list: takes its commands and texture operations (leaving both
  // empty; the slot table is not touched), runs every operation stamped n or
  // less before command n and the rest after the last command.
  void run(DrawList& list, FrameBackend* backend = nullptr);

  // Starts the trace; a trace already on keeps its records.
  void enable_capture();
  // Moves the records out, leaving an empty trace; empty when the trace is off.
  std::vector<CapturedDraw> take_capture();
  bool capturing() const { return capture_.has_value(); }

  // The label of a slot in the trace: its name, else "?" and the decimal id.
  std::string texture_label(TextureId slot) const;
  // A live slot's entry; an id past the table or a free slot is a broken invariant.
  const TextureInfo& texture(TextureId slot) const;

  const std::vector<Vertex>& vertices() const { return vertices_; }
  const std::vector<std::uint32_t>& indices() const { return indices_; }
  const std::vector<Batch>& batches() const { return batches_; }
  const std::vector<TextureInfo>& textures() const { return textures_; }
  ScreenRect viewport() const { return viewport_; }
  const std::optional<FogParams>& fog() const { return fog_; }
  std::uint8_t depth_test() const { return depth_test_; }

 private:
  void apply_op(const TextureOpKind& op, FrameBackend* backend);
  void execute(DrawCmd& cmd, FrameBackend* backend);
  void push_quads(TextureId texture, BatchState state, const std::array<Vertex, 4>& vertices,
                  const std::array<std::uint32_t, 6>& indices);
  void clear_target(std::optional<Rgba8> colour, std::uint32_t value);
  void store(TextureId slot, std::uint32_t width, std::uint32_t height);
  void record(CapturedDraw draw);

  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
  std::vector<Batch> batches_;
  std::vector<TextureInfo> textures_;
  std::optional<std::vector<CapturedDraw>> capture_;
  bool capture_aside_ = false;  // blits and polygons write their own records
  ScreenRect viewport_ = FULL_SCREEN;
  std::optional<FogParams> fog_;
  std::uint8_t depth_test_ = 0;
};

}  // namespace velk::output
