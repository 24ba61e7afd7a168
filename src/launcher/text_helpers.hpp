// Small text operations the settings pages share: coloured labels placed in
// the current toolkit layout, the one-line serif label of the path buttons,
// a wrapped layout with balanced lines, a path shortened to a width, the
// placeholder of a setting's value and the display text of a choice value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "settings/settings.hpp"
#include "velk/render/paint_list.hpp"

namespace velk {

using render::GalleyRef;
using render::Painter;
using render::PointRect;
using render::Rgba;
using render::TextStyle;

// What a label placed in the layout covers and whether it was hovered or clicked.
struct LabelResponse {
  PointRect rect;
  bool hovered = false;
  bool clicked = false;
};

// A label in the page's body text (proportional, 14 points, wrapped at the
// room left on the line) in the colour, placed at the current layout
// position of the toolkit window.
LabelResponse rich_text(Painter& painter, Rgba colour, std::string text);
LabelResponse rich_text_formatted(Painter& painter, Rgba colour, std::string_view text);

// "…" written as three full stops after an ASCII or Cyrillic letter or at the
// start of the text; a "…" right after a replaced one stays.
std::string adjust_ellipses(std::string_view text);

// The text with its ellipses adjusted, on one line in serif 19.5.
GalleyRef layout_serif_label(const Painter& painter, std::string_view text, Rgba colour);

// The text wrapped to at most the width (at least 10), at the narrowest
// width that keeps the number of lines, so that the lines come out about
// equally long. Lays out only.
GalleyRef wrapped_label(const Painter& painter, const std::string& text, TextStyle font, Rgba colour, float width);

// A form of the path that fits the width in the proportional family at 14
// points: the whole path, then forms that keep the first components and the
// last one around "…", then the last component cut down between two "…".
std::string fit_path(const Painter& painter, std::string_view path, float width);

// The placeholder of a value of the kind: 1-4, N, auto|ja|en, NAME, the
// text pattern, PATH or FILE.
std::string value_hint(const EntryKind& kind);

// The label of the value among the entry's choices; else "(not set)" for an
// empty value and the value itself otherwise.
std::string choice_value_text(UiLanguage language, const Entry& entry, std::string_view value);

}  // namespace velk
