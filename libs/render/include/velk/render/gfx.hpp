// The renderer: plays each frame's draw list on the GPU into the 640×480 game
// frame (at 1×, 2× or 3×), runs the texture operations at their stamps, keeps
// per-texture recipes to build textures again at another scale, and reads
// frames back for screenshots and video export. The core sees it only as its
// FrameSink; the application owns it and also calls its capture operations.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velk/output/draw_list.hpp"
#include "velk/output/frame_builder.hpp"
#include "velk/output/frame_sink.hpp"
#include "velk/render/gpu/device.hpp"
#include "velk/render/gpu/surface.hpp"
#include "velk/render/fonts.hpp"
#include "velk/render/image.hpp"
#include "velk/render/pack_text.hpp"
#include "velk/render/overlay.hpp"
#include "velk/render/pipelines.hpp"
#include "velk/render/readback.hpp"
#include "velk/render/packed_pixels.hpp"
#include "velk/render/text_image.hpp"
#include "velk/render/texture.hpp"

namespace velk::render {

// What a texture was last built from and what was written into it since, so
// that it can be built again at another scale or on a new device.
struct RegionRecord {
  std::optional<PackedPixels> pixels;  // present: a pixel write; absent: a copy
  std::uint32_t source_slot = 0;                    // copy only
  std::uint32_t src_x = 0, src_y = 0;               // copy only
  std::uint32_t x = 0, y = 0, w = 0, h = 0;         // destination rectangle, base units
  std::uint32_t scale = 1;                          // pixel write: the scale of its pixels
};

struct TextureRecipe {
  std::vector<RegionRecord> regions;
  std::vector<output::DrawText> texts;
  std::optional<PackedPixels> pixels;  // none for render targets
  gpu::Format format = gpu::Format::Rgba8Unorm;
  std::uint32_t width = 0, height = 0;
  std::uint32_t scale = 1;
};

// One text request laid out: its lines (em sizes and positions in canvas
// pixels at the slot's scale) and the faces they are drawn with.
struct LaidOutText {
  bool translated = false;
  std::vector<TextLine> lines;
  std::vector<const FontFace*> faces;
};
LaidOutText layout_text(const output::DrawText& request, const PackTextState& pack, const FontChain& chain,
                       std::uint32_t scale);

// The picture's rectangle in a w × h target: the insets (left, top, right,
// bottom) kept clear, the largest 4:3 fit (whole multiples only when
// integer_scale is set and the fit is at least 1×), centred.
PictureRect letterbox(std::uint32_t w, std::uint32_t h, const std::array<std::uint32_t, 4>& insets,
                      bool integer_scale);

// The colour filter's matrix rows and offset: 0 off, 1 protan, 2 deutan,
// 3 tritan, 4 high contrast (other values: off).
struct ColorMatrix {
  std::array<std::array<float, 3>, 3> m;
  float offset = 0;
};
ColorMatrix color_filter_matrix(std::uint8_t filter);

// The window a renderer presents into: its native handle and inner size in
// pixels.
struct WindowTarget {
  gpu::NativeWindow window;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

struct ReadBackError {
  std::string message;
  const std::string& display() const { return message; }
};

class Gfx final : public output::FrameSink, private output::FrameBackend {
 public:
  // A renderer without a window surface (the video export's, the tests');
  // frames reach the frame target only when headless_present is set.
  Gfx(std::shared_ptr<gpu::Device> device, gpu::Format color_format);
  // A renderer for a window: the instance's device and a surface for the
  // window, configured at its size in the first offered RGBA or BGRA format.
  static Expected<std::unique_ptr<Gfx>, std::string> create_for_window(std::unique_ptr<gpu::Instance> instance,
                                                                       const WindowTarget& window, bool vsync);
  ~Gfx();
  Gfx(const Gfx&) = delete;
  Gfx& operator=(const Gfx&) = delete;

  // --- settings the application writes, the renderer only reads
  std::uint32_t render_scale_auto = 0;
  std::uint32_t render_scale = 1;
  std::optional<std::uint32_t> force_loss_frame;
  std::uint8_t headless_present = 0;
  // At 2× and 3× every batch through the sharp program, including those
  // whose picture plain or nearest sampling gives for less (a reference for
  // comparisons).
  std::uint8_t sharp_sampling_everywhere = 0;
  // Every batch of a frame drawn as it stands, including those the frame plan
  // leaves out for giving the same picture, and at 1× each with its own
  // sampler (a reference for comparisons).
  std::uint8_t every_batch_drawn = 0;

  // --- presentation settings the application copies in
  float brightness = 1.0f;        // the percentage / 100, 0.5..2.0
  std::uint8_t color_filter = 0;  // off protan deutan tritan high_contrast
  std::uint8_t scale_filter = 0;  // smooth sharp nearest
  bool integer_scale = false;
  std::array<std::uint32_t, 4> insets{};  // left top right bottom, window pixels

  // The three overlay passes, drawn over the window picture in slot order;
  // the application fills slots 0 and 1, set_hitbox_pass slot 2.
  OverlaySlots overlays;
  // Calls reset on every installed pass (after a device rebuild).
  void reset_overlays();
  // Puts a new hitbox pass (English UI context, the hitboxes setting's mode)
  // into slot 2, dropping the one there.
  void set_hitbox_pass(std::uint8_t mode);

  // --- the frame sink
  void submit(output::DrawList& list) override { render_draw_list(list); }
  void enable_capture() override { builder_.enable_capture(); }
  std::vector<output::CapturedDraw> submit_and_take_capture(output::DrawList& list) override;
  void set_dialogue_font(std::optional<std::string> path) override {
    dialogue_font_ = std::move(path);
    font_chain_.reset();
  }
  std::any as_any() override { return this; }

  // Plays one list: every texture operation at its stamp, the quads drawn at
  // its Present. Moves pending read-backs on first.
  void render_draw_list(output::DrawList& list);
  // Draws the frame builder's batches into the frame target (render scale
  // brought up to date first); one render pass.
  void render_frame(gpu::CommandEncoder& encoder);
  // Plays a list that ends without Present and reads the picture back: with a
  // size, the frame through the window's scaling blit and the overlays at that
  // size; without one, the frame itself at the render scale. The frame is
  // reset as Present does but not counted, and nothing is presented.
  Expected<RgbaImage, ReadBackError> render_window_capture(
      output::DrawList& list, std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::nullopt);
  const output::FrameBuilder& frame() const { return builder_; }
  const std::optional<std::string>& dialogue_font() const { return dialogue_font_; }

  // --- texture table, one entry per slot id
  const std::vector<GpuTexture>& textures() const { return textures_; }
  const std::vector<std::optional<TextureRecipe>>& recipes() const { return recipes_; }
  void store_texture(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                     std::shared_ptr<const std::vector<std::uint8_t>> pixels, gpu::Format format);
  void rescale_texture(std::uint32_t slot, std::uint32_t scale);
  void write_texture_region(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h, std::span<const std::uint8_t> pixels, std::uint32_t pixel_scale);
  void set_texture_name(std::uint32_t slot, std::shared_ptr<const std::string> name, std::uint32_t width,
                        std::uint32_t height);
  std::string texture_label(std::uint32_t slot) const;

  // --- the texture operations
  void apply_texture_op(const output::TextureOpKind& op) override;
  void upload_rgba(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                   std::shared_ptr<const std::vector<std::uint8_t>> pixels);
  void upload_image(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint8_t> bytes, bool replaced);
  void upload_with_pack_image(std::uint32_t slot, std::uint32_t width, std::uint32_t height,
                              std::shared_ptr<const std::vector<std::uint8_t>> pixels,
                              std::span<const output::TexelRect> regions,
                              std::span<const std::uint8_t> pack_image);
  void create_render_target(std::uint32_t slot, std::shared_ptr<const std::string> name);
  void capture_play_area(std::uint32_t slot, std::uint32_t src_x, std::uint32_t src_y, std::uint32_t src_w,
                         std::uint32_t src_h, std::uint32_t dst_x, std::uint32_t dst_y, std::uint32_t dst_w,
                         std::uint32_t dst_h);
  void free_slot(std::uint32_t slot);
  void upload_region(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                     std::span<const std::uint8_t> pixels);
  void copy_region(std::uint32_t src_slot, std::uint32_t src_x, std::uint32_t src_y, std::uint32_t dst_slot,
                   std::uint32_t dst_x, std::uint32_t dst_y, std::uint32_t w, std::uint32_t h);
  // Keeps a text draw in the slot's recipe, so a rebuild at another scale
  // draws it again.
  void record_text(std::uint32_t slot, const output::DrawText& text);
  // Lays the text out, makes its image on the CPU and writes it into the
  // slot's band (column 0, row `top`); false when the request was refused.
  bool draw_text(const output::DrawText& text);

  // --- game text state
  // The mounted pack's fonts, texts and fit modes (empty without a pack).
  const PackTextState& text_state() const { return text_state_; }
  // Replaces the pack state and drops the font chain.
  void set_text_state(PackTextState state) {
    text_state_ = std::move(state);
    font_chain_.reset();
  }
  // Built by the next text draw; none until then.
  const std::optional<FontChain>& font_chain() const { return font_chain_; }
  // Where the chain's dialogue font is looked for after the user's file
  // (the system's fixed list; tests point it elsewhere).
  std::vector<std::string> font_candidates{JAPANESE_FONT_CANDIDATES.begin(), JAPANESE_FONT_CANDIDATES.end()};

  // --- read-back
  // The whole texture as RGBA rows top-down; blocks until the GPU is done.
  Expected<RgbaImage, ReadBackError> read_back_texture(gpu::CommandEncoder& encoder,
                                                       const std::shared_ptr<gpu::Texture>& texture);
  Expected<RgbaImage, ReadBackError> read_back_frame();
  // The same into a picture kept by the caller: its storage is reused, so
  // reading every frame back (a video export, a benchmark) allocates nothing
  // while the size stays. On failure `into` is left as it was.
  Expected<void, ReadBackError> read_back_texture_into(gpu::CommandEncoder& encoder,
                                                       const std::shared_ptr<gpu::Texture>& texture, RgbaImage& into);
  Expected<void, ReadBackError> read_back_frame_into(RgbaImage& into);
  // The frame's read-back in two halves, for a caller that reads every frame
  // (the video export) and plays the next one while this one is still being
  // drawn: `start_frame_read` marks the frame as it stands (with the
  // overlays: through the window's scaling blit with the overlays drawn over
  // it, at the frame target's size) and never waits; its copy is taken by
  // `finish_frame_read` (straight into `into`, its storage reused), or, when
  // something is drawn into the frame target first, queued into a kept
  // buffer just before that, for `finish_frame_read` to wait for and unpack.
  // The overlays are drawn as they stand when the copy is taken. It answers
  // false when no copy was started. One copy is in flight at a time: finish
  // before starting the next.
  Expected<void, ReadBackError> start_frame_read(bool with_overlays = false);
  Expected<bool, ReadBackError> finish_frame_read(RgbaImage& into);
  // The current frame through the window's scaling blit with the overlays
  // drawn over it, at the frame target's size.
  Expected<RgbaImage, ReadBackError> render_overlaid_frame();
  // A snapshot of the last frame, finished on a later frame through its
  // status; never waits. Without a size it is the 640×480 game picture (box
  // filtered from a larger render scale); with one, the frame through the
  // window's scaling blit at that size (0 read as 1), without overlays.
  PendingSnapshot take_snapshot(std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size);
  PendingSnapshot take_game_snapshot() { return take_snapshot(std::nullopt); }
  // Moves pending read-backs on; every frame path calls it.
  void poll();

  // --- state
  gpu::Device& device() { return *device_; }
  // The device shared with another user on the same thread (the declarative
  // menu's renderer); it outlives the renderer's own use of it while held.
  std::shared_ptr<gpu::Device> shared_device() const { return device_; }
  // The renderer's GPU objects, the frame target made if it was not yet; the
  // caller may draw into the frame target, so its picture counts as changed.
  GfxPipelines& pipelines() {
    frame_texture();
    ++picture_generation_;
    return pipelines_;
  }
  std::uint32_t frame_scale() const { return frame_scale_; }
  std::uint32_t frame_count() const { return frame_count_; }
  bool no_surface() const { return headless_; }
  bool has_surface() const { return surface_ != nullptr; }
  const gpu::SurfaceConfig& surface_config() const { return surface_config_; }
  std::uint32_t device_generation() const { return device_generation_; }
  gpu::AdapterInfo adapter_info() const;

  // --- the window
  PictureRect letterbox_rect(std::uint32_t w, std::uint32_t h) const { return letterbox(w, h, insets, integer_scale); }
  // Clears the target to black and draws the frame target into the picture
  // rectangle with the scaling filter, colour filter and brightness; only the
  // part left of x = drawn_width (target pixels) when an opaque panel will
  // cover the rest.
  void blit_scaled(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& view, std::uint32_t tw,
                   std::uint32_t th, std::uint32_t drawn_width = UINT32_MAX);
  // Everything blit_scaled's picture in a tw × th target depends on: the
  // device, the frame target's contents (a count of the passes and calls that
  // may have written it), its scale, the filters, brightness, integer scaling,
  // the insets and the size. Two equal stamps, two equal pictures.
  using BlitStamp = std::array<std::uint64_t, 6>;
  BlitStamp blit_stamp(std::uint32_t tw, std::uint32_t th) const;
  // Shows the current frame again with every overlay slot filled, as a game
  // frame does; false when nothing was presented.
  bool present_window_frame();
  void resize_surface(std::uint32_t w, std::uint32_t h);
  // Rebuilds the device and everything on it when it was lost.
  void recover_device();
  std::shared_ptr<gpu::Texture> acquire_surface_texture();
  // A (new) surface for the window; the old one is dropped first.
  Expected<void, std::string> attach_window(const WindowTarget& window);
  // Gives up the surface and the window (a suspend).
  void release_surface();
  // Counts a presented frame and applies force_loss_frame.
  void maybe_force_device_loss();
  bool lost() const { return lost_flag_->load(); }
  // The scale the next frame is drawn at.
  std::uint32_t wanted_scale() const;
  // The most the device takes along either side of a texture.
  std::uint32_t max_texture_size() const { return device_->info().limits.max_texture_dimension_2d; }
  // Presents the surface texture acquired for this frame (no surface: nothing).
  void present_surface();
  // The surface's present mode: with vsync or without; configured again at once.
  void set_vsync(bool on);

  // --- the target of a screen that draws the whole window (the port menu)
  // Headless with this set, such a frame is drawn into an offscreen texture
  // of the window's size (the surface size `resize_surface` keeps) and read
  // back into `last_window_frame` instead of being presented.
  bool headless_window_frames = false;
  std::optional<Expected<RgbaImage, ReadBackError>> last_window_frame;
  // This frame's texture: the surface's, or headless the offscreen one; none
  // when there is nothing to draw into this frame (no surface, or the
  // surface gave no texture). Its size is the surface size.
  std::shared_ptr<gpu::Texture> acquire_frame_target();
  gpu::Format frame_target_format() const;
  // Submits the frame's commands and presents the target (headless: reads it back).
  void present_frame_target(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& target);

 private:
  void present(const output::FrameBuilder& frame) override;
  void draw_overlays(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::Texture>& view, std::uint32_t w,
                     std::uint32_t h);
  // A new w × h texture: the frame blitted in, the overlays over it, read back.
  // A mappable buffer of `bytes` kept in `slot` for the next read-back of the
  // same size on the same device (remade when either changes).
  const std::shared_ptr<gpu::Buffer>& kept_readback_buffer(std::shared_ptr<gpu::Buffer>& slot,
                                                           std::uint32_t& generation, std::uint64_t bytes,
                                                           std::string_view label);
  Expected<RgbaImage, ReadBackError> read_back_sized(gpu::CommandEncoder& encoder, std::string_view label,
                                                     std::uint32_t w, std::uint32_t h);
  void install_device_callbacks();
  // The frame target at the current scale, made on first use: a screen that
  // never shows the game frame (the launcher) never holds one.
  const std::shared_ptr<gpu::Texture>& frame_texture();
  bool draws_into_frame() const { return headless_present != 0; }
  void ensure_scale(std::uint32_t s);
  void grow_tables(std::uint32_t slot);
  void remove_texts_overlapping(std::uint32_t slot, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                std::uint32_t h);
  void add_region(std::uint32_t slot, RegionRecord record);
  const std::shared_ptr<gpu::BindGroup>& batch_group(std::uint32_t texture) const;

  std::shared_ptr<gpu::Device> device_;
  GfxPipelines pipelines_;
  output::FrameBuilder builder_;
  std::optional<std::string> dialogue_font_;
  // Set while render_window_capture plays its list: its Present reads back.
  std::optional<Expected<RgbaImage, ReadBackError>>* window_capture_ = nullptr;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> window_capture_size_;
  std::vector<GpuTexture> textures_;
  std::vector<std::optional<TextureRecipe>> recipes_;
  std::shared_ptr<std::atomic<bool>> lost_flag_;
  bool headless_ = true;
  std::unique_ptr<gpu::Instance> instance_;
  std::unique_ptr<gpu::Surface> surface_;
  gpu::SurfaceConfig surface_config_;
  std::optional<WindowTarget> window_;
  std::uint32_t device_generation_ = 0;
  std::shared_ptr<gpu::Texture> depth_target_;
  std::shared_ptr<gpu::Buffer> readback_buffer_;
  std::shared_ptr<gpu::Texture> headless_target_;
  std::uint32_t readback_generation_ = 0;
  // The frame copy `start_frame_read` queued, until `finish_frame_read`.
  struct FrameRead {
    std::shared_ptr<gpu::Buffer> buffer;
    std::uint32_t generation = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::shared_ptr<std::atomic<std::uint8_t>> status;  // 0 waiting, 1 mapped, 2 failed; none when idle
    bool marked = false;  // started, its copy not queued yet
    bool with_overlays = false;
  };
  // Queues the marked frame's copy into the kept buffer.
  void queue_frame_read();
  // Records the overlaid frame into the kept texture for it, which it answers.
  const std::shared_ptr<gpu::Texture>& draw_overlaid_frame(gpu::CommandEncoder& encoder);
  // What the marked frame read copies: the frame target, or the overlaid frame drawn into `encoder`.
  const std::shared_ptr<gpu::Texture>& frame_read_source(gpu::CommandEncoder& encoder);
  FrameRead frame_read_;
  // The overlaid frame's target, kept while its size and the device stay.
  std::shared_ptr<gpu::Texture> overlaid_target_;
  std::uint32_t overlaid_generation_ = 0;
  std::uint32_t frame_scale_ = 1;
  std::uint32_t frame_count_ = 0;
  // Counts what may have written the frame target: a frame rendered, a new
  // target, a caller given the pipelines.
  std::uint64_t picture_generation_ = 0;
  std::optional<FontChain> font_chain_;
  PackTextState text_state_;
};

}  // namespace velk::render
