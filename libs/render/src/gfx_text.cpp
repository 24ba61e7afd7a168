// Game text drawn into textures: the layout of one request (translated text is
// fitted to its width by the pack's rule, untranslated text is drawn as the
// game placed it), its image, and the write into the slot's band. Also the
// pack's hand-over to the renderer.
#include <algorithm>
#include <cmath>

#include "velk/base/log.hpp"
#include "velk/base/sjis.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/text_image.hpp"

namespace velk::render {

namespace {

constexpr std::string_view TEXT_LOG = "velk_render::text";

// The two lines of a wrapped text: cut at the whitespace nearest the middle
// character (the earlier one on a tie), or at the middle without whitespace.
std::pair<std::string, std::string> split_in_two(std::string_view text) {
  std::vector<std::size_t> starts;  // byte offset of each character
  std::vector<bool> space;
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    space.push_back(base::is_white_space(base::utf8_next(text, pos)));
  }
  const std::size_t n = starts.size(), m = n / 2;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    if (!space[i]) continue;
    const std::size_t d = i > m ? i - m : m - i;
    if (!best || d < (*best > m ? *best - m : m - *best)) best = i;
  }
  if (!best) {
    const std::size_t cut = m < n ? starts[m] : text.size();
    return {std::string(text.substr(0, cut)), std::string(text.substr(cut))};
  }
  std::size_t end = *best;  // first line: characters before the whitespace, trailing whitespace gone
  while (end > 0 && space[end - 1]) --end;
  std::size_t begin = *best;  // second line: from the whitespace, leading whitespace gone
  while (begin < n && space[begin]) ++begin;
  const std::size_t first_end = end < n ? starts[end] : text.size();
  const std::size_t second = begin < n ? starts[begin] : text.size();
  return {std::string(text.substr(0, first_end)), std::string(text.substr(second))};
}

std::string source_text(const output::TextNode& node) {
  if (const auto* t = node.as_text()) return base::sjis_decode(t->text);
  return output::expand(output::PackTexts{}, node);
}

}  // namespace

LaidOutText layout_text(const output::DrawText& req, const PackTextState& pack, const FontChain& chain,
                       std::uint32_t s) {
  LaidOutText result;
  const std::uint32_t H = req.band_height;
  // 2-3. The text as shown, and whether the pack changed it.
  const std::string text = output::expand(pack.texts, req.text);
  result.translated = !pack.texts.empty() && text != source_text(req.text);
  const float S = 2.0f * static_cast<float>(H) - 2.0f;
  const float fs = static_cast<float>(s);
  auto& lines = result.lines;
  auto& faces = result.faces;
  if (!result.translated) {
    // 5. Japanese game text: the dialogue face alone, where the game put it.
    lines.push_back({text, S * fs, 1.0f, 2.0f * req.left_x * fs, 0.0f});
    if (chain.dialogue_face) faces.push_back(chain.dialogue_face.get());
    return result;
  }
  // 6. A translation, fitted into the width its alignment leaves.
  faces = chain.faces();
  const auto fit_it = pack.fit_modes.find(static_cast<formats::PackTarget>(req.target));
  const formats::FitMode fit = fit_it == pack.fit_modes.end() ? formats::FitMode::Shrink : fit_it->second;
  float A;
  if (req.align == 0) {
    A = req.limit_x - req.left_x;
  } else if (req.align == 1) {
    const float m = std::fmin(req.anchor_x, req.limit_x - req.anchor_x);
    A = 2.0f * (std::isnan(m) ? req.anchor_x : m);
  } else {
    A = req.anchor_x;
  }
  const float A2 = std::fmax(A, 1.0f) * 2.0f;
  const float w0 = measure_text_width(faces, text, S);
  std::vector<std::pair<std::string, float>> parts;  // text, line top
  float L = S;
  if (fit == formats::FitMode::Wrap && w0 > A2) {
    auto [a, b] = split_in_two(text);
    L = S / 2;
    parts = {{std::move(a), 0.0f}, {std::move(b), S / 2}};
  } else {
    parts = {{text, 0.0f}};
  }
  for (auto& [line, T] : parts) {
    const float w = measure_text_width(faces, line, L);
    float size = L, squeeze = 1.0f, top = T;
    if (w > A2) {
      const float k = std::fmin(1.0f, std::fmax(0.5f, A2 / std::fmax(w, 1.0f)));
      if (fit == formats::FitMode::Shrink) {
        size = k * L;
        top += (1.0f - k) * L * 0.5f;
      } else if (fit == formats::FitMode::Squeeze || fit == formats::FitMode::Wrap) {
        squeeze = k;
      }
    }
    const float D = measure_text_width(faces, line, size) * squeeze * 0.5f;
    float left;
    if (req.align == 0) {
      left = req.left_x;
    } else if (req.align == 2) {
      left = std::fmax(std::trunc(req.anchor_x - D), 0.0f);
    } else {
      left = std::fmax(std::trunc(req.anchor_x - D * 0.5f), 0.0f);
    }
    lines.push_back({std::move(line), size * fs, squeeze, 2.0f * left * fs, top * fs});
  }
  return result;
}

bool Gfx::draw_text(const output::DrawText& req) {
  const std::uint32_t W = req.band_width, H = req.band_height;
  if (H > formats::port_choices::TEXT_BAND_HEIGHT_MAX) {
    base::log::warn(TEXT_LOG, "text band of {} rows for slot {} is taller than {}; not drawn", H, req.slot,
                    formats::port_choices::TEXT_BAND_HEIGHT_MAX);
    return false;
  }
  // 1. The slot's scale (a missing slot is laid out and composed, not written).
  const bool live = req.slot < textures_.size() && textures_[req.slot].live();
  const std::uint32_t s = live ? std::max<std::uint32_t>(textures_[req.slot].scale, 1) : 1;
  // 4. The chain, built once for the current fonts.
  if (!font_chain_) {
    const std::vector<std::string_view> candidates(font_candidates.begin(), font_candidates.end());
    font_chain_ = build_font_chain(dialogue_font_, text_state_.fonts, candidates);
  }
  const LaidOutText layout = layout_text(req, text_state_, *font_chain_, s);
  const auto& lines = layout.lines;
  const auto& faces = layout.faces;
  // 8. The image, made only for the part of the band that lands in the slot.
  if (!live || W == 0 || H == 0) return true;
  const GpuTexture& t = textures_[req.slot];
  const std::uint32_t cw = std::min(W, t.width), ch = std::min(H, t.height > req.top ? t.height - req.top : 0);
  if (cw == 0 || ch == 0) return true;
  CoverageCanvas canvas = make_text_canvas(W, H, s);
  for (const auto& line : lines) rasterize_line(faces, line, canvas);
  auto image = compose_text_image_cut(canvas, req.r, req.g, req.b, W, H, req.shade, s, cw, ch);
  write_texture_region(req.slot, 0, req.top, cw, ch, image, s);
  return true;
}

std::shared_ptr<const formats::MountedPack> mount_pack_for_renderer(std::shared_ptr<const formats::MountedPack> pack,
                                                                    output::FrameSink& sink) {
  Gfx* gfx = output::sink_cast<Gfx>(sink);
  if (!pack) {
    if (gfx) gfx->set_text_state({});
    return nullptr;
  }
  if (gfx) {
    PackTextState state;
    state.fonts = pack->fonts;
    state.texts = pack->texts;
    state.fit_modes = pack->targets;
    gfx->set_text_state(std::move(state));
  }
  if (pack->texts.empty() && (!pack->images || pack->images->empty())) return nullptr;
  return pack;
}

std::optional<std::string> lookup_music_comment(const output::PackTexts& texts, const output::TextOrigin& origin) {
  const auto key = output::text_origin_key(origin);
  if (!key) return std::nullopt;
  const auto it = texts.find(*key);
  if (it == texts.end()) return std::nullopt;
  return it->second;
}

}  // namespace velk::render
