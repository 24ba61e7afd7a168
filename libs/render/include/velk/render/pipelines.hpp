// The renderer's fixed GPU objects: ten quad pipelines that differ in blend,
// depth test, depth write and colour writes, the snapping sets for 2× and 3×
// (sharp, and plain for batches where sharp sampling changes nothing),
// the frame target, samplers, and the blit, colour-filter, box-filter and
// textured-blit pipelines. The samplers and bind groups are built once per
// device; each pipeline when it is first drawn with, since compiling one
// costs the software driver megabytes that a screen which never draws with it
// (the launcher draws no quad) should not hold; the frame target, with its
// blit groups, when the renderer first draws into or reads from it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "velk/render/gpu/device.hpp"

namespace velk::render {

inline constexpr std::uint32_t FRAME_WIDTH = 640;
inline constexpr std::uint32_t FRAME_HEIGHT = 480;
inline constexpr std::size_t QUAD_PIPELINE_COUNT = 10;
inline constexpr std::size_t SNAPPING_PLAIN_COUNT = 8;  // the drawing states; clears sample nothing

// One slot per quad pipeline number, each null until first drawn with.
using PipelineSet = std::array<std::shared_ptr<gpu::Pipeline>, QUAD_PIPELINE_COUNT>;

// The full-screen and copy pipelines, made on first use like the quads.
enum class FixedPipeline : std::uint8_t {
  Blit = 0,          // the frame target into the window as it is
  Fx = 1,            // the same through the colour filter, brightness and sharp scaling
  TexturedBlit = 2,  // a rectangle of the frame target into an RGBA texture
};
inline constexpr std::size_t FIXED_PIPELINE_COUNT = 3;

struct GfxPipelines {
  PipelineSet quad_pipelines;
  std::vector<std::pair<gpu::Format, std::shared_ptr<gpu::Pipeline>>> box_filter_pipelines;
  std::optional<std::pair<std::uint32_t, PipelineSet>> scaled_quad_pipelines;
  PipelineSet snapping_plain_quad_pipelines;  // entries 0..7 made on first use
  std::array<std::shared_ptr<gpu::Pipeline>, FIXED_PIPELINE_COUNT> fixed_pipelines;
  std::shared_ptr<gpu::Texture> frame_target;  // none until first used
  gpu::BindGroupLayout texture_layout;
  std::shared_ptr<gpu::Sampler> quad_sampler;
  std::shared_ptr<gpu::Sampler> quad_nearest_sampler;  // for batches whose sharp sampling hits only texel centres
  std::shared_ptr<gpu::BindGroup> blit_group_linear;
  std::shared_ptr<gpu::BindGroup> blit_group_nearest;
  std::shared_ptr<gpu::Buffer> fx_buffer;  // one 80-byte Fx record
  std::shared_ptr<gpu::BindGroup> fx_group;
  std::shared_ptr<gpu::Sampler> linear_sampler;
  std::shared_ptr<gpu::Sampler> nearest_sampler;
  gpu::BindGroupLayout uniform_layout;
  gpu::Format color_format = gpu::Format::Rgba8Unorm;
};

// The full-screen triangle sampling one texture (bound as "t") as it is,
// v growing downward: for programs drawing a whole texture over a target.
gpu::ShaderSource fullscreen_texture_shader();

// Builds the objects above other than the pipelines and the frame target for
// targets of the colour format (the window surface's, or RGBA for a headless
// renderer).
GfxPipelines create_pipelines(gpu::Device& device, gpu::Format color_format);

// Quad pipeline number n in state order: number = depth write × 4 + depth
// test × 2 + additive, then 8 the colour-and-depth clear and 9 the depth-only
// clear. With snapping, the 2×/3× program with its SCALE constant set to scale.
std::shared_ptr<gpu::Pipeline> create_quad_pipeline(gpu::Device& device, const gpu::BindGroupLayout& texture_layout,
                                                    gpu::Format color_format, bool snapping, std::uint32_t scale,
                                                    std::size_t n);

// Quad pipeline n (below QUAD_PIPELINE_COUNT) of the plain set, or with
// snapping of the set at `scaled_quad_pipelines`' scale (which must be set);
// made on first use.
const std::shared_ptr<gpu::Pipeline>& quad_pipeline(GfxPipelines& p, gpu::Device& device, bool snapping,
                                                    std::size_t n);

// A full-screen or copy pipeline, made on first use.
const std::shared_ptr<gpu::Pipeline>& fixed_pipeline(GfxPipelines& p, gpu::Device& device, FixedPipeline which);

// Which pipelines a set has made so far, so that a new device after a lost
// one is given the same again (and draws its first frame without compiling
// what the old one had).
struct MadePipelines {
  std::bitset<QUAD_PIPELINE_COUNT> quads;
  std::bitset<QUAD_PIPELINE_COUNT> snapping_quads;
  std::bitset<SNAPPING_PLAIN_COUNT> snapping_plain_quads;
  std::uint32_t snapping_scale = 0;  // 0: no snapping set
  std::bitset<FIXED_PIPELINE_COUNT> fixed;
  std::vector<gpu::Format> box_filters;
};
MadePipelines made_pipelines(const GfxPipelines& p);
// Makes each pipeline `made` names in p (built by create_pipelines on the device).
void make_pipelines(GfxPipelines& p, gpu::Device& device, const MadePipelines& made);

// Drawing state n (0..7, numbered as above) at 2× or 3× through the snapping
// vertex program and the plain fragment program, made on first use; the
// program has no SCALE, so one set serves both scales.
const std::shared_ptr<gpu::Pipeline>& snapping_plain_quad_pipeline(GfxPipelines& p, gpu::Device& device,
                                                                   std::size_t n);

// The frame target of 640·s × 480·s and the two blit bind groups over it.
void replace_frame_target(GfxPipelines& p, gpu::Device& device, std::uint32_t scale);

// The box-filter pipeline for targets of the format, built on first use.
std::shared_ptr<gpu::Pipeline> box_filter_pipeline(GfxPipelines& p, gpu::Device& device, gpu::Format format);

}  // namespace velk::render
