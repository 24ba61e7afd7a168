// The declarative settings page's bridge.
#include "markupui/settings_page.hpp"

#include <algorithm>
#include <limits>

#include "velk/ui/wrap.hpp"

namespace velk::markupui {

namespace {

// Lists, callbacks and page properties go to this global, while flags such as touch, wide, dp and
// input_mode go to Global::UiMetrics.
constexpr Global BRIDGE = Global::SettingsBridge;

// Panel placement in menu points.
constexpr float SIDE_PANEL_AT = 421.33f, SIDE_CONTENT_INSET = 52.0f, SIDE_RIGHT_GAP = 44.0f;
// The _AT values are multiplied by the picture scale, while insets, gaps and the minimum room are
// plain points. The minimum room caps the panel's left edge, so a narrow window pushes the panel
// left over the picture.
constexpr float OVERLAY_PANEL_AT = 360.0f, OVERLAY_PANEL_MIN_ROOM = 534.0f, OVERLAY_CONTENT_INSET = 36.0f,
                OVERLAY_RIGHT_GAP = 28.0f;
constexpr float WIDE_PANEL_AT = 416.0f, WIDE_CONTENT_INSET = 48.0f, WIDE_RIGHT_GAP = 16.0f, WIDE_EDGE_GAP = 64.0f;
constexpr float SIDE_COLUMN_LEFT = 20.0f, SIDE_COLUMN_GAP = 36.0f;
// Splits the hints into two lists: five hints give three in hints_first and two in hints_rest.
constexpr std::size_t HINTS_FIRST = 3;

// An index from the markup: negative matches nothing.
std::size_t index_of(const Prop& p) {
  // A value that is not an int32, a float included, gives the same maximum as a negative one.
  const auto* v = std::get_if<std::int32_t>(&p);
  if (!v || *v < 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(*v);
}

std::int32_t int_of(const Prop& p) {
  const auto* v = std::get_if<std::int32_t>(&p);
  return v ? *v : 0;
}

float float_of(const Prop& p) {
  if (const auto* f = std::get_if<float>(&p)) return *f;
  // Whole numbers may arrive as integers; without this branch a 1 would read as 0.
  if (const auto* i = std::get_if<std::int32_t>(&p)) return static_cast<float>(*i);
  return 0.0f;
}

// Gives none for an empty index and for one above the int32 maximum, such as the "matches nothing"
// value from index_of, which a plain cast would turn into an unrelated number.
std::int32_t index32(std::optional<std::size_t> i, std::int32_t none) {
  if (!i) return none;
  return *i > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? none
                                                                                 : static_cast<std::int32_t>(*i);
}

std::vector<std::string> owned(const std::vector<std::string_view>& views) {
  // Copies the views into strings, so a record does not depend on the text they point into.
  return {views.begin(), views.end()};
}

}  // namespace

// Splits each hint's keys at spaces into separate caps. "Ⓐ Esc" becomes a circled "A" and an
// uncircled "Esc"; doubled spaces leave empty pieces, which are dropped.
std::vector<Record> hint_rows_to_model(const std::vector<portmenu::HintPair>& hints) {
  std::vector<Record> rows;
  for (const portmenu::HintPair& h : hints) {
    std::vector<Record> caps;
    std::string_view keys = h.keys;
    while (!keys.empty()) {
      const std::size_t space = keys.find(' ');
      const std::string_view piece = keys.substr(0, space);
      if (!piece.empty()) {
        const bool a = piece == "Ⓐ", b = piece == "Ⓑ";
        caps.push_back(Record{}.with("text", std::string(a ? "A" : b ? "B" : piece)).with("circled", a || b));
      }
      // The last piece has no space after it. Without this break, npos + 1 would wrap to 0,
      // nothing would be removed and the loop would never end.
      if (space == std::string_view::npos) break;
      keys.remove_prefix(space + 1);
    }
    rows.push_back(Record{}.with("keys", std::move(caps)).with("label", h.label));
  }
  return rows;
}

std::unique_ptr<SettingsPage> SettingsPage::set_models(MenuGlobals& globals) {
  std::unique_ptr<SettingsPage> page(new SettingsPage(globals));
  globals.reset_list(BRIDGE, "rows", {});
  // The callbacks capture the queue rather than the page and only append to it. The model is not
  // touched until sync drains the queue.
  auto queue = page->queue_;
  using K = SettingsPageEvent::Kind;
  globals.on_callback(BRIDGE, "activate", [queue](CallbackArgs a) {
    // A missing argument is queued as SIZE_MAX, the same value index_of gives for a negative
    // index.
    queue->push_back({K::ActivateRow, 0, 0, a.empty() ? SIZE_MAX : index_of(a[0]), 0});
  });
  globals.on_callback(BRIDGE, "back", [queue](CallbackArgs) { queue->push_back({K::Back}); });
  globals.on_callback(BRIDGE, "choose", [queue](CallbackArgs a) {
    // The row comes first and the choice second; each falls back to SIZE_MAX on its own.
    queue->push_back({K::Choose, 0, 0, a.size() > 0 ? index_of(a[0]) : SIZE_MAX, a.size() > 1 ? index_of(a[1]) : SIZE_MAX});
  });
  globals.on_callback(BRIDGE, "set_value", [queue](CallbackArgs a) {
    queue->push_back({K::SetFraction, 0, a.size() > 1 ? float_of(a[1]) : 0.0f, a.size() > 0 ? index_of(a[0]) : SIZE_MAX, 0});
  });
  globals.on_callback(BRIDGE, "step", [queue](CallbackArgs a) {
    // A missing or non-integer step becomes 0, and the event is still queued.
    queue->push_back({K::Step, a.size() > 1 ? int_of(a[1]) : 0, 0, a.size() > 0 ? index_of(a[0]) : SIZE_MAX, 0});
  });
  globals.on_callback(BRIDGE, "select_section", [queue](CallbackArgs a) {
    queue->push_back({K::SelectSection, 0, 0, a.empty() ? SIZE_MAX : index_of(a[0]), 0});
  });
  return page;
}

void SettingsPage::bind(bool touch) {
  // Drops events queued before this binding, so old clicks do not reach the model at the next
  // sync.
  queue_->clear();
  globals_.set_property(BRIDGE, "list_position", 0.0f);
  // sync takes a negative row as no hover, so no row is reported until this property changes.
  globals_.set_property(BRIDGE, "ui_row", std::int32_t{-1});
  globals_.set_property(Global::UiMetrics, "touch", touch);
}

// Returns false and sends nothing when the texts equal the last ones sent. The cached copy also
// gives refresh_rows the reset row's label and help, so a change there shows at the next refresh.
bool SettingsPage::set_page(const SettingsPageTexts& t) {
  if (texts_ && *texts_ == t) return false;
  globals_.set_property(BRIDGE, "heading", t.heading);
  globals_.set_property(BRIDGE, "caption", t.caption);
  globals_.set_property(BRIDGE, "back_label", t.back_label);
  globals_.set_property(BRIDGE, "back_key", t.back_key);
  globals_.set_property(BRIDGE, "prev_tab_key", t.prev_tab_key);
  globals_.set_property(BRIDGE, "next_tab_key", t.next_tab_key);
  globals_.set_property(BRIDGE, "device_line", t.device_line);
  globals_.set_property(BRIDGE, "reset_question", ui::insert_phrase_breaks(t.reset_question));
  // Keeps both ranges inside the vector: with two hints, the first list takes both and the second
  // is empty.
  const std::size_t first = std::min(t.hints.size(), HINTS_FIRST);
  globals_.reset_list(BRIDGE, "hints_first",
                      hint_rows_to_model({t.hints.begin(), t.hints.begin() + static_cast<std::ptrdiff_t>(first)}));
  globals_.reset_list(BRIDGE, "hints_rest",
                      hint_rows_to_model({t.hints.begin() + static_cast<std::ptrdiff_t>(first), t.hints.end()}));
  texts_ = t;
  return true;
}

void SettingsPage::apply_menu_layout(const FrameGeometry& g, HostWindowRecord& host) {
  const portmenu::MenuFrameLayout& l = g.layout;
  // A zero or negative scale falls back to 1, since every length below is divided by it.
  const float ppp = l.pixels_per_point > 0.0f ? l.pixels_per_point : 1.0f;
  const auto pt = [ppp](float px) { return px / ppp; };
  const float W = pt(static_cast<float>(g.width)), H = pt(static_cast<float>(g.height));
  const float L = pt(static_cast<float>(g.insets[0])), T = pt(static_cast<float>(g.insets[1]));
  const float R = pt(static_cast<float>(g.insets[2])), B = pt(static_cast<float>(g.insets[3]));
  const float x0 = pt(l.picture_origin[0]);
  // Points per picture unit, taking the picture as 640 units wide: 1280 pixels at 2 pixels per
  // point is 640 points, so the scale is 1.
  const float s = pt(l.picture_size[0]) / 640.0f;
  const float w = W - R;
  globals_.set_property(Global::UiMetrics, "wide", l.mode == portmenu::LayoutMode::Wide);
  globals_.set_property(Global::UiMetrics, "dp", l.scale_factor / ppp);
  float panel_left = 0, content_left = 0, content_width = 0;
  switch (l.mode) {
    case portmenu::LayoutMode::Side:
      panel_left = x0 + SIDE_PANEL_AT * s;
      content_left = panel_left + SIDE_CONTENT_INSET;
      content_width = w - SIDE_RIGHT_GAP - content_left;
      break;
    case portmenu::LayoutMode::Overlay:
      // With x0 = 0 and s = 1, a usable right edge of 1000 gives min(360, 466) = 360, while 800
      // gives min(360, 266) = 266.
      panel_left = std::min(x0 + OVERLAY_PANEL_AT * s, w - OVERLAY_PANEL_MIN_ROOM);
      content_left = panel_left + OVERLAY_CONTENT_INSET;
      content_width = w - OVERLAY_RIGHT_GAP - content_left;
      break;
    case portmenu::LayoutMode::Wide:
      panel_left = x0 + WIDE_PANEL_AT * s;
      content_left = panel_left + WIDE_CONTENT_INSET;
      // The tighter of two right limits wins. In a 1000-point window with no right inset it is
      // min(984, 936) = 936; once the inset exceeds 48 points, the inset-based limit takes over.
      content_width = std::min(w - WIDE_RIGHT_GAP, W - WIDE_EDGE_GAP) - content_left;
      break;
  }
  const float side_left = L + SIDE_COLUMN_LEFT;
  // The markup gets these as a bare list of floats, so the order is part of the contract and must
  // change on both sides together.
  const std::array<float, 8> geometry{H - B, panel_left, x0 - SIDE_COLUMN_GAP - side_left, x0, side_left, T,
                                      content_width, content_left};
  if (!geometry_ || *geometry_ != geometry) {
    globals_.set_property(BRIDGE, "panel_geometry", std::vector<float>(geometry.begin(), geometry.end()));
    geometry_ = geometry;
  }
  // Touches the host window only when its size or scale differs. The changed flag is only raised
  // here, never cleared.
  if (host.width != g.width || host.height != g.height || host.pixels_per_point != ppp) {
    host.width = g.width;
    host.height = g.height;
    host.pixels_per_point = ppp;
    globals_.set_window_scale(ppp);
    globals_.resize_window(W, H);
    host.changed = true;
  }
}

void SettingsPage::set_section(std::size_t section, const SettingsStore& store, UiLanguage lang) {
  globals_.set_property(Global::UiMetrics, "language_ru", lang == UiLanguage::Russian);
  const std::vector<Group> sections = store.sections();
  // Clamps to the last section: a request for 7 with three sections gives 2. Taking at least 1
  // before subtracting keeps an empty list from wrapping around, so it gives 0.
  section_ = std::min(section, std::max<std::size_t>(sections.size(), 1) - 1);
  globals_.set_property(BRIDGE, "section", index32(section_, 0));
  std::vector<std::string> tabs;
  for (Group g : sections) tabs.push_back(ui::insert_phrase_breaks(group_label(lang, g)));
  if (tabs != tab_labels_) {
    globals_.set_property(BRIDGE, "tabs", tabs);
    tab_labels_ = std::move(tabs);
  }
  // Must come before refresh_rows, which builds the list from these keys. With no sections the
  // keys are empty and only the reset row remains.
  row_keys_ = section_ < sections.size() ? store.section_keys(sections[section_]) : std::vector<std::string_view>{};
  refresh_rows(store, lang);
  std::vector<std::string> phrases;
  for (std::string_view key : row_keys_) {
    const std::string label = store.entry_texts(key, lang).first;
    // Gathers the wrapped pieces of all labels in the section into one flat list, besides the
    // per-row list that refresh_rows stores.
    for (std::string_view piece : ui::wrap_lines(label)) phrases.emplace_back(piece);
  }
  if (phrases != phrases_) {
    globals_.set_property(BRIDGE, "label_phrases", phrases);
    phrases_ = std::move(phrases);
  }
}

// Rebuilds every row from the store, then compares with rows_, the copy of what was last sent, so
// that only differences reach the markup.
void SettingsPage::refresh_rows(const SettingsStore& store, UiLanguage lang) {
  std::vector<Record> items;
  for (std::string_view key : row_keys_) {
    const SettingsRow* row = store.row(key);
    if (!row) continue;
    const auto [label, help] = store.entry_texts(key, lang);
    Record item;
    item.with("label", ui::insert_phrase_breaks(label))
        .with("help", ui::insert_phrase_breaks(capitalize_first(help)))
        .with("label_phrases", owned(ui::wrap_lines(label)));
    const RowControl control = SettingsStore::value_words(*row, lang);
    // The kind tells the markup which control to draw: 0 for choices, 1 for a slider, 2 for plain
    // value text and 3 for the reset row added below. A selected of -1 means no choice is marked.
    std::int32_t kind = 2, selected = -1;
    float position = 0.0f;
    std::vector<std::string> choices;
    std::string slider_text, slider_unit, value_text;
    if (const auto* c = std::get_if<RowControl::Choices>(&control.kind)) {
      kind = 0;
      for (const std::string& l : c->labels) choices.push_back(ui::insert_phrase_breaks(l));
      if (c->selected && *c->selected < c->labels.size()) selected = index32(c->selected, -1);
    } else if (const auto* sl = std::get_if<RowControl::Slider>(&control.kind)) {
      kind = 1;
      slider_text = sl->value_text;
      slider_unit = sl->unit_text;
      position = sl->fraction;
    } else {
      const Value& v = row->value;
      // A Bool always counts as set, an Int needs a number and other tags need non-empty text. An
      // unset value leaves value_text empty.
      const bool set = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
      if (set) value_text = v.to_text();
    }
    item.with("kind", kind).with("choices", std::move(choices)).with("selected", selected).with("position", position)
        .with("slider_text", std::move(slider_text)).with("slider_unit", std::move(slider_unit))
        .with("value_text", std::move(value_text)).with("is_reset", false);
    items.push_back(std::move(item));
  }
  // The reset row is always last and carries the same fields as the others with neutral values.
  // Its texts stay empty until set_page has run.
  Record reset;
  reset.with("label", texts_ ? ui::insert_phrase_breaks(texts_->reset_label) : std::string())
      .with("help", texts_ ? ui::insert_phrase_breaks(texts_->reset_help) : std::string())
      .with("label_phrases", std::vector<std::string>{})
      .with("kind", std::int32_t{3}).with("choices", std::vector<std::string>{}).with("selected", std::int32_t{-1})
      .with("position", 0.0f).with("slider_text", std::string()).with("slider_unit", std::string())
      .with("value_text", std::string()).with("is_reset", true);
  items.push_back(std::move(reset));

  // With an equal count, only rows that differ are replaced, so one edited value costs one
  // set_list_row. A different count resends the whole list.
  if (items.size() == rows_.size()) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!(items[i] == rows_[i])) globals_.set_list_row(BRIDGE, "rows", i, items[i]);
    }
  } else {
    globals_.reset_list(BRIDGE, "rows", items);
  }
  rows_ = std::move(items);
}

// Feeds scroll, hover, a tick, keys and then queued markup events into the model, and afterwards
// publishes the resulting state. The returned actions come from the tick, the keys and the events,
// in that order.
std::vector<MenuAction> SettingsPage::sync(MenuModel& model, const std::vector<std::uint8_t>& keys, UiLanguage lang) {
  model.apply(MenuEvent::of(MenuEvent::Kind::ScrollSync, float_of(globals_.property(BRIDGE, "ui_scroll"))));
  const std::int32_t ui_row = int_of(globals_.property(BRIDGE, "ui_row"));
  if (ui_row >= 0) {
    model.apply(MenuEvent::hover_of({HoverTarget::Kind::SettingsRow, 0, static_cast<std::size_t>(ui_row)}));
  }
  std::vector<MenuAction> out = model.apply(MenuEvent::of(MenuEvent::Kind::Tick));
  const auto append = [&out](std::vector<MenuAction> a) { out.insert(out.end(), a.begin(), a.end()); };
  for (std::uint8_t k : keys) append(model.apply(MenuEvent::key_of(k)));
  std::vector<SettingsPageEvent> events;
  // Empties the queue before any event is handled, so one queued during the loop waits for the
  // next sync.
  events.swap(*queue_);
  using K = SettingsPageEvent::Kind;
  for (const SettingsPageEvent& e : events) {
    switch (e.kind) {
      case K::Step: append(model.apply(MenuEvent::set_value(MenuTarget::SettingsRow, 0, e.index, RowEdit::step(e.step)))); break;
      case K::Choose: append(model.apply(MenuEvent::set_value(MenuTarget::SettingsRow, 0, e.index, RowEdit::select(e.choice)))); break;
      case K::SetFraction: append(model.apply(MenuEvent::set_value(MenuTarget::SettingsRow, 0, e.index, RowEdit::set(e.fraction)))); break;
      case K::ActivateRow: append(model.apply(MenuEvent::activate(MenuTarget::SettingsRow, 0, e.index))); break;
      case K::Back: append(model.apply(MenuEvent::activate(MenuTarget::Back, 0))); break;
      case K::SelectSection: append(model.apply(MenuEvent::activate(MenuTarget::Section, 0, e.index))); break;
    }
  }
  // The input above may have switched sections. The new section's keys must be loaded before the
  // refresh below, which otherwise would show the old section's rows.
  if (model.section != section_) set_section(model.section, model.store, lang);
  refresh_rows(model.store, lang);
  const std::int32_t focused = model.focused_row ? index32(model.focused_row, 0) : -1;
  globals_.set_property(BRIDGE, "focused_row", focused);
  globals_.set_property(BRIDGE, "reset_armed", model.reset_armed);
  // Sent as 0 for keys, 1 for pointer and 2 for any other input.
  const std::int32_t mode = model.input_kind == InputKind::Pointer ? 1 : model.input_kind == InputKind::Keys ? 0 : 2;
  globals_.set_property(Global::UiMetrics, "input_mode", mode);
  // Keys highlight the focused row, touch the focused row or else row 0, and a pointer the
  // settings row it hovers. In other cases -1 highlights nothing.
  std::int32_t highlighted = -1;
  if (model.input_kind == InputKind::Keys) {
    highlighted = focused;
  } else if (model.touch_input) {
    highlighted = model.focused_row ? index32(model.focused_row, -1) : 0;
  } else if (model.input_kind == InputKind::Pointer && model.hover.kind == HoverTarget::Kind::SettingsRow) {
    highlighted = index32(model.hover.index, -1);
  }
  globals_.set_property(BRIDGE, "highlighted_row", highlighted);
  // The position is written only when an action asks for a scroll reset; on other syncs the list
  // keeps its own. The sign flips, so an offset of 120 is sent as -120.
  if (std::any_of(out.begin(), out.end(), [](const MenuAction& a) { return a.kind == MenuAction::Kind::ScrollReset; }))
    globals_.set_property(BRIDGE, "list_position", -model.scroll_offset);
  // Cleared on every sync, so a value set while applying this input does not carry over to the
  // next one.
  model.keys_focus_visible = false;
  return out;
}

}  // namespace velk::markupui
