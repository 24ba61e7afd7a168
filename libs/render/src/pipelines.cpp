// The renderer's pipelines, samplers and frame target.
#include "velk/render/pipelines.hpp"

#include <string>

#include <fmt/format.h>

#include "shaders.hpp"
#include "velk/base/panic.hpp"

namespace velk::render {

using namespace gpu;

namespace {

// The draw list's 36-byte vertex: position, texture coordinate, colour, fog
// colour, fog factor.
VertexLayout quad_vertex_layout() {
  // The offsets follow from the sizes: four floats end at 16, two more at 24, and each packed
  // colour takes 4 bytes, so the fog factor sits at 32 and ends the vertex at 36. A change to the
  // vertex struct must be made here too.
  return {36,
          {{0, 0, VertexFormat::Float32x4},
           {1, 16, VertexFormat::Float32x2},
           {2, 24, VertexFormat::Unorm8x4},
           {3, 28, VertexFormat::Unorm8x4},
           {4, 32, VertexFormat::Float32}}};
}

// Sets no vertex layout, so the vertex stage gets no vertex attributes from here. Blend::Replace
// makes the pass overwrite what the target held.
std::shared_ptr<Pipeline> fullscreen_pipeline(Device& device, std::vector<BindGroupLayout> groups, Format format,
                                              std::string_view fragment, std::string label) {
  PipelineDesc d;
  d.label = std::move(label);
  d.shader = {shader_text("fullscreen.vert"), fragment};
  d.groups = std::move(groups);
  d.color_format = format;
  d.blend = Blend::Replace;
  return device.create_pipeline(d);
}

std::shared_ptr<BindGroup> texture_group(Device& device, const BindGroupLayout& layout,
                                         std::shared_ptr<Texture> texture, std::shared_ptr<Sampler> sampler) {
  return device.create_bind_group(layout, {{std::move(texture), std::move(sampler), nullptr}});
}

}  // namespace

ShaderSource fullscreen_texture_shader() { return {shader_text("fullscreen.vert"), shader_text("blit.frag")}; }

namespace {

// Quad pipeline n of the ten (see create_quad_pipeline) with the program's
// stages; the clears use their own fragment program.
PipelineDesc quad_pipeline_desc(std::size_t n, std::string_view vs, std::string_view fs, Format color_format,
                                const BindGroupLayout& texture_layout) {
  PipelineDesc d;
  d.groups = {texture_layout};
  d.vertex = quad_vertex_layout();
  d.color_format = color_format;
  // Below 8 the bits of n choose the state: bit 0 additive blending, bit 1 the depth test, bit 2
  // depth writes. So 5 (binary 101) is additive, passes at any depth and writes it, while 6
  // (binary 110) is alpha blended, tests LessEqual and writes.
  if (n < 8) {
    d.shader = {vs, fs};
    d.blend = (n & 1) != 0 ? Blend::Additive : Blend::Alpha;
    d.depth = DepthState{(n & 2) != 0 ? Compare::LessEqual : Compare::Always, (n & 4) != 0};
  } else {
    d.shader = {vs, shader_text("quad_clear.frag")};
    d.blend = Blend::Replace;
    d.depth = DepthState{Compare::Always, true};
    // Both clears write depth whatever was there; 8 writes colour as well, 9 depth alone.
    d.color_write = n == 8;
  }
  return d;
}

}  // namespace

// Builds a new pipeline at each call and does not check n; quad_pipeline does the range check and
// the caching.
std::shared_ptr<Pipeline> create_quad_pipeline(Device& device, const BindGroupLayout& texture_layout,
                                               Format color_format, bool snapping, std::uint32_t scale,
                                               std::size_t n) {
  const std::string_view vs = shader_text(snapping ? "quad_snap.vert" : "quad.vert");
  const std::string_view fs = shader_text(snapping ? "quad_snap.frag" : "quad.frag");
  PipelineDesc d = quad_pipeline_desc(n, vs, fs, color_format, texture_layout);
  d.label = (snapping ? "snapping quad " : "quad ") + std::to_string(n);
  // The scale is fixed into the pipeline as constant 0, so a pipeline made for scale 2 cannot
  // serve scale 3. That is why the snapping set is stored together with its scale.
  if (snapping) d.constants = {{0, static_cast<float>(scale)}};
  return device.create_pipeline(d);
}

// Makes the pipeline on first request and keeps it in its slot. The result refers to the slot
// itself, so a snapping one must not be held across a replacement of the scaled set; copy the
// pointer for that.
const std::shared_ptr<Pipeline>& quad_pipeline(GfxPipelines& p, Device& device, bool snapping, std::size_t n) {
  if (n >= QUAD_PIPELINE_COUNT) base::panic(fmt::format("quad pipeline {} out of range", n));
  if (snapping && !p.scaled_quad_pipelines) base::panic("snapping quad pipeline without a scale");
  // The 1 is only a filler: create_quad_pipeline reads the scale just for snapping pipelines.
  const std::uint32_t scale = snapping ? p.scaled_quad_pipelines->first : 1;
  std::shared_ptr<Pipeline>& slot = snapping ? p.scaled_quad_pipelines->second[n] : p.quad_pipelines[n];
  if (!slot) slot = create_quad_pipeline(device, p.texture_layout, p.color_format, snapping, scale, n);
  return slot;
}

const std::shared_ptr<Pipeline>& fixed_pipeline(GfxPipelines& p, Device& device, FixedPipeline which) {
  std::shared_ptr<Pipeline>& slot = p.fixed_pipelines.at(static_cast<std::size_t>(which));
  if (slot) return slot;
  switch (which) {
    case FixedPipeline::Blit:
      slot = fullscreen_pipeline(device, {p.texture_layout}, p.color_format, shader_text("blit.frag"), "blit");
      break;
    case FixedPipeline::Fx:
      slot = fullscreen_pipeline(device, {p.texture_layout, p.uniform_layout}, p.color_format,
                                 shader_text("fx.frag"), "fx");
      break;
    case FixedPipeline::TexturedBlit: {
      PipelineDesc tb;
      tb.label = "textured blit";
      tb.shader = {shader_text("textured_blit.vert"), shader_text("blit.frag")};
      tb.groups = {p.texture_layout};
      tb.vertex = VertexLayout{16, {{0, 0, VertexFormat::Float32x2}, {1, 8, VertexFormat::Float32x2}}};
      tb.topology = Topology::TriangleStrip;
      // Unlike the other fixed pipelines this one ignores p.color_format, so its target has to be
      // Rgba8Unorm.
      tb.color_format = Format::Rgba8Unorm;
      tb.blend = Blend::Replace;
      slot = device.create_pipeline(tb);
      break;
    }
  }
  return slot;
}

// Notes which slots are filled, as flags and formats without the pipelines themselves, so that
// make_pipelines can fill the same slots in another GfxPipelines. Without a scaled set,
// snapping_scale and snapping_quads keep their defaults.
MadePipelines made_pipelines(const GfxPipelines& p) {
  MadePipelines made;
  for (std::size_t n = 0; n < QUAD_PIPELINE_COUNT; ++n) made.quads[n] = p.quad_pipelines[n] != nullptr;
  if (p.scaled_quad_pipelines) {
    made.snapping_scale = p.scaled_quad_pipelines->first;
    for (std::size_t n = 0; n < QUAD_PIPELINE_COUNT; ++n) {
      made.snapping_quads[n] = p.scaled_quad_pipelines->second[n] != nullptr;
    }
  }
  for (std::size_t n = 0; n < SNAPPING_PLAIN_COUNT; ++n) {
    made.snapping_plain_quads[n] = p.snapping_plain_quad_pipelines[n] != nullptr;
  }
  for (std::size_t k = 0; k < FIXED_PIPELINE_COUNT; ++k) made.fixed[k] = p.fixed_pipelines[k] != nullptr;
  for (const auto& [format, pipeline] : p.box_filter_pipelines) made.box_filters.push_back(format);
  return made;
}

void make_pipelines(GfxPipelines& p, Device& device, const MadePipelines& made) {
  for (std::size_t n = 0; n < QUAD_PIPELINE_COUNT; ++n) {
    if (made.quads[n]) quad_pipeline(p, device, false, n);
  }
  // A scale of 0 or 1 makes no scaled set, and the snapping_quads flags are then ignored.
  if (made.snapping_scale >= 2) {
    // Must come before the loop, since quad_pipeline panics when asked for a snapping pipeline
    // without a set. Any set already in p is dropped with its pipelines.
    p.scaled_quad_pipelines.emplace(made.snapping_scale, PipelineSet{});
    for (std::size_t n = 0; n < QUAD_PIPELINE_COUNT; ++n) {
      if (made.snapping_quads[n]) quad_pipeline(p, device, true, n);
    }
  }
  for (std::size_t n = 0; n < SNAPPING_PLAIN_COUNT; ++n) {
    if (made.snapping_plain_quads[n]) snapping_plain_quad_pipeline(p, device, n);
  }
  for (std::size_t k = 0; k < FIXED_PIPELINE_COUNT; ++k) {
    if (made.fixed[k]) fixed_pipeline(p, device, static_cast<FixedPipeline>(k));
  }
  for (const gpu::Format format : made.box_filters) box_filter_pipeline(p, device, format);
}

// Pairs the snapping vertex stage with the ordinary fragment stage. No scale constant goes in, so
// these are kept outside the scaled set and survive a change of scale.
const std::shared_ptr<Pipeline>& snapping_plain_quad_pipeline(GfxPipelines& p, Device& device, std::size_t n) {
  if (n >= SNAPPING_PLAIN_COUNT) base::panic(fmt::format("no plain snapping quad pipeline {}", n));
  auto& pipeline = p.snapping_plain_quad_pipelines[n];
  if (!pipeline) {
    PipelineDesc d = quad_pipeline_desc(n, shader_text("quad_snap.vert"), shader_text("quad.frag"), p.color_format,
                                        p.texture_layout);
    d.label = "snapping plain quad " + std::to_string(n);
    pipeline = device.create_pipeline(d);
  }
  return pipeline;
}

// Needs the layout, format and samplers from create_pipelines, which leaves the frame target and
// both blit groups unset, so this has to run before they are used. At scale 2 both sides double,
// giving four times the pixels.
void replace_frame_target(GfxPipelines& p, Device& device, std::uint32_t scale) {
  p.frame_target = device.create_texture(
      {"frame target", {FRAME_WIDTH * scale, FRAME_HEIGHT * scale}, p.color_format,
       texture_usage::COPY_SRC | texture_usage::SAMPLED | texture_usage::RENDER_ATTACHMENT});
  // Both groups are bound to one particular texture, so they are remade with it; old ones would go
  // on showing the previous target.
  p.blit_group_linear = texture_group(device, p.texture_layout, p.frame_target, p.linear_sampler);
  p.blit_group_nearest = texture_group(device, p.texture_layout, p.frame_target, p.nearest_sampler);
}

// One pipeline per target format, found by a linear search. It is returned by value, so the
// caller's pointer stays good when the list grows.
std::shared_ptr<Pipeline> box_filter_pipeline(GfxPipelines& p, Device& device, Format format) {
  for (auto& [f, pipeline] : p.box_filter_pipelines) {
    if (f == format) return pipeline;
  }
  auto pipeline = fullscreen_pipeline(device, {p.texture_layout, p.uniform_layout}, format,
                                      shader_text("box_filter.frag"), "box filter");
  p.box_filter_pipelines.emplace_back(format, pipeline);
  return pipeline;
}

// Creates what the pipelines share, but no pipeline: those are made when first asked for. The
// cached quad and fixed pipelines are not keyed by format, so p.color_format must stay as set here
// once any exist.
GfxPipelines create_pipelines(Device& device, Format color_format) {
  GfxPipelines p;
  p.color_format = color_format;
  p.texture_layout = {{{BindingKind::TextureSampler, "t"}}};
  // The quad samplers repeat in the first two directions, so coordinates outside 0 to 1 tile; the
  // two below clamp to the edge instead.
  p.quad_sampler = device.create_sampler({AddressMode::Repeat, AddressMode::Repeat, AddressMode::ClampToEdge,
                                          Filter::Linear, Filter::Linear, Filter::Nearest, 0, 32});
  p.quad_nearest_sampler = device.create_sampler({AddressMode::Repeat, AddressMode::Repeat, AddressMode::ClampToEdge,
                                                  Filter::Nearest, Filter::Nearest, Filter::Nearest, 0, 32});
  p.linear_sampler = device.create_sampler({AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                            AddressMode::ClampToEdge, Filter::Linear, Filter::Linear,
                                            Filter::Nearest, 0, 32});
  p.nearest_sampler = device.create_sampler({AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                             AddressMode::ClampToEdge, Filter::Nearest, Filter::Nearest,
                                             Filter::Nearest, 0, 32});
  p.uniform_layout = {{{BindingKind::UniformBuffer, "Params"}}};
  // The data written for the fx pass has to fit these 80 bytes.
  p.fx_buffer = device.create_buffer({"fx", 80, buffer_usage::UNIFORM | buffer_usage::COPY_DST});
  p.fx_group = device.create_bind_group(p.uniform_layout, {{nullptr, nullptr, p.fx_buffer}});
  return p;
}

}  // namespace velk::render
