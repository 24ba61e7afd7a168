// The renderer object: its texture table and recipes, the frame pass, the
// texture operations and read-back.
#include "velk/render/gfx.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/frame_plan.hpp"
#include "velk/render/quad_sampling.hpp"

namespace velk::render {

using namespace gpu;

namespace {

constexpr std::string_view LOG = "velk_render::gfx";

// Used to clip regions to a texture: a region starting past the edge has 0 left, as sat_sub(100,
// 120) gives, instead of a wrapped, huge count.
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::span<const std::uint8_t> as_bytes(const void* p, std::size_t n) {
  return {static_cast<const std::uint8_t*>(p), n};
}

}  // namespace

// pipelines_ is built from *device_, so device_ has to stay declared before it; members are
// initialised in the order of their declaration.
Gfx::Gfx(std::shared_ptr<Device> device, Format color_format)
    : device_(std::move(device)), pipelines_(create_pipelines(*device_, color_format)) {
  install_device_callbacks();
  // A fresh list holds only the upload of the 1×1 white texture of slot 0,
  // which every untextured quad samples.
  output::DrawList first;
  // Drawn at once, so slot 0 is live before the first real list names it; batch_group panics on a
  // slot that is not.
  render_draw_list(first);
}

Gfx::~Gfx() {
  // The passes' GPU objects go while the device still exists.
  for (auto& pass : overlays) pass.reset();
}

void Gfx::reset_overlays() {
  for (auto& pass : overlays) {
    // This calls the pass's own reset(), so the pass stays in its slot; the destructor's
    // pass.reset() empties the pointer.
    if (pass) pass->reset();
  }
}

// ---------------------------------------------------------------- the frame

std::uint32_t Gfx::wanted_scale() const {
  // Without a surface "auto" has no window to fit, so it draws at 1×.
  std::uint32_t s = render_scale_auto != 0 ? 1 : std::clamp<std::uint32_t>(render_scale, 1, 3);
  // A device too small for the scaled frame keeps the largest scale it holds.
  while (s > 1 && (FRAME_WIDTH * s > max_texture_size() || FRAME_HEIGHT * s > max_texture_size())) --s;
  // The loop ends at 1 without checking it: with 3 asked for on a device that holds the frame at
  // 2× but not at 3×, the result is 2.
  return s;
}

// Creates the frame target on first need, at the current scale, and counts that as a new picture.
// Code that reads pipelines_.frame_target directly must have called this or ensure_scale before,
// or the pointer may still be null.
const std::shared_ptr<Texture>& Gfx::frame_texture() {
  if (!pipelines_.frame_target) {
    replace_frame_target(pipelines_, *device_, frame_scale_);
    ++picture_generation_;
  }
  return pipelines_.frame_target;
}

// Moves what depends on the scale over to s: the frame target with its last picture, the
// pipelines, the depth target and the textures. It submits its own work, so render_frame calls it
// before recording its pass.
void Gfx::ensure_scale(std::uint32_t s) {
  // Keeps the old target alive past its replacement, so that its picture can be redrawn into the
  // new one.
  auto old = pipelines_.frame_target;
  replace_frame_target(pipelines_, *device_, s);
  ++picture_generation_;
  if (old) {
    auto enc = device_->create_encoder();
    auto group = device_->create_bind_group(pipelines_.texture_layout, {{old, pipelines_.nearest_sampler, nullptr}});
    draw_box_filtered(pipelines_, *device_, *enc, group, {0, 0, FRAME_WIDTH * s, FRAME_HEIGHT * s},
                      pipelines_.frame_target, {0, 0, old->size().width, old->size().height});
    device_->queue().submit(enc->finish());
  }
  // The set holds pipelines for one scale at a time, and a change to another scale drops those
  // already made. Scale 1 leaves the set as it is, so a return to the former scale finds it again.
  if (s >= 2 && (!pipelines_.scaled_quad_pipelines || pipelines_.scaled_quad_pipelines->first != s)) {
    pipelines_.scaled_quad_pipelines.emplace(s, PipelineSet{});
  }
  frame_scale_ = s;
  depth_target_.reset();
  for (std::uint32_t id = 0; id < textures_.size(); ++id) {
    if (!textures_[id].live()) continue;
    const bool texts = id < recipes_.size() && recipes_[id] && !recipes_[id]->texts.empty();
    // Textures without texts are only scaled down: going from 1 to 3 leaves them at 1, while going
    // from 3 to 2 redraws one held at 3. Textures with texts change both ways, since their texts
    // can be drawn afresh.
    if (textures_[id].scale > s || texts) rescale_texture(id, s);
    if (texts) {
      // The enlarged pixels of a text are replaced by the text drawn at s.
      const auto recorded = recipes_[id]->texts;
      for (const auto& t : recorded) draw_text(t);
    }
  }
}

// A batch that names a missing or freed texture is a mistake in the caller's list, so it panics
// rather than drawing something else. The reference points into textures_ and lasts until that
// table grows or the slot is replaced.
const std::shared_ptr<BindGroup>& Gfx::batch_group(std::uint32_t texture) const {
  if (texture >= textures_.size()) base::panic(fmt::format("missing texture {}", texture));
  if (!textures_[texture].live()) base::panic("freed texture");
  return textures_[texture].bind_group;
}

// The device is recovered before any command of the list runs, and reads that have finished get
// their callbacks. The builder then walks the list with this object, whose texture operations and
// present do the GPU work.
void Gfx::render_draw_list(output::DrawList& list) {
  recover_device();
  poll();
  builder_.run(list, this);
}

std::vector<output::CapturedDraw> Gfx::submit_and_take_capture(output::DrawList& list) {
  render_draw_list(list);
  return builder_.take_capture();
}

// Records the frame's pass into the caller's encoder, which the caller must submit. The buffer
// writes, a change of scale and a marked read go through the queue at once, so they come before
// the pass.
void Gfx::render_frame(CommandEncoder& encoder) {
  // A frame marked for reading is copied before this one is drawn over it.
  if (frame_read_.marked) queue_frame_read();
  const auto& vertices = builder_.vertices();
  const auto& indices = builder_.indices();
  const auto& batches = builder_.batches();
  const std::uint32_t s = wanted_scale();
  if (s != frame_scale_) ensure_scale(s);
  ++picture_generation_;
  const Extent size{FRAME_WIDTH * s, FRAME_HEIGHT * s};
  if (!depth_target_ || depth_target_->size() != size) {
    depth_target_ = device_->create_texture({"depth", size, Format::Depth32Float, texture_usage::RENDER_ATTACHMENT});
  }
  std::shared_ptr<Buffer> vb, ib;
  // With no vertices there are no buffers and no draws, but the pass below still runs and leaves
  // the frame in its start colour.
  if (!vertices.empty()) {
    vb = device_->create_buffer({"vertices", vertices.size() * sizeof(output::Vertex),
                                 buffer_usage::VERTEX | buffer_usage::COPY_DST});
    device_->queue().write_buffer(*vb, 0, as_bytes(vertices.data(), vertices.size() * sizeof(output::Vertex)));
    ib = device_->create_buffer({"indices", indices.size() * 4, buffer_usage::INDEX | buffer_usage::COPY_DST});
    device_->queue().write_buffer(*ib, 0, as_bytes(indices.data(), indices.size() * 4));
  }
  const FramePlan plan = every_batch_drawn != 0 ? draw_every_batch(batches) : plan_frame(batches, vertices, indices);
  // The depth buffer is cleared only for a frame in which a drawn batch tests
  // depth; in any other frame its contents are never read.
  bool uses_depth = false;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    uses_depth = uses_depth || (plan.drawn[i] && ((batches[i].state >> 8) & 1) != 0);
  }
  // Opaque black, the colour plan_frame also assumes when it gives no start colour; the two must
  // change together, or dropped black clears would show.
  std::array<float, 4> start{0, 0, 0, 1};
  if (const auto& c = plan.start_colour) {
    start = {static_cast<float>(c->r) / 255.0f, static_cast<float>(c->g) / 255.0f, static_cast<float>(c->b) / 255.0f,
             static_cast<float>(c->a) / 255.0f};
  }
  // Depth starts at 1, the depth exact_clear asks of a clear's corners, so a dropped clear leaves
  // the same depth as a drawn one. Nothing needs the depth after the pass, hence the discard.
  auto pass = encoder.begin_render_pass(
      {{frame_texture(), LoadOp::Clear, StoreOp::Store, start},
       DepthAttachment{depth_target_, uses_depth ? LoadOp::Clear : LoadOp::Load, StoreOp::Discard, 1}});
  if (vb) {
    pass->set_vertex_buffer(vb);
    pass->set_index_buffer(ib);
    const bool snapping = frame_scale_ >= 2 && pipelines_.scaled_quad_pipelines &&
                          pipelines_.scaled_quad_pipelines->first == frame_scale_;
    const Pipeline* bound_pipeline = nullptr;
    const BindGroup* bound_group = nullptr;
    // The frame's later batches are prepared (on a software rasteriser, their
    // vertices shaded and binned on this thread) while the GPU draws the
    // earlier ones: the pass is handed over every FLUSH_TRIANGLES or so.
    // Left whole, the rasteriser waits for the last batch before it starts.
    // Each handing-over is a scene of its own to Mesa's software rasteriser,
    // whose threads all finish one scene before any starts the next: many
    // small ones leave most threads waiting on the busiest tile of each.
    constexpr std::size_t FLUSH_TRIANGLES = 1024;
    std::size_t unflushed_indices = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
      const output::Batch& b = batches[i];
      if (!plan.drawn[i]) {
        // A batch left out still names a live texture, as a drawn one must.
        if (!batch_rect(b.clip).empty()) (void)batch_group(b.texture);
        continue;
      }
      const FrameRect r = batch_rect(b.clip);
      // Batches are in unscaled frame pixels and the target is s times as large: columns 10 to 30
      // at s = 2 give x 20 and width 40.
      pass->set_scissor({r.x0 * s, r.y0 * s, (r.x1 - r.x0) * s, (r.y1 - r.y0) * s});
      const std::uint32_t blend = b.state & 0xFF, test = (b.state >> 8) & 0xFF, write = (b.state >> 16) & 0xFF;
      const std::uint32_t clear = (b.state >> 24) & 0xFF;
      // A depth write the plan found unread is taken out here, which picks a pipeline without it.
      const std::uint32_t kept_write = plan.keeps_depth_writes[i] ? write & 1 : 0;
      // Indices 0 to 7 combine write, test and blend as bits 4, 2 and 1; 8 and 9 are the two
      // clears. A blended batch that tests depth and keeps its write gives 4 + 2 + 1 = 7, and 3 if
      // the write is dropped.
      const std::size_t n = clear == 1 ? 8 : clear == 2 ? 9 : kept_write * 4 + (test & 1) * 2 + (blend & 1);
      const std::shared_ptr<Pipeline>* pipeline = nullptr;
      const std::shared_ptr<BindGroup>* group = &batch_group(b.texture);
      // An empty batch, or one whose indices run past the buffer, still binds its state but draws
      // nothing.
      const bool drawn = b.end > b.first && b.end <= indices.size();
      if (snapping && drawn && n < SNAPPING_PLAIN_COUNT && sharp_sampling_everywhere == 0) {
        // Where sharp sampling provably gives plain bilinear's or nearest's
        // picture, the batch takes the cheaper program.
        const GpuTexture& t = textures_[b.texture];
        const Extent texels = t.texture->size();
        const auto sampling =
            batch_sampling(vertices, std::span(indices).subspan(b.first, b.end - b.first), texels.width,
                           texels.height, frame_scale_);
        if (sampling != QuadSampling::Sharp) pipeline = &snapping_plain_quad_pipeline(pipelines_, *device_, n);
        if (sampling == QuadSampling::Nearest) group = &t.nearest_group;
      } else if (!snapping && drawn && n < SNAPPING_PLAIN_COUNT && every_batch_drawn == 0) {
        // A texture of one texel (the white one of untextured quads) gives
        // that texel to every tap: nearest sampling's one tap is enough.
        const GpuTexture& t = textures_[b.texture];
        if (t.texture->size().width == 1 && t.texture->size().height == 1) group = &t.nearest_group;
      }
      // The sharp (or 1×) pipeline only when the batch draws with it: each
      // one made costs the software driver a compile and its memory.
      if (pipeline == nullptr) pipeline = &quad_pipeline(pipelines_, *device_, snapping, n);
      if (pipeline->get() != bound_pipeline) {
        pass->set_pipeline(*pipeline);
        bound_pipeline = pipeline->get();
      }
      if (group->get() != bound_group) {
        pass->set_bind_group(0, *group);
        bound_group = group->get();
      }
      if (!drawn) continue;
      // Checked before a draw, so a batch is never split and no flush follows the last one. The
      // limit of 1024 triangles is 3072 indices, or 512 quads of 6.
      if (unflushed_indices >= FLUSH_TRIANGLES * 3) {
        pass->flush();
        unflushed_indices = 0;
      }
      pass->draw_indexed(b.end - b.first, b.first, 0);
      unflushed_indices += b.end - b.first;
    }
  }
  pass->end();
}

// Takes one of three ways. A window capture reads the frame back and returns; a surface gets the
// frame, scaled, with the overlays on top; without either, the frame is drawn into its own texture
// if draws_into_frame() says so.
void Gfx::present(const output::FrameBuilder&) {
  if (window_capture_ != nullptr) {
    auto enc = device_->create_encoder();
    render_frame(*enc);
    if (window_capture_size_) {
      const auto [w, h] = *window_capture_size_;
      *window_capture_ = read_back_sized(*enc, "window capture", w, h);
    } else {
      *window_capture_ = read_back_texture(*enc, frame_texture());
    }
    return;
  }
  if (surface_) {
    auto enc = device_->create_encoder();
    render_frame(*enc);
    if (auto view = acquire_surface_texture()) {
      blit_scaled(*enc, view, surface_config_.width, surface_config_.height);
      draw_overlays(*enc, view, surface_config_.width, surface_config_.height);
      device_->queue().submit(enc->finish());
      surface_->present();
    } else {
      // No surface texture came, but the frame is submitted all the same, so captures and
      // read-backs see the new picture.
      device_->queue().submit(enc->finish());
    }
  } else if (draws_into_frame()) {
    auto enc = device_->create_encoder();
    render_frame(*enc);
    device_->queue().submit(enc->finish());
  }
  maybe_force_device_loss();
}

Expected<RgbaImage, ReadBackError> Gfx::render_window_capture(
    output::DrawList& list, std::optional<std::pair<std::uint32_t, std::uint32_t>> size) {
  if (size) {
    const std::uint32_t cap = max_texture_size();
    if (size->first == 0 || size->second == 0 || size->first > cap || size->second > cap) {
      return fail(ReadBackError{fmt::format("capture size {}x{} is outside 1..{}", size->first, size->second, cap)});
    }
  }
  // A Present of our own ends the list, so the walk draws and resets the
  // frame exactly as at any Present; this one reads back instead of counting.
  list.commands.push_back(output::DrawCmd{output::Present{}});
  std::optional<Expected<RgbaImage, ReadBackError>> result;
  // present writes through this pointer into a local variable, so it has to be cleared before the
  // function returns; while it is set, no frame goes to the surface.
  window_capture_ = &result;
  window_capture_size_ = size;
  render_draw_list(list);
  window_capture_ = nullptr;
  window_capture_size_.reset();
  if (!result) return fail(ReadBackError{"frame read-back failed: the frame was not drawn"});
  return std::move(*result);
}

// ---------------------------------------------------------------- the table

void Gfx::grow_tables(std::uint32_t slot) {
  // Both tables grow together, so a slot valid in one is valid in the other. The sum is made in
  // size_t, as slot + 1 could wrap in 32 bits.
  if (slot >= textures_.size()) {
    textures_.resize(std::size_t{slot} + 1);
    recipes_.resize(std::size_t{slot} + 1);
  }
}

void Gfx::store_texture(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                        std::shared_ptr<const std::vector<std::uint8_t>> pixels, Format format) {
  const std::uint32_t cap = max_texture_size();
  if (width == 0 || height == 0 || width > cap || height > cap) {
    // Game data asked for a texture the device cannot hold: keep the slot
    // usable (it draws nothing visible) rather than failing the frame.
    base::log::warn(LOG, "texture {}x{} for slot {} is outside 1..{}; stored as a 1x1 transparent texture", width,
                    height, slot, cap);
    width = height = 1;
    pixels = std::make_shared<const std::vector<std::uint8_t>>(4, 0);
  }
  std::optional<std::span<const std::uint8_t>> span;
  if (pixels) span = std::span<const std::uint8_t>(*pixels);
  GpuTexture t = create_gpu_texture(pipelines_, *device_, width, height, 1, span, format);
  grow_tables(slot);
  textures_[slot] = std::move(t);
  std::optional<PackedPixels> packed;
  if (pixels) packed.emplace(pixels);
  // A new recipe starts with no regions and no texts, so nothing done to the slot's former texture
  // is replayed onto this one.
  recipes_[slot] = TextureRecipe{{}, {}, std::move(packed), format, width, height, 1};
}

void Gfx::rescale_texture(std::uint32_t slot, std::uint32_t s) {
  if (slot >= textures_.size() || !textures_[slot].live() || textures_[slot].scale == s) return;
  GpuTexture& old = textures_[slot];
  const std::uint32_t cap = max_texture_size();
  if (std::uint64_t{old.width} * s > cap || std::uint64_t{old.height} * s > cap) return;  // stays at its scale
  // The new texture starts empty and is filled by drawing the old one into it, so what was copied
  // or captured on the GPU survives as well as uploads.
  GpuTexture t = create_gpu_texture(pipelines_, *device_, old.width, old.height, s, std::nullopt,
                                    old.texture->format());
  auto enc = device_->create_encoder();
  auto group = device_->create_bind_group(pipelines_.texture_layout, {{old.texture, pipelines_.nearest_sampler, nullptr}});
  draw_box_filtered(pipelines_, *device_, *enc, group, {0, 0, old.width * s, old.height * s}, t.texture,
                    {0, 0, old.texture->size().width, old.texture->size().height});
  device_->queue().submit(enc->finish());
  t.name = old.name;
  t.name_width = old.name_width;
  t.name_height = old.name_height;
  old = std::move(t);
  if (slot < recipes_.size() && recipes_[slot]) recipes_[slot]->scale = s;
}

void Gfx::add_region(std::uint32_t slot, RegionRecord r) {
  if (slot >= recipes_.size() || !recipes_[slot]) return;
  auto& list = recipes_[slot]->regions;
  // Regions are kept in the order they were written, and an older one goes when the new one covers
  // it whole. After a write of 16x16 at 0,0 an 8x8 region at 4,4 is dropped (12 is within 16),
  // while one at 10,0 stays (18 is not). Without this, repeated writes to one place would lengthen
  // the list without end.
  std::erase_if(list, [&](const RegionRecord& o) {
    return o.x >= r.x && o.y >= r.y && std::uint64_t{o.x} + o.w <= std::uint64_t{r.x} + r.w &&
           std::uint64_t{o.y} + o.h <= std::uint64_t{r.y} + r.h;
  });
  list.push_back(std::move(r));
}

// Forgets the recorded texts that a write to this rectangle touches; otherwise ensure_scale would
// draw them again over the newer pixels. Callers run it before they change the texture.
void Gfx::remove_texts_overlapping(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                   std::uint32_t h) {
  if (slot >= recipes_.size() || !recipes_[slot] || std::uint64_t{x} + w == 0) return;
  // A text's band starts at column 0, so one test of x is enough across. Down, the ranges are
  // half-open: a band at 32 of height 16 ends before row 48, and a write at 48 leaves it alone.
  std::erase_if(recipes_[slot]->texts, [&](const output::DrawText& t) {
    return x < t.band_width && std::uint64_t{t.top} < std::uint64_t{y} + h &&
           std::uint64_t{y} < std::uint64_t{t.top} + t.band_height;
  });
}

void Gfx::record_text(std::uint32_t slot, const output::DrawText& text) {
  if (slot >= recipes_.size() || !recipes_[slot]) return;
  auto& list = recipes_[slot]->texts;
  std::erase_if(list, [&](const output::DrawText& o) {
    return o.top >= text.top && o.band_width <= text.band_width &&
           std::uint64_t{o.top} + o.band_height <= std::uint64_t{text.top} + text.band_height;
  });
  list.push_back(text);
}

// ps is the scale of the incoming block: its rows are w * ps pixels long, while x, y, w and h
// count unscaled pixels. Recorded texts are not touched here; upload_region removes them first.
void Gfx::write_texture_region(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                               std::uint32_t h, std::span<const std::uint8_t> pixels, std::uint32_t ps) {
  if (slot >= textures_.size() || !textures_[slot].live() || ps == 0) return;
  GpuTexture& t = textures_[slot];
  // With 100 columns, x = 90 and w = 20 leave 10 columns; a start past the edge leaves 0 and ends
  // the call.
  const std::uint32_t cw = std::min(w, sat_sub(t.width, x)), ch = std::min(h, sat_sub(t.height, y));
  if (cw == 0 || ch == 0) return;
  // Crop the block to what lands inside the texture, at its own scale, so the
  // rows written and the rows recorded are the same ones.
  const std::size_t src_row = std::size_t{w} * ps * 4, row = std::size_t{cw} * ps * 4;
  // Rows that a short input does not reach stay transparent.
  std::vector<std::uint8_t> cropped(row * ch * ps, 0);
  for (std::size_t r = 0; r < std::size_t{ch} * ps; ++r) {
    const std::size_t from = r * src_row;
    if (from >= pixels.size()) break;
    std::memcpy(cropped.data() + r * row, pixels.data() + from, std::min(row, pixels.size() - from));
  }
  const std::uint32_t k = t.scale;
  std::vector<std::uint8_t> scaled;
  if (k != ps) scaled = rescale_rgba(cropped, cw, ch, ps, k);
  device_->queue().write_texture(*t.texture, {x * k, y * k}, {cw * k, ch * k}, k != ps ? scaled : cropped,
                                 cw * k * 4);
  // Recorded at the block's own scale rather than the texture's, so a replay loses nothing to an
  // earlier rescale.
  add_region(slot, RegionRecord{PackedPixels(cropped), 0, 0, 0, x, y, cw, ch, ps});
}

void Gfx::set_texture_name(std::uint32_t slot, std::shared_ptr<const std::string> name, std::uint32_t width,
                           std::uint32_t height) {
  if (slot >= textures_.size() || !textures_[slot].live()) return;
  textures_[slot].name = std::move(name);
  textures_[slot].name_width = width;
  textures_[slot].name_height = height;
}

std::string Gfx::texture_label(std::uint32_t slot) const {
  if (slot < textures_.size() && textures_[slot].live() && textures_[slot].name) return *textures_[slot].name;
  return fmt::format("?{}", slot);
}

// ---------------------------------------------------------------- operations

namespace {
// Joins the lambdas below into one callable, so std::visit picks the one for the operation held;
// an operation without a lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

void Gfx::apply_texture_op(const output::TextureOpKind& op) {
  static const std::vector<output::TexelRect> no_regions;
  std::visit(Overloaded{
                 [&](const output::UploadRgba& o) { upload_rgba(o.slot, o.width, o.height, o.bytes); },
                 [&](const output::UploadImage& o) {
                   upload_image(o.slot, o.width, o.height,
                                o.bytes ? std::span<const std::uint8_t>(*o.bytes) : std::span<const std::uint8_t>(),
                                o.replaced);
                 },
                 [&](const output::UploadWithPackImage& o) {
                   upload_with_pack_image(
                       o.slot, o.width, o.height, o.pixels, o.regions ? *o.regions : no_regions,
                       o.pack_image ? std::span<const std::uint8_t>(*o.pack_image) : std::span<const std::uint8_t>());
                 },
                 [&](const output::CreateRenderTarget& o) { create_render_target(o.slot, o.name); },
                 [&](const output::CapturePlayArea& o) {
                   capture_play_area(o.slot, o.src_x, o.src_y, o.src_w, o.src_h, o.dst_x, o.dst_y, o.dst_w, o.dst_h);
                 },
                 [&](const output::Free& o) { free_slot(o.slot); },
                 [&](const output::UploadRegion& o) { upload_region(o.slot, o.x, o.y, o.w, o.h, o.pixels); },
                 [&](const output::CopyRegion& o) {
                   copy_region(o.src_slot, o.src_x, o.src_y, o.dst_slot, o.dst_x, o.dst_y, o.w, o.h);
                 },
                 [&](const output::SetLabel& o) { set_texture_name(o.slot, o.label, o.width, o.height); },
                 [&](const output::DrawText& o) {
                   // The text is drawn at the frame's scale, so the texture is brought there
                   // first; a text that was not drawn is not recorded for replay.
                   rescale_texture(o.slot, frame_scale_);
                   if (draw_text(o)) record_text(o.slot, o);
                 },
             },
             op);
}

void Gfx::upload_rgba(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                      std::shared_ptr<const std::vector<std::uint8_t>> pixels) {
  store_texture(slot, width, height, std::move(pixels), Format::Rgba8Unorm);
}

void Gfx::upload_image(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> bytes, bool replaced) {
  const std::uint32_t cap = max_texture_size();
  if (width == 0 || height == 0 || width > cap || height > cap) {
    store_texture(slot, width, height, nullptr, Format::Rgba8Unorm);  // logs and stores 1×1
    return;
  }
  auto decoded = decode_image(bytes, cap);
  RgbaImage img;
  if (!decoded) {
    if (replaced) {
      base::log::warn(LOG, "pack image decode failed: {}", decoded.error());
    } else {
      base::log::warn(LOG, "image decode failed: {}", decoded.error());
    }
    // A failed image still fills the slot at the declared size, fully transparent, so batches that
    // name it find a live texture.
    img = transparent_image(width, height);
  } else if (decoded->width != width || decoded->height != height) {
    img = resize_linear(*decoded, width, height);
  } else {
    img = std::move(*decoded);
  }
  store_texture(slot, width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(img.pixels)),
                Format::Rgba8Unorm);
}

void Gfx::upload_with_pack_image(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                                 std::shared_ptr<const std::vector<std::uint8_t>> pixels,
                                 std::span<const output::TexelRect> regions,
                                 std::span<const std::uint8_t> pack_image) {
  const std::uint32_t cap = max_texture_size();
  auto decoded = decode_image(pack_image, cap);
  // Without a usable pack image the game's own pixels are stored, and store_texture deals with a
  // size out of range.
  if (!decoded || width == 0 || height == 0 || width > cap || height > cap) {
    if (!decoded) base::log::warn(LOG, "pack image decode failed: {}", decoded.error());
    store_texture(slot, width, height, std::move(pixels), Format::Rgba8Unorm);
    return;
  }
  const std::uint64_t W = decoded->width, H = decoded->height;
  RgbaImage rep;
  if (W == width && H == height) {
    rep = std::move(*decoded);
  } else if (W >= width && W * height == H * width) {
    // Same proportions and at least as large: 512x256 fits a 256x128 texture, as 512 * 128 = 256 *
    // 256. The products are 64-bit.
    rep = resize_linear(*decoded, width, height);
  } else {
    base::log::info(LOG, "pack image {}x{} placed 1:1 on a {}x{} texture", W, H, width, height);
    rep = transparent_image(width, height);
    // Otherwise the picture goes to the top left corner, cut off where it is too large and
    // transparent where it is too small.
    const std::size_t cw = std::min<std::uint64_t>(W, width), ch = std::min<std::uint64_t>(H, height);
    for (std::size_t y = 0; y < ch; ++y) {
      std::memcpy(&rep.pixels[y * width * 4], &decoded->pixels[y * W * 4], cw * 4);
    }
  }
  // A separate copy, so the test for transparency keeps reading the pack's art after an
  // overlapping region has been filled in.
  std::vector<std::uint8_t> result = rep.pixels;
  if (pixels && pixels->size() == result.size()) {
    for (const auto& r : regions) {
      const std::uint64_t rx = r.x, ry = r.y, rw = r.w, rh = r.h;
      if (rx + rw > width || ry + rh > height || rh == 0) continue;
      bool clear = true;
      for (std::uint64_t y = ry; y < ry + rh && clear; ++y)
        for (std::uint64_t x = rx; x < rx + rw; ++x)
          if (rep.pixels[(y * width + x) * 4 + 3] != 0) {
            clear = false;
            break;
          }
      if (!clear) continue;
      // Every pixel of the sprite is transparent in the pack's art: keep the game's own.
      for (std::uint64_t y = ry; y < ry + rh; ++y) {
        std::memcpy(&result[(y * width + rx) * 4], &(*pixels)[(y * width + rx) * 4], rw * 4);
      }
    }
  }
  store_texture(slot, width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(result)),
                Format::Rgba8Unorm);
}

void Gfx::create_render_target(std::uint32_t slot, std::shared_ptr<const std::string> name) {
  // Made in the frame's format, which the texture copy below needs.
  store_texture(slot, FRAME_WIDTH, FRAME_HEIGHT, nullptr, pipelines_.color_format);
  rescale_texture(slot, frame_scale_);
  const GpuTexture& t = textures_[slot];
  // The sizes differ when rescale_texture could not enlarge the target; it then starts without the
  // frame's picture. The call to frame_texture() also makes sure that the target copied from
  // exists.
  if (draws_into_frame() && t.texture->size() == frame_texture()->size()) {
    auto enc = device_->create_encoder();
    enc->copy_texture_to_texture(pipelines_.frame_target, {0, 0}, t.texture, {0, 0}, t.texture->size());
    device_->queue().submit(enc->finish());
  }
  // Last, because store_texture puts an unnamed texture in the slot.
  set_texture_name(slot, std::move(name), FRAME_WIDTH, FRAME_HEIGHT);
}

void Gfx::capture_play_area(std::uint32_t slot, std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_w,
                            std::uint32_t src_h, std::uint32_t dst_x, std::uint32_t dst_y, std::uint32_t dst_w,
                            std::uint32_t dst_h) {
  if (slot >= textures_.size() || !textures_[slot].live()) return;
  const std::uint32_t cw = std::min(dst_w, sat_sub(textures_[slot].width, dst_x));
  const std::uint32_t ch = std::min(dst_h, sat_sub(textures_[slot].height, dst_y));
  if (src_w == 0 || src_h == 0 || cw == 0 || ch == 0) return;
  // A render target in another format than the uploads' is left unchanged.
  if (!draws_into_frame() || textures_[slot].texture->format() != Format::Rgba8Unorm) return;
  remove_texts_overlapping(slot, dst_x, dst_y, cw, ch);
  rescale_texture(slot, frame_scale_);
  const GpuTexture& t = textures_[slot];
  const float k = static_cast<float>(t.scale);
  // Source positions are parts of a 640x480 frame, so they hold at every frame scale: column 320
  // gives 0.5.
  const float u0 = static_cast<float>(src_x) / 640.0f, v0 = static_cast<float>(src_y) / 480.0f;
  const float u1 = static_cast<float>(std::uint64_t{src_x} + src_w) / 640.0f;
  const float v1 = static_cast<float>(std::uint64_t{src_y} + src_h) / 480.0f;
  const float quad[16] = {-1, 1, u0, v0, 1, 1, u1, v0, -1, -1, u0, v1, 1, -1, u1, v1};
  auto vb = device_->create_buffer({"capture quad", sizeof quad, buffer_usage::VERTEX | buffer_usage::COPY_DST});
  device_->queue().write_buffer(*vb, 0, as_bytes(quad, sizeof quad));
  auto enc = device_->create_encoder();
  // Loading keeps the texture's pixels outside the captured rectangle.
  auto pass = enc->begin_render_pass({{t.texture, LoadOp::Load, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
  // The quad spans the whole viewport, so the viewport alone places it, in the texture's scaled
  // pixels.
  pass->set_viewport({static_cast<float>(dst_x) * k, static_cast<float>(dst_y) * k, static_cast<float>(cw) * k,
                      static_cast<float>(ch) * k, 0, 1});
  pass->set_pipeline(fixed_pipeline(pipelines_, *device_, FixedPipeline::TexturedBlit));
  // Called for its effect: a missing frame target is created before the group that reads it is
  // bound.
  frame_texture();
  pass->set_bind_group(0, pipelines_.blit_group_linear);
  pass->set_vertex_buffer(vb);
  pass->draw(4);
  pass->end();
  device_->queue().submit(enc->finish());
}

void Gfx::free_slot(std::uint32_t slot) {
  // The slot stays in the table, so other slots keep their numbers; a batch that still draws with
  // it panics in batch_group.
  if (slot < textures_.size()) textures_[slot] = GpuTexture{};
  if (slot < recipes_.size()) recipes_[slot].reset();
}

void Gfx::upload_region(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                        std::span<const std::uint8_t> pixels) {
  remove_texts_overlapping(slot, x, y, w, h);
  write_texture_region(slot, x, y, w, h, pixels, 1);
}

void Gfx::copy_region(std::uint32_t src_slot, std::uint32_t src_x, std::uint32_t src_y, std::uint32_t dst_slot,
                      std::uint32_t dst_x, std::uint32_t dst_y, std::uint32_t w, std::uint32_t h) {
  if (src_slot >= textures_.size() || dst_slot >= textures_.size() || !textures_[src_slot].live() ||
      !textures_[dst_slot].live()) {
    return;
  }
  const GpuTexture &s = textures_[src_slot], &d = textures_[dst_slot];
  // Clipped against both textures: w = 64 with 40 columns left in the source and 50 in the target
  // copies 40.
  const std::uint32_t cw = std::min({w, sat_sub(s.width, src_x), sat_sub(d.width, dst_x)});
  const std::uint32_t ch = std::min({h, sat_sub(s.height, src_y), sat_sub(d.height, dst_y)});
  if (cw == 0 || ch == 0) return;
  remove_texts_overlapping(dst_slot, dst_x, dst_y, cw, ch);
  auto enc = device_->create_encoder();
  copy_texture_region(pipelines_, *device_, textures_, *enc, src_slot, src_x, src_y, dst_slot, dst_x, dst_y, cw, ch);
  device_->queue().submit(enc->finish());
  // The record names the source slot and position instead of holding pixels, which are not read
  // back here.
  add_region(dst_slot, RegionRecord{std::nullopt, src_slot, src_x, src_y, dst_x, dst_y, cw, ch, 1});
}

// ---------------------------------------------------------------- read-back

Expected<RgbaImage, ReadBackError> Gfx::read_back_texture(CommandEncoder& encoder,
                                                          const std::shared_ptr<Texture>& texture) {
  RgbaImage img;
  if (auto r = read_back_texture_into(encoder, texture, img); !r) return fail(std::move(r.error()));
  return img;
}

Expected<void, ReadBackError> Gfx::read_back_texture_into(CommandEncoder& encoder,
                                                          const std::shared_ptr<Texture>& texture, RgbaImage& into) {
  const Extent size = texture->size();
  // The caller's encoder is submitted first, so what it recorded is in the texture before the
  // read.
  device_->queue().submit(encoder.finish());
  // Straight into the picture where the back end can: one copy of the frame
  // rather than one into a buffer and another out of its mapping. A picture
  // of another size gets new storage only once the read has succeeded.
  const std::size_t total = std::size_t{size.width} * size.height * 4;
  std::vector<std::uint8_t> resized;
  if (into.pixels.size() != total) resized.resize(total);
  auto& direct = into.pixels.size() == total ? into.pixels : resized;
  // If this returns false, the picture is fetched through a buffer instead.
  if (device_->queue().read_texture(*texture, {0, 0}, size, direct, size.width * 4)) {
    if (&direct == &resized) into.pixels = std::move(resized);
    into.width = size.width;
    into.height = size.height;
    if (is_bgra(pipelines_.color_format)) swap_red_blue(into.pixels);
    return {};
  }
  // Rows in the buffer may be longer than the picture's, and unpack_rows_into takes the padding
  // out.
  const std::uint32_t pitch = row_pitch(size.width);
  // The buffer is kept for the next read-back of the same size on the same
  // device: a video export or a benchmark reads every frame back, and a fresh
  // buffer of a few megabytes each time costs more than the copy itself.
  const std::uint64_t bytes = std::uint64_t{pitch} * size.height;
  const std::shared_ptr<Buffer> buffer = kept_readback_buffer(readback_buffer_, readback_generation_, bytes, "read back");
  auto copy = device_->create_encoder();
  copy->copy_texture_to_buffer(texture, {0, 0}, size, buffer, 0, pitch);
  device_->queue().submit(copy->finish());
  bool mapped = false;
  buffer->map_read([&](bool ok) { mapped = ok; });
  // Waits for the callback, which writes to a local variable and so must have run before this
  // function returns.
  device_->poll(true);
  if (!mapped) return fail(ReadBackError{"frame read-back failed: the GPU buffer could not be mapped"});
  unpack_rows_into(buffer->mapped(), size.width, size.height, pitch, is_bgra(pipelines_.color_format), into);
  // The kept buffer has to be unmapped before the next copy into it.
  buffer->unmap();
  return {};
}

Expected<RgbaImage, ReadBackError> Gfx::read_back_frame() {
  auto enc = device_->create_encoder();
  return read_back_texture(*enc, frame_texture());
}

Expected<void, ReadBackError> Gfx::read_back_frame_into(RgbaImage& into) {
  auto enc = device_->create_encoder();
  return read_back_texture_into(*enc, frame_texture(), into);
}

const std::shared_ptr<Buffer>& Gfx::kept_readback_buffer(std::shared_ptr<Buffer>& slot, std::uint32_t& generation,
                                                         std::uint64_t bytes, std::string_view label) {
  // A buffer made on a lost device has an older generation and is replaced even if its size fits.
  // The old one is released before the new one is made, so this slot does not hold both together.
  if (!slot || slot->size() != bytes || generation != device_generation_) {
    slot.reset();
    slot = device_->create_buffer({std::string(label), bytes, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
    generation = device_generation_;
  }
  return slot;
}

// Only marks the frame. If another frame is drawn first, render_frame calls queue_frame_read to
// copy the marked one; otherwise finish_frame_read reads it directly. One read can be open at a
// time, as its buffer and status are shared.
Expected<void, ReadBackError> Gfx::start_frame_read(bool with_overlays) {
  if (frame_read_.status || frame_read_.marked) return fail(ReadBackError{"frame read-back started twice"});
  frame_read_.marked = true;
  frame_read_.with_overlays = with_overlays;
  return {};
}

void Gfx::queue_frame_read() {
  frame_read_.marked = false;
  auto copy = device_->create_encoder();
  const std::shared_ptr<Texture>& texture = frame_read_source(*copy);
  const Extent size = texture->size();
  const std::uint32_t pitch = row_pitch(size.width);
  const std::uint64_t bytes = std::uint64_t{pitch} * size.height;
  kept_readback_buffer(frame_read_.buffer, frame_read_.generation, bytes, "frame read");
  copy->copy_texture_to_buffer(texture, {0, 0}, size, frame_read_.buffer, 0, pitch);
  device_->queue().submit(copy->finish());
  // Kept with the read, because the frame's scale may have changed by the time it is finished.
  frame_read_.width = size.width;
  frame_read_.height = size.height;
  frame_read_.pitch = pitch;
  // 0 is pending, 1 mapped and 2 failed. The callback holds its own share of the status, so it may
  // run after frame_read_ has let go of it.
  frame_read_.status = std::make_shared<std::atomic<std::uint8_t>>(0);
  frame_read_.buffer->map_read([status = frame_read_.status](bool ok) { status->store(ok ? 1 : 2); });
}

// Gives true with the picture in into, false when no read was started, and an error when the read
// failed. In each case a new read can be started afterwards.
Expected<bool, ReadBackError> Gfx::finish_frame_read(RgbaImage& into) {
  if (frame_read_.marked) {
    // Nothing was drawn over the frame since: one copy, straight into the picture.
    frame_read_.marked = false;
    auto enc = device_->create_encoder();
    const std::shared_ptr<Texture>& texture = frame_read_source(*enc);
    if (auto read = read_back_texture_into(*enc, texture, into); !read) return fail(std::move(read.error()));
    return true;
  }
  if (!frame_read_.status) return false;
  const std::shared_ptr<std::atomic<std::uint8_t>> status = std::move(frame_read_.status);
  frame_read_.status.reset();
  if (status->load() == 0) device_->poll(true);
  // A status still at 0 after the wait counts as a failure too.
  if (status->load() != 1) return fail(ReadBackError{"frame read-back failed: the GPU buffer could not be mapped"});
  unpack_rows_into(frame_read_.buffer->mapped(), frame_read_.width, frame_read_.height, frame_read_.pitch,
                   is_bgra(pipelines_.color_format), into);
  frame_read_.buffer->unmap();
  return true;
}

const std::shared_ptr<Texture>& Gfx::frame_read_source(CommandEncoder& encoder) {
  return frame_read_.with_overlays ? draw_overlaid_frame(encoder) : frame_texture();
}

// Draws the frame with the overlays into a target of its own, so the frame texture itself stays
// without them. The target is kept between calls and made again when the size or the device
// changes. The commands are only recorded; the caller submits them.
const std::shared_ptr<Texture>& Gfx::draw_overlaid_frame(CommandEncoder& encoder) {
  const Extent size = frame_texture()->size();
  if (!overlaid_target_ || overlaid_target_->size() != size || overlaid_generation_ != device_generation_) {
    overlaid_target_ = device_->create_texture({"overlaid frame", size, pipelines_.color_format,
                                                texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
    overlaid_generation_ = device_generation_;
  }
  blit_scaled(encoder, overlaid_target_, size.width, size.height);
  draw_overlays(encoder, overlaid_target_, size.width, size.height);
  return overlaid_target_;
}

Expected<RgbaImage, ReadBackError> Gfx::read_back_sized(CommandEncoder& encoder, std::string_view label,
                                                        std::uint32_t w, std::uint32_t h) {
  auto target = device_->create_texture(
      {std::string(label), {w, h}, pipelines_.color_format, texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
  blit_scaled(encoder, target, w, h);
  draw_overlays(encoder, target, w, h);
  return read_back_texture(encoder, target);
}

Expected<RgbaImage, ReadBackError> Gfx::render_overlaid_frame() {
  const Extent size = frame_texture()->size();
  auto enc = device_->create_encoder();
  return read_back_sized(*enc, "overlaid frame", size.width, size.height);
}

// Starts a read-back and returns without waiting; the result arrives when a later poll runs the
// map callback. Overlays are not drawn. Given a window size, the frame is scaled to it; otherwise
// it comes out unscaled, box-filtered down from a larger frame.
PendingSnapshot Gfx::take_snapshot(std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size) {
  auto enc = device_->create_encoder();
  std::shared_ptr<Texture> source = frame_texture();
  if (window_size) {
    const std::uint32_t cap = max_texture_size();
    // Sizes out of range are pulled into 1..cap here, where render_window_capture refuses them.
    const std::uint32_t w = std::clamp<std::uint32_t>(window_size->first, 1, cap);
    const std::uint32_t h = std::clamp<std::uint32_t>(window_size->second, 1, cap);
    source = device_->create_texture({"snapshot source", {w, h}, pipelines_.color_format,
                                      texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
    blit_scaled(*enc, source, w, h);
  } else if (frame_scale_ != 1) {
    source = device_->create_texture({"snapshot source", {FRAME_WIDTH, FRAME_HEIGHT}, pipelines_.color_format,
                                      texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC});
    auto group = device_->create_bind_group(pipelines_.texture_layout,
                                            {{pipelines_.frame_target, pipelines_.nearest_sampler, nullptr}});
    draw_box_filtered(pipelines_, *device_, *enc, group, {0, 0, FRAME_WIDTH, FRAME_HEIGHT}, source,
                      {0, 0, pipelines_.frame_target->size().width, pipelines_.frame_target->size().height});
  }
  PendingSnapshot snap;
  snap.width = source->size().width;
  snap.height = source->size().height;
  snap.pitch = row_pitch(snap.width);
  snap.size = std::uint64_t{snap.pitch} * snap.height;
  // Each snapshot has its own buffer, so several can be pending at once.
  snap.buffer = device_->create_buffer({"snapshot", snap.size, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  enc->copy_texture_to_buffer(source, {0, 0}, source->size(), snap.buffer, 0, snap.pitch);
  device_->queue().submit(enc->finish());
  snap.status = std::make_shared<std::atomic<std::uint8_t>>(0);
  snap.buffer->map_read([status = snap.status](bool ok) { status->store(ok ? 1 : 2); });
  // Set now for whoever unpacks the buffer, as the bytes stay in the frame's channel order until
  // then.
  snap.swap_red_blue = is_bgra(pipelines_.color_format);
  return snap;
}

// Does not wait: it lets callbacks of finished work run, such as those of snapshots.
void Gfx::poll() { device_->poll(false); }

}  // namespace velk::render
