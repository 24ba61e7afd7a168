// The renderer's window half: the letterboxed blit into the window surface,
// presenting without a new game frame, surface changes, and rebuilding the
// device and every texture after a device loss.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"

namespace velk::render {

using namespace gpu;

namespace {

// Puts the finished picture into a window and keeps the surface, device and textures usable when
// any of them is lost. A window frame runs in a fixed order: recover the device, acquire a target,
// blit, draw the overlays, submit, present. The surface, its configuration and the remembered
// window are shared by creation, resizing, acquiring and recovery, so a surface made again takes
// the current size and vsync setting. The device callbacks only raise a shared flag; the rebuild
// waits for the next recover_device call, which replays the recorded texture recipes on a new
// device.
constexpr std::string_view WINDOW_LOG = "velk_render::gfx";

float round_half_away(float v) { return std::round(v); }

}  // namespace

// Fits a 4:3 picture into the area left by the insets, which count from the left, top, right and
// bottom edges. For 1920x1080 without insets the scale is min(3, 2.25) = 2.25, giving 1440x1080 at
// (240, 0); with integer_scale it drops to 2, giving 1280x960 at (320, 60).
PictureRect letterbox(std::uint32_t w, std::uint32_t h, const std::array<std::uint32_t, 4>& insets,
                      bool integer_scale) {
  // An inset can take at most all but one pixel, and a zero size is caught before w - 1 could
  // wrap. The sums with the opposite inset are done in 64 bits, so huge insets cannot wrap either.
  const std::uint64_t left = std::min<std::uint64_t>(w == 0 ? 0 : w - 1, insets[0]);
  const std::uint64_t top = std::min<std::uint64_t>(h == 0 ? 0 : h - 1, insets[1]);
  auto avail = [](std::uint64_t size, std::uint64_t used) -> std::uint64_t {
    // Never answers 0, so the scale below stays above zero even when the insets cover the whole
    // target.
    const std::uint64_t a = size > used ? size - used : 0;
    return a == 0 ? 1 : a;
  };
  const std::uint64_t aw = avail(w, left + insets[2]);
  const std::uint64_t ah = avail(h, top + insets[3]);
  float s = std::min(static_cast<float>(aw) / 640.0f, static_cast<float>(ah) / 480.0f);
  // Only scales of 1 and above are floored: 0.75 would become 0 and the picture would vanish.
  if (integer_scale && s >= 1.0f) s = std::floor(s);
  const float width = round_half_away(640.0f * s);
  const float height = round_half_away(480.0f * s);
  PictureRect r;
  // Flooring keeps the origin on a whole pixel; an odd leftover pixel goes to the right or bottom
  // bar. With 1921 pixels available and a width of 1440, 240.5 becomes 240.
  r.x = static_cast<float>(left) + std::floor((static_cast<float>(aw) - width) * 0.5f);
  r.y = static_cast<float>(top) + std::floor((static_cast<float>(ah) - height) * 0.5f);
  r.width = width;
  r.height = height;
  return r;
}

// In filters 1 to 3 each row sums to about 1 with no offset, so a row applied to a grey gives the
// same grey back. Values outside 1 to 4 get the identity.
ColorMatrix color_filter_matrix(std::uint8_t filter) {
  switch (filter) {
    case 1:
      return {{{{1, 0, 0}, {0.478897f, 0.476911f, 0.044192f}, {0.597282f, -0.688692f, 1.091410f}}}, 0};
    case 2:
      return {{{{1, 0, 0}, {0.162790f, 0.725047f, 0.112165f}, {0.454695f, -0.645392f, 1.190697f}}}, 0};
    case 3:
      return {{{{1, 0, 0}, {-0.100459f, 1.122915f, -0.022457f}, {-0.183603f, -0.637643f, 1.821245f}}}, 0};
    // These rows sum to 1.5, and the offset balances them at mid grey: 0.5 × 1.5 - 0.25 = 0.5.
    // Lighter greys get lighter and darker ones darker.
    case 4:
      return {{{{1.854330f, -0.321840f, -0.032490f},
                {-0.095670f, 1.628160f, -0.032490f},
                {-0.095670f, -0.321840f, 1.917510f}}},
              -0.25f};
    default:
      return {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 0};
  }
}

// Takes over the instance: when a step fails, it is released on return together with whatever was
// made so far, and the caller gets only the message.
Expected<std::unique_ptr<Gfx>, std::string> Gfx::create_for_window(std::unique_ptr<Instance> instance,
                                                                   const WindowTarget& window, bool vsync) {
  if (!instance) return fail(std::string("no GPU instance"));
  auto surface = instance->create_surface(window.window);
  if (!surface) return fail(surface.error().message);
  auto device = instance->request_device();
  if (!device) return fail(device.error().message);
  const AdapterInfo adapter = instance->adapter_info(**device);
  base::log::info(WINDOW_LOG, "adapter: {} (Gl, {})", adapter.name,
                  adapter.type == AdapterInfo::Type::Cpu ? "Cpu" : "Other");
  const std::vector<Format> formats = (*surface)->formats();
  // The first 8-bit RGBA or BGRA format in the surface's list wins; failing that, its first
  // format, and RGBA when the list is empty.
  Format format = formats.empty() ? Format::Rgba8Unorm : formats.front();
  for (Format f : formats) {
    if (f == Format::Rgba8Unorm || f == Format::Bgra8Unorm) {
      format = f;
      break;
    }
  }
  auto gfx = std::make_unique<Gfx>(*device, format);
  gfx->headless_ = false;
  gfx->instance_ = std::move(instance);
  // A window that reports a size of zero is configured as 1x1.
  gfx->surface_config_ = {format, std::max<std::uint32_t>(window.width, 1), std::max<std::uint32_t>(window.height, 1),
                          vsync};
  (*surface)->configure(*gfx->device_, gfx->surface_config_);
  gfx->surface_ = std::move(*surface);
  gfx->window_ = window;
  return gfx;
}

// Without an instance the name comes from the device itself and the type is derived from that
// name.
AdapterInfo Gfx::adapter_info() const {
  if (instance_) return instance_->adapter_info(*device_);
  AdapterInfo a;
  a.name = device_->info().renderer;
  a.type = adapter_type_of(a.name);
  return a;
}

// Must run each time device_ is replaced. Every device gets a flag of its own, held by its
// callbacks, so a late report from an old device cannot mark the new one as lost, and no callback
// refers to this object.
void Gfx::install_device_callbacks() {
  lost_flag_ = std::make_shared<std::atomic<bool>>(false);
  device_->set_lost_callback([flag = lost_flag_](std::string_view reason) {
    base::log::warn(WINDOW_LOG, "device lost (Unknown): {}", reason);
    flag->store(true);
  });
  device_->set_error_callback([flag = lost_flag_](std::string_view message) {
    base::log::error(WINDOW_LOG, "gpu error: {}", message);
    if (message.find("out of memory") != std::string_view::npos) flag->store(true);
  });
}

void Gfx::blit_scaled(CommandEncoder& encoder, const std::shared_ptr<Texture>& view, std::uint32_t tw,
                      std::uint32_t th, std::uint32_t drawn_width) {
  // The clear covers the whole target before the viewport narrows to the picture; this is what
  // paints the bars black.
  auto pass = encoder.begin_render_pass({{view, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}, std::nullopt});
  const PictureRect r = letterbox_rect(tw, th);
  pass->set_viewport({r.x, r.y, r.width, r.height, 0, 1});
  if (drawn_width < tw) pass->set_scissor({0, 0, drawn_width, th});
  const bool sharp = scale_filter == 1;
  // Written as a negated equality so that a NaN brightness also takes this path, where it is
  // replaced by 1, as are zero and negative values.
  const bool fx = sharp || (color_filter >= 1 && color_filter <= 4) || !(brightness == 1.0f);
  frame_texture();
  const auto& group = scale_filter == 2 ? pipelines_.blit_group_nearest : pipelines_.blit_group_linear;
  if (fx) {
    const ColorMatrix cm = color_filter_matrix(color_filter);
    const float b = std::isnan(brightness) || brightness <= 0 ? 1.0f : brightness;
    // Each matrix row is padded to four floats, and the offset row likewise. The last four are the
    // sharp switch, the window pixels per frame texel in x and y, and the inverse brightness. At
    // frame scale 2, a picture 1920 wide gives 1920 / 1280 = 1.5.
    const float rec[20] = {cm.m[0][0], cm.m[0][1], cm.m[0][2], 0, cm.m[1][0], cm.m[1][1], cm.m[1][2], 0,
                           cm.m[2][0], cm.m[2][1], cm.m[2][2], 0, cm.offset, cm.offset, cm.offset, 0,
                           sharp ? 1.0f : 0.0f, r.width / (640.0f * static_cast<float>(frame_scale_)),
                           r.height / (480.0f * static_cast<float>(frame_scale_)), 1.0f / b};
    std::uint8_t bytes[sizeof rec];
    std::memcpy(bytes, rec, sizeof rec);
    // The queue writes the buffer at once while the pass is only recorded, so two such blits in
    // one submission would both read the later record.
    device_->queue().write_buffer(*pipelines_.fx_buffer, 0, bytes);
    pass->set_pipeline(fixed_pipeline(pipelines_, *device_, FixedPipeline::Fx));
    pass->set_bind_group(1, pipelines_.fx_group);
    pass->set_bind_group(0, group);
  } else {
    pass->set_pipeline(fixed_pipeline(pipelines_, *device_, FixedPipeline::Blit));
    pass->set_bind_group(0, group);
  }
  // No vertex buffer is bound: the shader has to produce the three positions by itself.
  pass->draw(3);
  pass->end();
}

// Packs two 32-bit values into each 64-bit number, so stamps can be compared as plain integers.
// Brightness goes in by its bits, which lets a NaN match itself. Colour filter 2, scale filter 1
// and integer scaling on make the low half of the settings 0x20101.
Gfx::BlitStamp Gfx::blit_stamp(std::uint32_t tw, std::uint32_t th) const {
  auto pair = [](std::uint64_t hi, std::uint64_t lo) { return hi << 32 | lo; };
  const std::uint64_t settings = pair(std::bit_cast<std::uint32_t>(brightness),
                                      std::uint64_t{color_filter} << 16 | std::uint64_t{scale_filter} << 8 |
                                          (integer_scale ? 1u : 0u));
  return {pair(device_generation_, frame_scale_), picture_generation_, pair(tw, th), pair(insets[0], insets[1]),
          pair(insets[2], insets[3]), settings};
}

// Slots are drawn in index order, and empty ones are skipped. Each overlay gets the same letterbox
// rectangle as the blit, so it can line up with the picture.
void Gfx::draw_overlays(CommandEncoder& encoder, const std::shared_ptr<Texture>& view, std::uint32_t w,
                        std::uint32_t h) {
  const PictureRect picture = letterbox_rect(w, h);
  for (std::size_t i = 0; i < OVERLAY_SLOT_COUNT; ++i) {
    if (!overlays[i]) continue;
    OverlayTarget target{*device_, device_->queue(), view, w, h, picture, surface_config_.format};
    overlays[i]->render(encoder, target);
  }
}

bool Gfx::present_window_frame() {
  // Has to come before acquiring: it may replace both the device and the surface, and a texture
  // taken earlier would belong to the old ones.
  recover_device();
  auto view = acquire_surface_texture();
  if (!view) return false;
  auto enc = device_->create_encoder();
  blit_scaled(*enc, view, surface_config_.width, surface_config_.height);
  // The same slots as a game frame's: the hitboxes stay while the game is paused.
  draw_overlays(*enc, view, surface_config_.width, surface_config_.height);
  device_->queue().submit(enc->finish());
  surface_->present();
  maybe_force_device_loss();
  return true;
}

void Gfx::present_surface() {
  if (surface_) surface_->present();
}

// Null means there is nothing to draw into: the surface gave no texture this time, or headless
// window frames are off.
std::shared_ptr<Texture> Gfx::acquire_frame_target() {
  if (surface_) return acquire_surface_texture();
  if (!headless_ || !headless_window_frames) return nullptr;
  const std::uint32_t w = std::clamp<std::uint32_t>(surface_config_.width, 1, max_texture_size());
  const std::uint32_t h = std::clamp<std::uint32_t>(surface_config_.height, 1, max_texture_size());
  if (!headless_target_ || headless_target_->size().width != w || headless_target_->size().height != h) {
    // A copy into it is the declarative menu's unchanged frame.
    headless_target_ = device_->create_texture(
        {"window frame", {w, h}, pipelines_.color_format,
         texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC | texture_usage::COPY_DST});
  }
  return headless_target_;
}

Format Gfx::frame_target_format() const { return surface_ ? surface_config_.format : pipelines_.color_format; }

// With a surface, or without a target, the commands are submitted here and any surface is
// presented. Otherwise the encoder goes to the read-back, and the picture or its error ends up in
// last_window_frame.
void Gfx::present_frame_target(CommandEncoder& encoder, const std::shared_ptr<Texture>& target) {
  if (surface_ || !target) {
    device_->queue().submit(encoder.finish());
    present_surface();
    return;
  }
  // The last picture's storage is reused: a headless menu reads every frame back.
  RgbaImage picture;
  // This leaves a moved-from picture behind, which both branches below overwrite.
  if (last_window_frame && *last_window_frame) picture = std::move(**last_window_frame);
  if (auto r = read_back_texture_into(encoder, target, picture); !r) {
    last_window_frame = fail(std::move(r.error()));
  } else {
    last_window_frame = std::move(picture);
  }
}

// The setting is stored even without a surface, so one attached later is configured with it.
void Gfx::set_vsync(bool on) {
  surface_config_.vsync = on;
  if (surface_) surface_->configure(*device_, surface_config_);
}

void Gfx::resize_surface(std::uint32_t w, std::uint32_t h) {
  // Zero sizes are ignored, so the last usable size stays configured; an unchanged size is not
  // worth a reconfigure.
  if (w == 0 || h == 0 || (w == surface_config_.width && h == surface_config_.height)) return;
  surface_config_.width = w;
  surface_config_.height = h;
  // The remembered window has to follow the size, because attach_window takes the size from it
  // when a lost surface is made again.
  if (window_) {
    window_->width = w;
    window_->height = h;
  }
  if (surface_) surface_->configure(*device_, surface_config_);
}

// Null tells the caller to skip this frame. An outdated surface is reconfigured here for the next
// attempt, while an occluded one is left as it is.
std::shared_ptr<Texture> Gfx::acquire_surface_texture() {
  if (!surface_) return nullptr;
  SurfaceTexture t = surface_->acquire();
  switch (t.status) {
    case AcquireStatus::Success:
    case AcquireStatus::Suboptimal:
      return t.texture;
    case AcquireStatus::Outdated:
      surface_->configure(*device_, surface_config_);
      return nullptr;
    case AcquireStatus::Lost: {
      base::log::warn(WINDOW_LOG, "surface lost: made again");
      surface_.reset();
      if (window_) {
        // The argument refers to window_ itself, so attach_window must not clear window_ before it
        // has read it.
        auto r = attach_window(*window_);
        if (!r) base::log::error(WINDOW_LOG, "surface: {}", r.error());
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

Expected<void, std::string> Gfx::attach_window(const WindowTarget& window) {
  if (headless_) return fail(std::string("headless device has no window surface"));
  // A native window holds one surface at a time.
  surface_.reset();
  auto s = instance_->create_surface(window.window);
  if (!s) return fail(s.error().message);
  surface_config_.width = std::max<std::uint32_t>(window.width, 1);
  surface_config_.height = std::max<std::uint32_t>(window.height, 1);
  (*s)->configure(*device_, surface_config_);
  surface_ = std::move(*s);
  window_ = window;
  return {};
}

// The window is forgotten too; otherwise recover_device would make a new surface on a window that
// was given up.
void Gfx::release_surface() {
  surface_.reset();
  window_.reset();
}

// Counts before comparing, so a force_loss_frame of 1 triggers after the first counted frame. The
// rebuild follows at the next recover_device.
void Gfx::maybe_force_device_loss() {
  frame_count_ += 1;
  if (force_loss_frame && *force_loss_frame == frame_count_) {
    base::log::warn(WINDOW_LOG, "forcing a device loss");
    device_->destroy();
    lost_flag_->store(true);
  }
}

// The new surface and device are first made in locals. If either fails, the function returns with
// the flag still raised and window_ kept, so the next call tries again.
void Gfx::recover_device() {
  if (!lost_flag_->load()) return;
  surface_.reset();
  std::shared_ptr<Device> device;
  std::unique_ptr<Surface> surface;
  if (instance_) {
    if (window_) {
      auto s = instance_->create_surface(window_->window);
      if (!s) {
        base::log::error(WINDOW_LOG, "device rebuild failed: {}", s.error().message);
        return;
      }
      surface = std::move(*s);
    }
    auto d = instance_->request_device();
    if (!d) {
      base::log::error(WINDOW_LOG, "device rebuild failed: {}", d.error().message);
      return;
    }
    device = std::move(*d);
  } else {
    auto d = gpu::create_gles_headless_device();
    if (!d) {
      base::log::error(WINDOW_LOG, "device rebuild failed: {}", d.error().message);
      return;
    }
    device = std::move(*d);
  }
  // Everything made on the old device goes before the old device does.
  for (auto& t : textures_) {
    t.texture.reset();
    t.bind_group.reset();
    t.nearest_group.reset();
  }
  depth_target_.reset();
  headless_target_.reset();
  readback_buffer_.reset();
  frame_read_ = FrameRead{};
  // The format and the record of made pipelines must be read before pipelines_ is emptied, since
  // the rebuild needs both.
  const Format color_format = pipelines_.color_format;
  const MadePipelines made = made_pipelines(pipelines_);
  pipelines_ = GfxPipelines{};
  device_ = std::move(device);
  // Also installs a fresh, lowered flag, which is what ends the lost state.
  install_device_callbacks();
  pipelines_ = create_pipelines(*device_, color_format);
  make_pipelines(pipelines_, *device_, made);
  frame_scale_ = 1;
  if (surface) {
    surface->configure(*device_, surface_config_);
    surface_ = std::move(surface);
  }
  // All textures are made before any region is replayed, because a copy may read from a slot with
  // a higher number.
  for (std::size_t j = 0; j < recipes_.size() && j < textures_.size(); ++j) {
    GpuTexture& slot = textures_[j];
    if (!recipes_[j]) {
      slot = GpuTexture{};
      continue;
    }
    const TextureRecipe& r = *recipes_[j];
    std::optional<std::vector<std::uint8_t>> scaled;
    // Recipe pixels are kept at scale 1 and enlarged to the texture's scale here.
    if (r.pixels) scaled = rescale_rgba(r.pixels->unpack(), r.width, r.height, 1, r.scale);
    GpuTexture t = create_gpu_texture(pipelines_, *device_, r.width, r.height, r.scale,
                                      scaled ? std::optional<std::span<const std::uint8_t>>(*scaled) : std::nullopt,
                                      r.format);
    t.name = slot.name;
    t.name_width = slot.name_width;
    t.name_height = slot.name_height;
    slot = std::move(t);
  }
  auto enc = device_->create_encoder();
  for (std::size_t j = 0; j < recipes_.size() && j < textures_.size(); ++j) {
    if (!recipes_[j]) continue;
    for (const RegionRecord& op : recipes_[j]->regions) {
      const auto dst = static_cast<std::uint32_t>(j);
      // A record without pixels is a copy from another slot; one with pixels is an upload.
      if (!op.pixels) {
        copy_texture_region(pipelines_, *device_, textures_, *enc, op.source_slot, op.src_x, op.src_y, dst, op.x, op.y,
                            op.w, op.h);
        continue;
      }
      GpuTexture& t = textures_[j];
      if (!t.live()) continue;
      const std::vector<std::uint8_t> px = rescale_rgba(op.pixels->unpack(), op.w, op.h, op.scale, t.scale);
      // A 16x8 region at scale 2 is 32x16 texels, so 2048 bytes. Shorter data is skipped, since
      // the GL ES queue panics on a write with too few bytes.
      const std::uint64_t need = std::uint64_t{op.w} * t.scale * 4 * op.h * t.scale;
      if (px.size() < need) continue;
      device_->queue().write_texture(*t.texture, {op.x * t.scale, op.y * t.scale}, {op.w * t.scale, op.h * t.scale},
                                     px, op.w * t.scale * 4);
    }
  }
  device_->queue().submit(enc->finish());
  // The generation is part of blit_stamp, so no stamp from before the rebuild matches a later one.
  device_generation_ += 1;
  reset_overlays();
  base::log::warn(WINDOW_LOG, "device rebuilt (generation {})", device_generation_);
}

}  // namespace velk::render
