// Overlay UI contexts, their fonts and the common render steps.
#include "velk/render/overlay_ui.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <mutex>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/fonts.hpp"

extern "C" {
extern const unsigned char velk_font_ui_sans[], velk_font_ui_sans_end[];
extern const unsigned char velk_font_serif[], velk_font_serif_end[];
extern const unsigned char velk_font_latin[], velk_font_latin_end[];
extern const unsigned char velk_font_latin_mono[], velk_font_latin_mono_end[];
}

namespace velk::render {

namespace {

// The pixel size the overlay fonts are baked at.
constexpr float OVERLAY_FONT_SIZE = 16.0f;
constexpr std::string_view OVERLAY_LOG = "velk_render::overlay";

// ImGui keeps its current context in one process-wide pointer, so the overlay
// passes of the window and of a video export take turns.
std::mutex& imgui_lock() { return imgui_context_lock(); }

class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* c) : guard_(imgui_lock()), prev_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(c);
  }
  ~ContextScope() { ImGui::SetCurrentContext(prev_); }

 private:
  std::lock_guard<std::mutex> guard_;
  ImGuiContext* prev_;
};

std::span<const std::uint8_t> span_of(const unsigned char* b, const unsigned char* e) {
  return {b, static_cast<std::size_t>(e - b)};
}

constexpr ImWchar LATIN_RANGES[] = {0x0020, 0x007E, 0x00A0, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0};

// Glyph ranges (pairs, zero-terminated) of every character a built-in face maps.
std::vector<ImWchar> ranges_of(std::span<const std::uint8_t> font) {
  std::vector<ImWchar> out;
  auto face = FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(font.begin(), font.end()));
  if (face) {
    for (char32_t c : (*face)->characters()) {
      if (c == 0 || c > 0xFFFF) continue;
      const auto w = static_cast<ImWchar>(c);
      if (!out.empty() && out.back() + 1 == w) {
        out.back() = w;
      } else {
        out.push_back(w);
        out.push_back(w);
      }
    }
  }
  out.push_back(0);
  return out;
}

// Kept for the process: the atlas reads its ranges whenever it is built.
const std::vector<ImWchar>& ui_text_ranges() {
  static const std::vector<ImWchar> r = ranges_of(builtin_font_ui_sans());
  return r;
}

const std::vector<ImWchar>& cjk_ranges(ImFontAtlas& atlas) {
  static const std::vector<ImWchar> r = [&] {
    ImFontGlyphRangesBuilder b;
    b.AddRanges(atlas.GetGlyphRangesJapanese());
    b.AddRanges(ui_text_ranges().data());
    ImVector<ImWchar> built;
    b.BuildRanges(&built);
    return std::vector<ImWchar>(built.begin(), built.end());
  }();
  return r;
}

ImFont* add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, std::string_view name, const ImWchar* ranges,
                 bool merge) {
  // The bytes are static or cached for the process. The toolkit copies font
  // data it does not own at every add (the Japanese font's megabytes once per
  // family), so it is handed them as its own and then told they are not,
  // which keeps it from freeing them.
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = true;
  cfg.MergeMode = merge;
  cfg.FontNo = 0;
  const std::size_t n = std::min(name.size(), sizeof cfg.Name - 1);
  std::copy_n(name.data(), n, cfg.Name);
  cfg.Name[n] = 0;
  const int before = atlas.ConfigData.Size;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                            OVERLAY_FONT_SIZE, &cfg, ranges);
  if (atlas.ConfigData.Size > before) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// The toolkit's defaults: DejaVu Sans (proportional) and DejaVu Sans Mono.
void add_default_fonts(ImFontAtlas& atlas) {
  add_font(atlas, builtin_font_latin(), FONT_LATIN, LATIN_RANGES, false);
  add_font(atlas, builtin_font_latin_mono(), FONT_LATIN_MONO, LATIN_RANGES, false);
}

std::shared_ptr<ImGuiContext> make_context() {
  ImGuiContext* ctx = nullptr;
  {
    std::lock_guard guard(imgui_lock());
    ImGuiContext* prev = ImGui::GetCurrentContext();
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendRendererName = "velk overlay painter";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    add_default_fonts(*io.Fonts);
    ImGui::SetCurrentContext(prev);
  }
  return std::shared_ptr<ImGuiContext>(ctx, [](ImGuiContext* c) {
    std::lock_guard guard(imgui_lock());
    ImGui::DestroyContext(c);
  });
}

}  // namespace

std::mutex& imgui_context_lock() {
  static std::mutex m;
  return m;
}

void forget_atlas_texture(ImFontAtlas& atlas) { atlas.SetTexID(nullptr); }

std::span<const std::uint8_t> builtin_font_ui_sans() { return span_of(velk_font_ui_sans, velk_font_ui_sans_end); }
std::span<const std::uint8_t> builtin_font_serif() { return span_of(velk_font_serif, velk_font_serif_end); }
std::span<const std::uint8_t> builtin_font_latin() { return span_of(velk_font_latin, velk_font_latin_end); }
std::span<const std::uint8_t> builtin_font_latin_mono() {
  return span_of(velk_font_latin_mono, velk_font_latin_mono_end);
}

void install_overlay_fonts(ImGuiContext& context, const std::optional<std::string>& font) {
  // The finder's cache keeps the bytes for the process, so the atlas may hold them.
  std::optional<FontBytes> cjk = find_japanese_font(font);
  ContextScope scope(&context);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const ImWchar* ui = ui_text_ranges().data();
  auto add_all = [&] {
    atlas.Clear();
    forget_atlas_texture(atlas);
    const ImWchar* jp = cjk_ranges(atlas).data();
    auto add_cjk = [&] {
      if (cjk) add_font(atlas, {(*cjk)->data(), (*cjk)->size()}, FONT_CJK, jp, true);
    };
    // Proportional: ui_sans, the defaults, cjk.
    add_font(atlas, builtin_font_ui_sans(), FONT_UI_SANS, ui, false);
    add_font(atlas, builtin_font_latin(), FONT_LATIN, LATIN_RANGES, true);
    add_cjk();
    // Monospace: the default, cjk.
    add_font(atlas, builtin_font_latin_mono(), FONT_LATIN_MONO, LATIN_RANGES, false);
    add_cjk();
    // Serif: serif, then the proportional family as it stands.
    add_font(atlas, builtin_font_serif(), FONT_SERIF, ui, false);
    add_font(atlas, builtin_font_ui_sans(), FONT_UI_SANS, ui, true);
    add_font(atlas, builtin_font_latin(), FONT_LATIN, LATIN_RANGES, true);
    add_cjk();
    return atlas.Build();
  };
  if (add_all()) return;
  // A font the parser accepts can still be refused by the glyph builder,
  // which then leaves every font of the atlas without glyphs: the built-in
  // fonts are baked again without it.
  if (cjk) {
    base::log::error(OVERLAY_LOG, "the Japanese font {} is rejected by the glyph builder; the overlays draw without it",
                     font ? *font : std::string("(the system's)"));
    cjk.reset();
    if (add_all()) return;
  }
  base::panic("the built-in overlay fonts do not build");
}

OverlayUi new_overlay_ui_context(UiLanguage language, std::optional<std::string> font) {
  OverlayUi ui;
  ui.font = std::move(font);
  ui.context = make_context();
  ui.language = language;
  ui.fonts = language == UiLanguage::Japanese ? 1 : 0;
  if (ui.fonts) install_overlay_fonts(*ui.context, ui.font);
  return ui;
}

std::vector<std::string> overlay_font_names(ImGuiContext& context) {
  ContextScope scope(&context);
  std::vector<std::string> out;
  for (const ImFontConfig& c : ImGui::GetIO().Fonts->ConfigData) out.emplace_back(c.Name);
  return out;
}

void render_overlay_ui(OverlayUi& ui, gpu::CommandEncoder& encoder, const OverlayTarget& target,
                       const std::function<void(ImDrawList&)>& paint) {
  if (!ui.painter || ui.painter->format() != target.format || !ui.context) {
    ui.painter = std::make_unique<ImGuiPainter>(target.device, target.format);
    ui.context = make_context();
    if (ui.fonts) install_overlay_fonts(*ui.context, ui.font);
  }
  ContextScope scope(ui.context.get());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(target.width), static_cast<float>(target.height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.DeltaTime = 1.0f / 60.0f;
  ui.painter->prepare_atlas(target.device, *io.Fonts);
  ImGui::NewFrame();
  paint(*ImGui::GetForegroundDrawList());
  ImGui::Render();
  ui.painter->draw(encoder, target, *ImGui::GetDrawData());
}

}  // namespace velk::render
