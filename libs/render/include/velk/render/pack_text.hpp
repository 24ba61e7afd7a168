// What the renderer keeps of a mounted translation pack for drawing game text,
// and the mount step that hands a pack to the renderer.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velk/formats/content.hpp"
#include "velk/output/frame_sink.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::render {

struct PackTextState {
  std::vector<std::vector<std::uint8_t>> fonts;  // in pack order
  output::PackTexts texts;
  std::map<formats::PackTarget, formats::FitMode> fit_modes;

  bool empty() const { return fonts.empty() && texts.empty() && fit_modes.empty(); }
};

// Hands the pack's fonts, texts and fit modes to the renderer when the sink is
// one (its font chain is then built again on the next text draw), and answers
// the pack when it holds at least one text or image, else none. With no pack
// the renderer's pack state and font chain are cleared, so a renderer that
// outlives a session never shows the last session's translation.
std::shared_ptr<const formats::MountedPack> mount_pack_for_renderer(std::shared_ptr<const formats::MountedPack> pack,
                                                                    output::FrameSink& sink);

// The pack text under the origin's key; none when the origin has no key or
// the table has no such entry.
std::optional<std::string> lookup_music_comment(const output::PackTexts& texts, const output::TextOrigin& origin);

}  // namespace velk::render
