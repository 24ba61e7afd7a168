// Touch layout: the two default layouts, mirroring for the left-hand side,
// and the setting text's parser and canonical writer.
#include "touch_layout.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "settings_parsers.hpp"

namespace velk {

// Must stay in the order of TouchControlKind: parse_control casts an index found here to the enum,
// and write_list indexes with the kind.
const std::array<std::string_view, 9> TOUCH_CONTROL_NAMES = {
    "move", "stick", "shot", "bomb", "focus", "pause", "skip", "auto", "menu",
};

namespace {

using K = TouchControlKind;

// The move zone's w and h are fractions of the area; the buttons' are millimetres.
const TouchControl DEFAULT_LANDSCAPE[] = {
    {0.3f, 0.5f, 0.6f, 1.0f, 1, K::Move, true},      {0.1f, 0.7f, 24, 24, 1, K::Stick, true},
    {0.935f, 0.75f, 15, 15, 1, K::Shot, true},       {0.94f, 0.47f, 11, 11, 1, K::Bomb, true},
    {0.835f, 0.9f, 12, 12, 1, K::Focus, true},       {0.85f, 0.57f, 8, 8, 1, K::Auto, true},
    {0.85f, 0.09f, 8, 8, 1, K::Skip, true},          {0.95f, 0.09f, 8, 8, 1, K::Pause, true},
    {0.04f, 0.09f, 8, 8, 1, K::Menu, true},
};
// The move zone is centred, so 0.275 with width 0.55 spans 0 to 0.55 across, and 0.835 with height
// 0.33 spans 0.67 to 1 down.
const TouchControl DEFAULT_PORTRAIT[] = {
    {0.275f, 0.835f, 0.55f, 0.33f, 1, K::Move, true}, {0.22f, 0.85f, 24, 24, 1, K::Stick, true},
    {0.84f, 0.85f, 15, 15, 1, K::Shot, true},         {0.84f, 0.7f, 11, 11, 1, K::Bomb, true},
    {0.62f, 0.93f, 12, 12, 1, K::Focus, true},        {0.62f, 0.78f, 8, 8, 1, K::Auto, true},
    {0.72f, 0.06f, 8, 8, 1, K::Skip, true},           {0.9f, 0.06f, 8, 8, 1, K::Pause, true},
    {0.08f, 0.06f, 8, 8, 1, K::Menu, true},
};

// Compares floats exactly, without a tolerance, so the smallest change of a number makes a layout
// differ from the default.
bool control_eq(const TouchControl& a, const TouchControl& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.opacity == b.opacity && a.kind == b.kind &&
         a.visible == b.visible;
}

// Order counts: the same controls in another order are not equal, and touch_layout_text then
// writes them out.
bool list_eq(const std::vector<TouchControl>& a, const std::vector<TouchControl>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!control_eq(a[i], b[i])) return false;
  return true;
}

// Gives one part more than there are separators, so an empty text yields one empty part and "a;;b"
// yields three. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The extra round at i == text.size() closes the last part, which has no separator after it.
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Needs exactly seven fields, each trimmed first. Names are matched exactly, and the first bad
// field ends the parse with an error that quotes it.
Expected<TouchControl, std::string> parse_control(std::string_view control) {
  std::vector<std::string_view> fields = split(control, ',');
  for (auto& f : fields) f = trim(f);
  if (fields.size() != 7) return fail(fmt::format("{}: expected name,x,y,w,h,opacity,visible", control));
  TouchControl c;
  std::size_t kind = 0;
  while (kind < TOUCH_CONTROL_NAMES.size() && TOUCH_CONTROL_NAMES[kind] != fields[0]) ++kind;
  if (kind == TOUCH_CONTROL_NAMES.size()) return fail(fmt::format("{}: unknown control", fields[0]));
  c.kind = static_cast<TouchControlKind>(kind);
  float* numbers[] = {&c.x, &c.y, &c.w, &c.h, &c.opacity};
  for (std::size_t i = 0; i < 5; ++i) {
    auto v = parse_setting_f32(fields[i + 1]);
    // Infinities and NaN are refused here, because a NaN would pass through the opacity clamp
    // below and on into the placement arithmetic.
    if (!v || !std::isfinite(*v)) return fail(fmt::format("{}: expected a number", fields[i + 1]));
    *numbers[i] = *v;
  }
  auto visible = parse_bool_setting(fields[6]);
  if (!visible) return fail(std::move(visible.error()));
  c.visible = *visible;
  // Only the opacity is limited. Positions and sizes are kept as given, and touch_button_rect
  // brings them into the area when it places the control.
  c.opacity = std::clamp(c.opacity, 0.0f, 1.0f);
  return c;
}

// Kinds the text left out keep their default controls, in the default's order.
void fill_missing(std::vector<TouchControl>& list, const std::vector<TouchControl>& defaults) {
  // The length is taken before anything is appended, so defaults are compared with the parsed
  // controls alone. A text with only "shot" keeps shot first, followed by move, stick, bomb and
  // the rest.
  const std::size_t parsed = list.size();
  for (const TouchControl& d : defaults) {
    bool present = false;
    for (std::size_t i = 0; i < parsed; ++i) present = present || list[i].kind == d.kind;
    if (!present) list.push_back(d);
  }
}

void write_list(std::string& out, const std::vector<TouchControl>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TouchControl& c = list[i];
    if (i > 0) out += ';';
    // fmt writes a float as the shortest decimal that reads back to the same value.
    out += fmt::format("{},{},{},{},{},{},{}", TOUCH_CONTROL_NAMES[static_cast<std::size_t>(c.kind)], c.x, c.y, c.w,
                       c.h, c.opacity, c.visible ? "true" : "false");
  }
}

}  // namespace

TouchLayout TouchLayout::default_layout() {
  return TouchLayout{{std::begin(DEFAULT_LANDSCAPE), std::end(DEFAULT_LANDSCAPE)},
                     {std::begin(DEFAULT_PORTRAIT), std::end(DEFAULT_PORTRAIT)}};
}

void mirror_touch_list(std::vector<TouchControl>& list) {
  // Rounding takes off the float error of the subtraction: 0.935 becomes exactly the float 0.065,
  // which is written short, and mirroring again gives 0.935 back.
  for (TouchControl& c : list) c.x = std::round((1.0f - c.x) * 10000.0f) / 10000.0f;
}

void mirror_touch_layout(TouchLayout& layout) {
  mirror_touch_list(layout.landscape);
  mirror_touch_list(layout.portrait);
}

// The move zone is cut to the 0 to 1 range before scaling: centre 0.3 and width 0.6 in an area 640
// wide at x 0 give cx 192 and hw 192. The other kinds take their radius from the width alone; h is
// not used for them.
TouchRect touch_button_rect(const TouchArea& area, const TouchControl& c) {
  TouchRect out;
  out.opacity = c.opacity;
  out.kind = c.kind;
  if (c.kind == TouchControlKind::Move) {
    const float lo_x = std::max(c.x - c.w / 2.0f, 0.0f), hi_x = std::min(c.x + c.w / 2.0f, 1.0f);
    const float lo_y = std::max(c.y - c.h / 2.0f, 0.0f), hi_y = std::min(c.y + c.h / 2.0f, 1.0f);
    out.cx = area.x + (lo_x + hi_x) / 2.0f * area.w;
    out.cy = area.y + (lo_y + hi_y) / 2.0f * area.h;
    out.hw = std::max(hi_x - lo_x, 0.0f) * area.w / 2.0f;
    out.hh = std::max(hi_y - lo_y, 0.0f) * area.h / 2.0f;
    return out;
  }
  // A negative size from port.cfg would turn the clamp's bounds round.
  const float r = std::max(c.w * area.px_per_mm * 0.5f, 0.0f);
  auto place = [r](float f, float origin, float size) {
    // std::clamp needs its lower bound not to exceed the upper one, so a control as large as the
    // area or larger is centred instead. The negated test also catches a NaN.
    if (!(2.0f * r < size)) return origin + 0.5f * size;
    // At the default density a 15 mm button has a radius of about 47.2, so x 0.935 of 640 moves
    // from 598.4 to about 592.8 to stay inside.
    return std::clamp(f * size + origin, origin + r, origin + size - r);
  };
  out.cx = place(c.x, area.x, area.w);
  out.cy = place(c.y, area.y, area.h);
  out.hw = out.hh = r;
  return out;
}

TouchLayout default_touch_layout(bool mirror) {
  TouchLayout layout = TouchLayout::default_layout();
  if (mirror) mirror_touch_layout(layout);
  return layout;
}

bool touch_layout_eq(const TouchLayout& a, const TouchLayout& b) {
  return list_eq(a.landscape, b.landscape) && list_eq(a.portrait, b.portrait);
}

// Any error rejects the whole text; no partly read layout is returned. A side may appear more than
// once, and its controls are then appended to the same list.
Expected<TouchLayout, std::string> parse_touch_layout(std::string_view text, bool mirror) {
  const auto t = trim(text);
  const TouchLayout defaults = default_touch_layout(mirror);
  if (t.empty()) return defaults;
  TouchLayout layout;
  for (std::string_view part : split(t, '|')) {
    const auto colon = part.find(':');
    if (colon == std::string_view::npos) return fail(std::string("expected L:<controls>|P:<controls>"));
    const auto side = trim(part.substr(0, colon));
    if (side != "L" && side != "P") return fail(fmt::format("{}: expected L or P", part.substr(0, colon)));
    auto& list = side == "L" ? layout.landscape : layout.portrait;
    for (std::string_view control : split(part.substr(colon + 1), ';')) {
      control = trim(control);
      // Skipping empty parts allows a trailing ';' and a bare "L:", which leaves that list wholly
      // to the defaults.
      if (control.empty()) continue;
      auto c = parse_control(control);
      if (!c) return fail(std::move(c.error()));
      list.push_back(*c);
    }
  }
  // The defaults are already mirrored when asked for, so filled-in controls land on the chosen
  // side, while parsed ones keep the x they were given.
  fill_missing(layout.landscape, defaults.landscape);
  fill_missing(layout.portrait, defaults.portrait);
  return layout;
}

// An empty result stands for the default of one side only, so the text must be parsed with a
// mirror flag equal to side_left to give the same layout back.
std::string touch_layout_text(const TouchLayout& layout, bool side_left) {
  if (touch_layout_eq(layout, default_touch_layout(side_left))) return {};
  std::string out = "L:";
  write_list(out, layout.landscape);
  out += "|P:";
  write_list(out, layout.portrait);
  return out;
}

}  // namespace velk
