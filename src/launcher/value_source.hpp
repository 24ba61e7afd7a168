// The note beside a settings row, shown with the developer rows, that says
// where the row's value comes from: edited here, bundled, port.cfg, an
// environment variable or a command-line option.
#pragma once

#include <optional>
#include <string>

#include "i18n/i18n.hpp"
#include "settings/settings_store.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

struct SourceNote {
  std::string text;
  render::Rgba colour;
  bool operator==(const SourceNote&) const = default;
};

inline constexpr render::Rgba NOTE_CHANGED{202, 194, 209, 255};
inline constexpr render::Rgba NOTE_OVERRIDE{232, 207, 180, 255};
inline constexpr render::Rgba NOTE_WEAK{140, 134, 152, 255};  // the style's weak text

// The note of a row; none for a value that still has its default.
std::optional<SourceNote> value_source_note(const SettingsRow& row, UiLanguage language);

// Adds the row's note to the current layout as a label; nothing without a note.
void value_source_row(render::Painter& painter, const SettingsRow& row, UiLanguage language);

}  // namespace velk
