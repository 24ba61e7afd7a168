// The immediate-mode UI behind the overlay passes (Dear ImGui with its
// FreeType glyph builder): a context per pass with the program's fonts where
// the language needs them, the GPU painter that draws a context's frame into
// an overlay target, and the common render steps every pass runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velk/render/overlay.hpp"

struct ImGuiContext;
struct ImDrawList;
struct ImDrawData;
struct ImFontAtlas;

namespace velk::render {

// The program's UI languages, as the settings number them.
enum class UiLanguage : std::uint8_t { Japanese = 0, English = 1, Russian = 2 };

// The built-in font files: Noto CJK JP subsets to the UI texts' characters,
// and DejaVu Sans and Sans Mono subsets to Latin, Greek and Cyrillic (the
// toolkit's defaults here, since its own font lacks Cyrillic).
std::span<const std::uint8_t> builtin_font_ui_sans();
std::span<const std::uint8_t> builtin_font_serif();
std::span<const std::uint8_t> builtin_font_latin();
std::span<const std::uint8_t> builtin_font_latin_mono();

// Draws one ImGui frame's meshes into an overlay target: one render pass that
// loads the target, a scissor per command, 16-bit indices with per-command
// vertex offsets; the font atlas is uploaded again whenever it changes.
// The vertex, index and parameter buffers are kept from frame to frame
// (grown by doubling, never shrunk) and written again each frame; a second
// draw recorded into the same encoder gets buffers of its own, since the
// kept ones hold the first draw's meshes until the encoder is submitted.
class ImGuiPainter {
 public:
  ImGuiPainter(gpu::Device& device, gpu::Format format);
  ~ImGuiPainter();
  gpu::Format format() const { return format_; }
  // Builds the atlas if needed and uploads it (then frees its 32-bit pixels)
  // when it differs from the last upload: another painter's, rebuilt (which
  // clears its texture id, see `forget_atlas_texture`), moved or resized.
  // `laid_out`, a frame laid out before this call, has its commands that named
  // the atlas's old texture renamed to the new one.
  void prepare_atlas(gpu::Device& device, ImFontAtlas& atlas, ImDrawData* laid_out = nullptr);
  void draw(gpu::CommandEncoder& encoder, const OverlayTarget& target, const ImDrawData& data);
  // Draws one triangle with the painter's pipeline, sampling the uploaded
  // atlas (or a texel of its own before one is), into a small target of its
  // own and submits it: the driver compiles what a first frame's draw needs
  // (a software rasteriser compiles its code for the pipeline's state at its
  // first draw) now rather than in that frame. Nothing else is touched.
  void warm_up(gpu::Device& device);
  std::uint32_t atlas_uploads() const { return atlas_uploads_; }
  // How many GPU buffers the draws have made so far.
  std::uint32_t buffers_made() const { return buffers_made_; }
  // Makes a texture drawable by the commands that name the returned id (a
  // paint list's images); it is held until removed or the painter drops.
  void* add_texture(gpu::Device& device, std::shared_ptr<gpu::Texture> texture);
  void remove_texture(void* id);

 private:
  gpu::Format format_;
  std::shared_ptr<gpu::Pipeline> pipeline_;
  std::shared_ptr<gpu::Sampler> sampler_;
  gpu::BindGroupLayout texture_layout_, uniform_layout_;
  std::shared_ptr<gpu::Texture> atlas_;
  std::shared_ptr<gpu::BindGroup> atlas_group_;
  const void* atlas_pixels_ = nullptr;
  int atlas_w_ = 0, atlas_h_ = 0;
  std::uint32_t atlas_uploads_ = 0;
  // The kept buffers, the parameters last written and the encoder last drawn into.
  std::shared_ptr<gpu::Buffer> vertices_, indices_, params_;
  std::shared_ptr<gpu::BindGroup> params_group_;
  std::array<float, 4> params_written_{};
  std::uint64_t last_encoder_ = 0;
  std::uint32_t buffers_made_ = 0;
  std::vector<std::uint16_t> index_staging_;
  std::vector<std::pair<std::shared_ptr<gpu::Texture>, std::shared_ptr<gpu::BindGroup>>> textures_;
};

// A painter kept beyond the screen that drew with it, with the renderer's
// device generation it was made on (a painter of an older device is dropped
// by its next user).
struct KeptPainter {
  std::unique_ptr<ImGuiPainter> painter;
  std::uint32_t device_generation = 0;
};

// Marks a font atlas as rebuilt: its texture id is cleared, so the painter
// that drew it uploads it again even when the rebuild reused its memory.
void forget_atlas_texture(ImFontAtlas& atlas);

// The per-pass UI state.
struct OverlayUi {
  std::optional<std::string> font;           // the user's font setting
  std::unique_ptr<ImGuiPainter> painter;     // made by the first render, dropped by reset
  std::shared_ptr<ImGuiContext> context;     // a fresh context with the toolkit's defaults
  std::uint8_t fonts = 0;                    // 1: the program's overlay fonts are installed
  UiLanguage language = UiLanguage::English;
};

// A context for the language; the program's fonts are installed for Japanese.
OverlayUi new_overlay_ui_context(UiLanguage language, std::optional<std::string> font);

// The font names given to the toolkit's font definitions.
inline constexpr std::string_view FONT_UI_SANS = "ui_sans", FONT_CJK = "cjk", FONT_SERIF = "serif";
inline constexpr std::string_view FONT_LATIN = "DejaVu Sans", FONT_LATIN_MONO = "DejaVu Sans Mono";

// Replaces the context's fonts with the program's three families, in fallback
// order: proportional ui_sans, the toolkit defaults, cjk; monospace the
// defaults, cjk; serif serif, ui_sans, the defaults, cjk. cjk is the user's or
// the system's Japanese font and is left out when none is found.
void install_overlay_fonts(ImGuiContext& context, const std::optional<std::string>& font);

// The font index of each family in the context's atlas (ImGui keeps one font
// per family, merged from its sources in order).
enum class FontFamily : std::uint8_t { Proportional = 0, Monospace = 1, Serif = 2 };

// The common steps of an overlay render: (re)make the painter and the context
// when there is none or the target's format changed, run one UI frame of the
// target's size with no input, in which `paint` draws into the foreground
// layer, and draw the frame into the target.
void render_overlay_ui(OverlayUi& ui, gpu::CommandEncoder& encoder, const OverlayTarget& target,
                       const std::function<void(ImDrawList&)>& paint);

// Drops the painter (after a device rebuild); the next render makes a new one
// and a new context.
inline void reset_overlay_ui(OverlayUi& ui) { ui.painter.reset(); }

// The names of the fonts in the context's atlas, in the order they were added.
std::vector<std::string> overlay_font_names(ImGuiContext& context);

// ImGui keeps its current context in one process-wide pointer: whoever makes
// a context current (an overlay pass, a video export's, the launcher) holds
// this lock meanwhile.
std::mutex& imgui_context_lock();

}  // namespace velk::render
