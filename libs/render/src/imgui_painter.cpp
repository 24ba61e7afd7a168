// The GPU painter of the overlay UI: ImGui's meshes drawn with one pipeline
// (straight alpha, vertex colour times the atlas) into an overlay target.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "shaders.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {

using namespace gpu;

// Draws laid-out ImGui frames into a target that already holds a picture. The constructor fixes
// what stays the same for the painter's life: the pipeline, tied to one colour format, and the
// sampler. prepare_atlas must then upload the font atlas, since draw returns at once without its
// bind group. draw packs the frame's meshes into shared buffers and plays the commands in order,
// picking for each the atlas or a texture registered through add_texture. The kept buffers and
// parameters carry over from one encoder to the next.
ImGuiPainter::ImGuiPainter(Device& device, Format format) : format_(format) {
  texture_layout_ = {{{BindingKind::TextureSampler, "t"}}};
  uniform_layout_ = {{{BindingKind::UniformBuffer, "Params"}}};
  PipelineDesc d;
  d.label = "overlay ui";
  d.shader = {shader_text("imgui.vert"), shader_text("imgui.frag")};
  d.groups = {texture_layout_, uniform_layout_};
  // The attributes below cover 8 bytes of position, 8 of texture coordinates and 4 of colour. An
  // ImGui configured with 32-bit indices fails here, as the passes bind their index buffers as
  // Uint16.
  static_assert(sizeof(ImDrawVert) == 20 && sizeof(ImDrawIdx) == 2);
  d.vertex = VertexLayout{sizeof(ImDrawVert),
                          {{0, offsetof(ImDrawVert, pos), VertexFormat::Float32x2},
                           {1, offsetof(ImDrawVert, uv), VertexFormat::Float32x2},
                           {2, offsetof(ImDrawVert, col), VertexFormat::Unorm8x4}}};
  d.topology = Topology::TriangleList;
  d.color_format = format;
  d.blend = Blend::Alpha;
  pipeline_ = device.create_pipeline(d);
  sampler_ = device.create_sampler({AddressMode::ClampToEdge, AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                    Filter::Linear, Filter::Linear, Filter::Nearest, 0, 32});
}

ImGuiPainter::~ImGuiPainter() = default;

// Uploads the atlas only when this painter's texture is not the one the atlas names, or when its
// pixels or size have changed. Pass the laid-out frame when there is one, so that its commands
// follow the atlas to the new texture.
void ImGuiPainter::prepare_atlas(Device& device, ImFontAtlas& atlas, ImDrawData* laid_out) {
  // Kept from before the upload, because SetTexID replaces it and the loop at the end needs the
  // old name to find the commands to change.
  const ImTextureID named = atlas.TexID;
  // A rebuild between frames clears the atlas's texture id, so an atlas rebuilt
  // into the same memory at the same size is uploaded again as well.
  if (atlas.IsBuilt() && atlas_ && named == static_cast<ImTextureID>(atlas_.get()) &&
      atlas.TexPixelsAlpha8 == atlas_pixels_ && atlas.TexWidth == atlas_w_ && atlas.TexHeight == atlas_h_)
    return;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&px, &w, &h);
  // The 32-bit copy serves this upload only: the 8-bit one it is made from
  // stays (the toolkit would build the whole atlas again without it), and a
  // later upload makes the copy again. An atlas of coloured glyphs has no
  // 8-bit copy and keeps its only one.
  struct FreeCopy {
    ImFontAtlas& atlas;
    // Runs on each way out from here, so the oversized-atlas return frees the copy too, and the
    // pixels stay valid until write_texture has been called.
    ~FreeCopy() {
      if (atlas.TexPixelsAlpha8 && atlas.TexPixelsRGBA32) {
        IM_FREE(atlas.TexPixelsRGBA32);
        atlas.TexPixelsRGBA32 = nullptr;
      }
    }
  } free_copy{atlas};
  // Dropped before the size check, so a failed upload leaves no bind group: draw then does nothing
  // and warm_up falls back to its own texel.
  atlas_.reset();
  atlas_group_.reset();
  // Read after GetTexDataAsRGBA32, which builds an atlas that is not built yet and so can change
  // this pointer.
  atlas_pixels_ = atlas.TexPixelsAlpha8;
  atlas_w_ = w, atlas_h_ = h;
  const auto cap = device.info().limits.max_texture_dimension_2d;
  if (px == nullptr || w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > cap || static_cast<std::uint32_t>(h) > cap) {
    return;  // no atlas: nothing is drawn
  }
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  atlas_ = device.create_texture({"overlay font atlas", {uw, uh}, Format::Rgba8Unorm,
                                  texture_usage::SAMPLED | texture_usage::COPY_DST});
  // Rows are tightly packed at four bytes a pixel: a 512 by 64 atlas has 2048 bytes a row and
  // 131072 in all.
  device.queue().write_texture(*atlas_, {0, 0}, {uw, uh}, {px, std::size_t{uw} * uh * 4}, uw * 4);
  atlas_group_ = device.create_bind_group(texture_layout_, {{atlas_, sampler_, nullptr}});
  atlas.SetTexID(atlas_.get());
  ++atlas_uploads_;
  // A frame laid out before this upload names the atlas by its old texture
  // (another painter's, or none after a rebuild): it names the new one now.
  if (laid_out && named != atlas.TexID) {
    // Only commands with the old name change, so those showing registered textures keep their own.
    for (int i = 0; i < laid_out->CmdListsCount; ++i)
      for (ImDrawCmd& cmd : laid_out->CmdLists[i]->CmdBuffer)
        if (cmd.TextureId == named) cmd.TextureId = atlas.TexID;
  }
}

// Submits one small triangle off screen through the same pipeline, bind group slots and index
// format as draw. It uses its own encoder and buffers, leaving the kept ones and the last
// encoder's serial untouched, and works before any atlas is uploaded.
void ImGuiPainter::warm_up(Device& device) {
  constexpr std::uint32_t SIDE = 4;
  std::shared_ptr<BindGroup> texels = atlas_group_;
  if (!texels) {
    auto texel = device.create_texture({"overlay warm-up texel", {1, 1}, Format::Rgba8Unorm,
                                        texture_usage::SAMPLED | texture_usage::COPY_DST});
    const std::uint8_t white[4] = {255, 255, 255, 255};
    device.queue().write_texture(*texel, {0, 0}, {1, 1}, white, 4);
    texels = device.create_bind_group(texture_layout_, {{texel, sampler_, nullptr}});
  }
  auto target = device.create_texture({"overlay warm-up", {SIDE, SIDE}, format_, texture_usage::RENDER_ATTACHMENT});
  const ImDrawVert vertices[3] = {{{0, 0}, {0, 0}, 0xffffffffu},
                                  {{static_cast<float>(SIDE), 0}, {0, 0}, 0xffffffffu},
                                  {{0, static_cast<float>(SIDE)}, {0, 0}, 0xffffffffu}};
  // Three indices are drawn; the fourth fills the buffer up to 8 bytes, a whole number of 4-byte
  // words.
  const ImDrawIdx indices[4] = {0, 1, 2, 0};
  // Clip space is 2 wide, so each of the 4 pixels spans 2 / 4 = 0.5 of it.
  const float params[4] = {2.0f / SIDE, 2.0f / SIDE, 0, 0};
  auto vb = device.create_buffer({"overlay warm-up vertices", sizeof vertices,
                                  buffer_usage::VERTEX | buffer_usage::COPY_DST});
  auto ib = device.create_buffer({"overlay warm-up indices", sizeof indices,
                                  buffer_usage::INDEX | buffer_usage::COPY_DST});
  auto ub = device.create_buffer({"overlay warm-up params", sizeof params,
                                  buffer_usage::UNIFORM | buffer_usage::COPY_DST});
  device.queue().write_buffer(*vb, 0, {reinterpret_cast<const std::uint8_t*>(vertices), sizeof vertices});
  device.queue().write_buffer(*ib, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof indices});
  device.queue().write_buffer(*ub, 0, {reinterpret_cast<const std::uint8_t*>(params), sizeof params});
  auto ugroup = device.create_bind_group(uniform_layout_, {{nullptr, nullptr, ub}});
  auto encoder = device.create_encoder();
  auto pass = encoder->begin_render_pass({{target, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
  pass->set_pipeline(pipeline_);
  pass->set_bind_group(0, texels);
  pass->set_bind_group(1, ugroup);
  pass->set_vertex_buffer(vb);
  pass->set_index_buffer(ib, IndexFormat::Uint16);
  pass->set_scissor({0, 0, SIDE, SIDE});
  pass->draw_indexed(3, 0, 0);
  pass->end();
  device.queue().submit(encoder->finish());
}

// The id is the texture's own address, to be used as an ImGui texture id. The list shares
// ownership, so that address can't pass to another texture while it is registered. A null texture
// gives a null id and registers nothing.
void* ImGuiPainter::add_texture(Device& device, std::shared_ptr<Texture> texture) {
  if (!texture) return nullptr;
  void* id = texture.get();
  // Adding the same texture twice leaves one entry; the parameter keeps it alive while the old
  // entry goes.
  remove_texture(id);
  auto group = device.create_bind_group(texture_layout_, {{texture, sampler_, nullptr}});
  textures_.emplace_back(std::move(texture), std::move(group));
  return id;
}

// An unknown id changes nothing. Commands already laid out with a removed id are skipped by draw.
void ImGuiPainter::remove_texture(void* id) {
  std::erase_if(textures_, [&](const auto& t) { return t.first.get() == id; });
}

namespace {

// The size a kept buffer grows to when it is too small: doubled until the
// meshes fit, from a first size that holds a small UI's frame.
std::uint64_t grown_size(std::uint64_t have, std::uint64_t need) {
  // With nothing kept and 50000 bytes needed, this goes 16384, 32768, 65536. The result is never
  // below the present size, so kept buffers don't shrink.
  std::uint64_t n = std::max<std::uint64_t>(have, 16384);
  while (n < need) n *= 2;
  return n;
}

}  // namespace

// Gathers all lists into one vertex and one index buffer, writes the scale parameters, then
// records a single render pass. The caller still has to finish and submit the encoder.
void ImGuiPainter::draw(CommandEncoder& encoder, const OverlayTarget& target, const ImDrawData& data) {
  if (data.TotalVtxCount <= 0 || data.TotalIdxCount <= 0 || !atlas_group_ || target.width == 0 || target.height == 0)
    return;
  Device& device = target.device;
  // The kept buffers still hold this encoder's earlier draw until it is submitted.
  const bool second_draw = encoder.serial() == last_encoder_;
  last_encoder_ = encoder.serial();
  std::uint64_t vertex_count = 0;
  index_staging_.clear();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    vertex_count += static_cast<std::uint64_t>(list->VtxBuffer.Size);
    // Indices are copied as they are, counted from their own list's first vertex; the base vertex
    // given to each draw call makes up the difference.
    index_staging_.insert(index_staging_.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
  }
  // The padding comes after the last list, so no list's offset moves: 9 indices become 10, or 20
  // bytes.
  if (index_staging_.size() % 2) index_staging_.push_back(0);  // whole 4-byte words
  const std::uint64_t vertex_bytes = vertex_count * sizeof(ImDrawVert);
  const std::uint64_t index_bytes = index_staging_.size() * sizeof(ImDrawIdx);
  auto buffer_for = [&](std::shared_ptr<Buffer>& kept, const char* label, std::uint32_t usage,
                        std::uint64_t need) -> std::shared_ptr<Buffer> {
    // A further draw on the same encoder gets buffers of its own, made to the exact size and not
    // stored in the members.
    if (second_draw) {
      ++buffers_made_;
      return device.create_buffer({label, need, usage | buffer_usage::COPY_DST});
    }
    if (!kept || kept->size() < need) {
      kept = device.create_buffer({label, grown_size(kept ? kept->size() : 0, need), usage | buffer_usage::COPY_DST});
      ++buffers_made_;
    }
    return kept;
  };
  auto vb = buffer_for(vertices_, "overlay vertices", buffer_usage::VERTEX, vertex_bytes);
  auto ib = buffer_for(indices_, "overlay indices", buffer_usage::INDEX, index_bytes);
  std::uint64_t at = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const std::size_t bytes = static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert);
    if (bytes == 0) continue;
    target.queue.write_buffer(*vb, at, {reinterpret_cast<const std::uint8_t*>(list->VtxBuffer.Data), bytes});
    at += bytes;
  }
  target.queue.write_buffer(
      *ib, 0, {reinterpret_cast<const std::uint8_t*>(index_staging_.data()), static_cast<std::size_t>(index_bytes)});
  // Positions are in points when the frame has a framebuffer scale (pixels per point).
  const float sx = data.FramebufferScale.x > 0 ? data.FramebufferScale.x : 1.0f;
  const float sy = data.FramebufferScale.y > 0 ? data.FramebufferScale.y : 1.0f;
  // Scales a position to clip space's width of 2. With a 1920-pixel target and a scale of 2, the
  // factor is 4 / 1920, so 960 points span the full 2.
  const float params[4] = {2.0f * sx / static_cast<float>(target.width), 2.0f * sy / static_cast<float>(target.height),
                           0, 0};
  std::shared_ptr<BindGroup> ugroup = params_group_;
  // The kept parameters are written again only when the target size or scale changes.
  if (second_draw || !params_group_ || !std::equal(params, params + 4, params_written_.begin())) {
    std::shared_ptr<Buffer> ub = params_;
    if (second_draw || !ub) {
      ub = device.create_buffer({"overlay params", sizeof params, buffer_usage::UNIFORM | buffer_usage::COPY_DST});
      ++buffers_made_;
      ugroup = device.create_bind_group(uniform_layout_, {{nullptr, nullptr, ub}});
      if (!second_draw) params_ = ub, params_group_ = ugroup;
    }
    target.queue.write_buffer(*ub, 0, {reinterpret_cast<const std::uint8_t*>(params), sizeof params});
    // Must match what params_ holds, so a further draw's values, written to another buffer, are
    // not recorded here.
    if (!second_draw) std::copy(params, params + 4, params_written_.begin());
  }

  // Load keeps the picture already in the target, and the UI blends over it.
  auto pass = encoder.begin_render_pass({{target.view, LoadOp::Load, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
  pass->set_pipeline(pipeline_);
  pass->set_bind_group(0, atlas_group_);
  pass->set_bind_group(1, ugroup);
  pass->set_vertex_buffer(vb);
  pass->set_index_buffer(ib, IndexFormat::Uint16);
  const float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  std::uint32_t vtx_base = 0, idx_base = 0;
  const BindGroup* bound = atlas_group_.get();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // User callbacks are skipped, not called.
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      // Rounding outwards keeps partly covered pixels: at scale 1.5, a clip from 10.5 to 20.5
      // becomes 15.75 to 30.75, then 15 to 31. Clamping keeps the scissor inside the target and
      // its unsigned values from going negative.
      const float x0 = std::clamp(std::floor((cmd.ClipRect.x - data.DisplayPos.x) * sx), 0.0f, W);
      const float y0 = std::clamp(std::floor((cmd.ClipRect.y - data.DisplayPos.y) * sy), 0.0f, H);
      const float x1 = std::clamp(std::ceil((cmd.ClipRect.z - data.DisplayPos.x) * sx), 0.0f, W);
      const float y1 = std::clamp(std::ceil((cmd.ClipRect.w - data.DisplayPos.y) * sy), 0.0f, H);
      // Written as a negation so that a NaN edge is skipped as well as an empty rectangle.
      if (!(x1 > x0) || !(y1 > y0)) continue;
      const BindGroup* want = atlas_group_.get();
      // A null texture id draws with the atlas.
      if (cmd.TextureId != nullptr && cmd.TextureId != static_cast<ImTextureID>(atlas_.get())) {
        want = nullptr;
        for (const auto& t : textures_)
          if (t.first.get() == cmd.TextureId) want = t.second.get();
        if (!want) continue;  // a texture removed since the frame was laid out
      }
      // Runs of commands with the same texture bind it once.
      if (want != bound) {
        for (const auto& t : textures_)
          if (t.second.get() == want) pass->set_bind_group(0, t.second);
        if (want == atlas_group_.get()) pass->set_bind_group(0, atlas_group_);
        bound = want;
      }
      pass->set_scissor({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                         static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
      // If the first list has 100 vertices and 150 indices, a command in the second with index
      // offset 6 and vertex offset 0 starts at index 156 with base vertex 100. 16-bit indices can
      // thus serve a frame with more than 65536 vertices.
      pass->draw_indexed(cmd.ElemCount, idx_base + cmd.IdxOffset, static_cast<std::int32_t>(vtx_base + cmd.VtxOffset));
    }
    // Advances even when all of a list's commands were skipped, since its meshes still take up
    // room in the buffers.
    vtx_base += static_cast<std::uint32_t>(list->VtxBuffer.Size);
    idx_base += static_cast<std::uint32_t>(list->IdxBuffer.Size);
  }
  pass->end();
}

}  // namespace velk::render
