/*
 * Lays out, places and shortens text for the settings pages. The label functions measure with the
 * painter, reserve the space in the Dear ImGui window and then paint at the same spot. The
 * wrapping and path functions only measure: they lay out candidate widths or strings until one
 * meets the limit. The remaining functions turn setting kinds and values into display strings and
 * need no painter.
 */
#include "launcher/text_helpers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "launcher/paint.hpp"
#include "settings/settings_store.hpp"
#include "velk/base/text.hpp"

namespace velk {

using render::TextFont;

namespace {

constexpr TextStyle BODY{TextFont::Proportional, 14.0f};
constexpr TextStyle PATH_FONT{TextFont::Proportional, 14.0f};

// True for any ASCII character, including digits and spaces, and for U+0410 to U+044F; U+0401 and
// U+0451 are listed apart because they lie outside that run.
bool takes_ascii_dots(char32_t prev) {
  return prev < 0x80 || (prev >= 0x410 && prev <= 0x44F) || prev == 0x401 || prev == 0x451;
}

float width_of(const Painter& p, const std::string& text) { return p.layout(text, PATH_FONT, {})->width; }

}  // namespace

LabelResponse rich_text_formatted(Painter& painter, Rgba colour, std::string_view text) {
  LabelResponse r;
  // Without a context or a current window nothing is painted, and the response keeps its empty
  // defaults.
  if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentWindowRead()) return r;
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  const GalleyRef g = painter.layout(std::string(text), BODY, colour, avail);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + g->width, pos.y + g->height));
  ImGui::ItemSize(bb);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  if (ImGui::ItemAdd(bb, id)) {
    r.hovered = ImGui::IsItemHovered();
    // Counts on the press, in the frame the button goes down, not on its release.
    r.clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  }
  r.rect = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
  paint_galley(painter, g, colour, pos.x, pos.y);
  return r;
}

LabelResponse rich_text(Painter& painter, Rgba colour, std::string text) {
  return rich_text_formatted(painter, colour, text);
}

std::string adjust_ellipses(std::string_view text) {
  if (text.find("\u2026") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 4);
  std::size_t pos = 0;
  char32_t prev = 0;
  bool first = true;
  while (pos < text.size()) {
    const std::size_t at = pos;
    // utf8_next moves pos past the character, so the bytes from at to pos are what gets copied
    // unchanged.
    const char32_t c = base::utf8_next(text, pos);
    if (c == U'\u2026' && (first || takes_ascii_dots(prev))) out += "...";
    else out.append(text.substr(at, pos - at));
    // A replaced "…" is the previous character of the next one, so it is not a letter.
    prev = c;
    first = false;
  }
  return out;
}

GalleyRef layout_serif_label(const Painter& painter, std::string_view text, Rgba colour) {
  return painter.layout(adjust_ellipses(text), {TextFont::Serif, 19.5f}, colour);
}

GalleyRef wrapped_label(const Painter& painter, const std::string& text, TextStyle font, Rgba colour, float width) {
  const float w = std::max(width, 10.0f);
  GalleyRef full = painter.layout(text, font, colour, w);
  const std::size_t n = full->rows.size();
  if (n < 2) return full;
  // hi starts at a width that gives n rows and moves only to widths that give no more, so it stays
  // usable throughout. Twelve halvings shrink the 0.6 * w range by 4096: for w = 400 the search
  // ends within about 0.06 points.
  float lo = 0.4f * w, hi = w;
  for (int i = 0; i < 12; ++i) {
    const float mid = (lo + hi) / 2;
    if (painter.layout(text, font, colour, mid)->rows.size() > n) lo = mid;
    else hi = mid;
  }
  // Rounded up, because rounding down could go below the narrowest width found and add a row.
  return painter.layout(text, font, colour, std::ceil(hi));
}

std::string fit_path(const Painter& painter, std::string_view path, float width) {
  // A path that mixes both separators is rejoined with a forward slash.
  const bool backslash = path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos;
  const std::string s = backslash ? "\\" : "/";
  std::string_view trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one step past the end to store the last component, so parts holds at least one
  // entry even for an empty path, and back() and parts[0] are valid. A leading separator gives an
  // empty first component: "/a/b" splits into "", "a" and "b", and joining puts the slash back.
  for (std::size_t i = 0; i <= trimmed.size(); ++i) {
    if (i == trimmed.size() || trimmed[i] == '/' || trimmed[i] == '\\') {
      parts.push_back(trimmed.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::size_t N = parts.size();
  const std::string last(parts.back());
  const std::string c0(parts[0]);
  const std::string dots = "\u2026";
  std::vector<std::string> candidates;
  if (N >= 4) {
    candidates.push_back(c0 + s + std::string(parts[1]) + s + dots + s + last);
    candidates.push_back(c0 + s + dots + s + last);
    candidates.push_back(dots + s + last);
  } else if (N == 3) {
    candidates.emplace_back(trimmed);
    candidates.push_back(c0 + s + dots + s + last);
    candidates.push_back(dots + s + last);
  } else if (N == 2) {
    candidates.emplace_back(trimmed);
    candidates.push_back(dots + s + last);
  } else {
    candidates.emplace_back(trimmed);
  }
  // The forms are listed from the most components kept to the fewest, so the first that fits tells
  // the most.
  for (const std::string& c : candidates)
    if (width_of(painter, c) <= width) return c;
  // The last component loses characters from its end until the form fits.
  std::string t = last;
  while (true) {
    std::string form = dots + s + t + dots;
    // An empty t ends the loop whatever the width, so the result can still be too wide; each other
    // round removes at least one byte.
    if (t.empty() || width_of(painter, form) <= width) return form;
    // Steps back over UTF-8 continuation bytes so that a whole character goes: "aé" has three
    // bytes, cut moves from 2 to 1, and "a" remains.
    std::size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
}

std::string value_hint(const EntryKind& kind) {
  switch (kind.tag) {
    case EntryTag::Bool: return {};
    case EntryTag::Range: {
      // As unsigned the span is exact for every pair with max >= min; a
      // reversed pair wraps to a huge span and takes "N" as well.
      const std::uint64_t span = static_cast<std::uint64_t>(kind.max) - static_cast<std::uint64_t>(kind.min);
      // A range of 1 to 4 gives "1-4" and 0 to 1000 is still written out, while 0 to 1001 gives
      // "N".
      if (kind.max >= kind.min && span <= 1000) return std::to_string(kind.min) + "-" + std::to_string(kind.max);
      return "N";
    }
    case EntryTag::Choice: {
      if (kind.choices.size() >= 10) return "NAME";
      std::string out;
      for (std::size_t i = 0; i < kind.choices.size(); ++i) {
        if (i) out += '|';
        out += kind.choices[i];
      }
      return out;
    }
    case EntryTag::Text: return std::string(kind.hint);
    case EntryTag::Dir: return "PATH";
    case EntryTag::File: return "FILE";
  }
  return {};
}

std::string choice_value_text(UiLanguage language, const Entry& entry, std::string_view value) {
  // The label is looked up before the empty test, so a choice whose value is empty can show its
  // own label.
  if (auto label = choice_label(language, entry, value)) return *label;
  if (value.empty()) return std::string(tr(language, "not_set"));
  return std::string(value);
}

}  // namespace velk
