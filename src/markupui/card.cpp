// The declarative pause page's bridge.
#include "markupui/card.hpp"

#include <algorithm>
#include <limits>

#include "velk/ui/wrap.hpp"

namespace velk::markupui {

namespace {

constexpr Global CARD_BRIDGE = Global::PauseBridge;
// Larger than any list's last index, so the bounds check in sync drops an event that carries it as
// its item.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
// How many hints go to the list hints_first; the others go to hints_rest.
constexpr std::size_t CARD_HINTS_FIRST = 3;

// Only a non-negative 32-bit integer counts as an index. A missing argument, a negative number or
// another type, a float included, gives NONE.
std::size_t index_arg(CallbackArgs a, std::size_t i) {
  if (i >= a.size()) return NONE;
  const auto* v = std::get_if<std::int32_t>(&a[i]);
  return v && *v >= 0 ? static_cast<std::size_t>(*v) : NONE;
}

// The label goes out twice, as one text with phrase breaks and as a list of its wrapped pieces.
// The pieces are copied into strings, so the record owns its text and does not lean on the row.
Record card_row(const portmenu::QuickRow& r) {
  std::vector<std::string> choices;
  for (const std::string& c : r.choices) choices.push_back(ui::insert_phrase_breaks(c));
  std::vector<std::string> phrases;
  for (std::string_view p : ui::wrap_lines(r.label)) phrases.emplace_back(p);
  return Record{}
      .with("label", ui::insert_phrase_breaks(r.label))
      .with("label_phrases", std::move(phrases))
      .with("subtitle", r.subtitle)
      .with("choices", std::move(choices))
      .with("slider_text", r.slider_text)
      .with("slider_note", r.slider_note)
      .with("kind", r.kind)
      .with("selected", r.selected)
      .with("position", r.position);
}

// The sizes are compared first because std::equal with three iterators reads as many rows from b
// as a has.
bool rows_equal(const std::vector<portmenu::QuickRow>& a, const std::vector<portmenu::QuickRow>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), portmenu::row_equal);
}

}  // namespace

// Turns the frame's pixels into points and places the page's parts around the picture. The index
// of a value is its contract with sync, whose NAMES table gives the field at the same place, so
// the two must change together. A value that the current mode does not set stays 0.
std::array<float, 25> pause_geometry(const FrameGeometry& g) {
  const portmenu::MenuFrameLayout& l = g.layout;
  // A zero, negative or NaN density counts as 1, which keeps the divisions below finite.
  const float ppp = l.pixels_per_point > 0.0f ? l.pixels_per_point : 1.0f;
  const float Wp = static_cast<float>(g.width) / ppp, Hp = static_cast<float>(g.height) / ppp;
  const float Lp = static_cast<float>(g.insets[0]) / ppp, Tp = static_cast<float>(g.insets[1]) / ppp;
  const float Rp = static_cast<float>(g.insets[2]) / ppp, Bp = static_cast<float>(g.insets[3]) / ppp;
  const float px = l.picture_origin[0] / ppp, py = l.picture_origin[1] / ppp;
  const float pw = l.picture_size[0] / ppp, ph = l.picture_size[1] / ppp;
  // Points per unit of a picture 640 units wide; the overlay's measures are in these units where
  // they are multiplied by s, and in plain points where they are not.
  const float s = pw / 640.0f;
  std::array<float, 25> f{};
  f[2] = Hp - Bp;
  f[4] = ph;
  f[5] = px;
  f[6] = px + pw;
  f[7] = py;
  switch (l.mode) {
    case portmenu::LayoutMode::Side:
      f[0] = px + pw + 6;
      f[1] = Wp;
      f[17] = 0;
      f[22] = Tp;
      // The content keeps 44 points free on both sides: with the picture ending at 640 and a width
      // of 1000 without insets, it starts at 684 and is 272 wide.
      f[24] = px + pw + 44;
      f[23] = (Wp - Rp) - 44 - f[24];
      break;
    case portmenu::LayoutMode::Overlay: {
      f[17] = 1;
      f[3] = 360 * s + py;
      f[8] = 336 * s + py + 12;
      f[9] = 448 * s;
      f[10] = 384 * s;
      f[11] = px + 32 * s;
      f[12] = py + 16 * s;
      f[22] = py + 80;
      // The content stops growing at 396 points, which it reaches when s is about 1.16.
      f[23] = std::min(384 * s - 48, 396.0f);
      // Centres the content 7 units left of the play area's middle. With s = 1 and the picture at
      // 0, the area starts at 32 and the content is 336 wide, so it starts at 32 + 192 - 7 - 168 =
      // 49.
      f[24] = f[11] + 192 * s - 7 * s - f[23] / 2;
      f[0] = f[24] - 24;
      f[1] = f[24] + f[23] + 16;
      f[21] = f[12] + 40;
      // The backdrop's height is what remains from its top, set just above, down to 372 units
      // below the picture's top.
      f[18] = 372 * s + py - f[21];
      f[19] = f[23] + 120;
      f[20] = f[24] - 64;
      break;
    }
    case portmenu::LayoutMode::Wide:
      // Panels stand on both sides of the picture. With a width of 1280, no insets and the picture
      // from 320 to 960, the left content starts at 20 and is 264 wide, and the right one starts
      // at 980 and is 280 wide.
      f[17] = 2;
      f[0] = Lp;
      f[1] = px - 6;
      f[13] = px + pw + 6;
      f[14] = Wp;
      f[16] = px + pw + 20;
      f[15] = (Wp - Rp) - 20 - f[16];
      f[22] = Tp;
      f[24] = Lp + 20;
      f[23] = px - 36 - f[24];
      break;
  }
  return f;
}

// Decides whether sync may stop before it writes the page's texts and lists. A model field shown
// by the page has to be compared here, or a change in it alone would not reach the markup.
bool pause_models_equal(const portmenu::PauseModel& a, const portmenu::PauseModel& b) {
  return portmenu::row_equal(a.resume_row, b.resume_row) && portmenu::row_equal(a.settings_quick_row, b.settings_quick_row) &&
         rows_equal(a.rows_main, b.rows_main) && rows_equal(a.rows_actions, b.rows_actions) &&
         rows_equal(a.rows_side, b.rows_side) && a.title == b.title && a.stage_line == b.stage_line &&
         a.quick_heading == b.quick_heading && a.help == b.help && a.notes == b.notes && a.device == b.device &&
         a.version == b.version && a.device_line == b.device_line && a.ask == b.ask && a.note == b.note &&
         a.keep == b.keep && a.act == b.act && a.hints == b.hints && a.selected_index == b.selected_index &&
         a.confirm_open == b.confirm_open && a.confirm_focus == b.confirm_focus && a.language_ru == b.language_ru &&
         a.keys_input == b.keys_input && a.pointer_input == b.pointer_input;
}

// Empties the row lists and connects the markup's callbacks. The callbacks only queue events and
// leave the menu model alone; sync applies them later, at a fixed point among the other input.
std::unique_ptr<CardBridge> CardBridge::create(MenuGlobals& globals) {
  std::unique_ptr<CardBridge> bridge(new CardBridge(globals));
  for (std::string_view list : {"rows_main", "rows_actions", "rows_side"}) globals.reset_list(CARD_BRIDGE, list, {});
  auto q = bridge->events_;
  using K = CardEvent::Kind;
  globals.on_callback(CARD_BRIDGE, "activate",
                      [q](CallbackArgs a) { q->push_back({K::Activate, false, 0, 0, index_arg(a, 0)}); });
  globals.on_callback(CARD_BRIDGE, "answer", [q](CallbackArgs a) {
    // A missing or non-boolean argument counts as the answer false.
    const auto* act = a.empty() ? nullptr : std::get_if<bool>(&a[0]);
    q->push_back({K::Answer, act && *act});
  });
  globals.on_callback(CARD_BRIDGE, "choose", [q](CallbackArgs a) {
    q->push_back({K::Choose, false, 0, 0, index_arg(a, 0), index_arg(a, 1)});
  });
  globals.on_callback(CARD_BRIDGE, "set_value", [q](CallbackArgs a) {
    // The value is read as a float only; without one the event carries 0.
    const auto* v = a.size() > 1 ? std::get_if<float>(&a[1]) : nullptr;
    q->push_back({K::SetValue, false, 0, v ? *v : 0.0f, index_arg(a, 0)});
  });
  globals.on_callback(CARD_BRIDGE, "step", [q](CallbackArgs a) {
    const auto* v = a.size() > 1 ? std::get_if<std::int32_t>(&a[1]) : nullptr;
    q->push_back({K::Step, false, v ? *v : 0, 0, index_arg(a, 0)});
  });
  return bridge;
}

// Drops the input not yet applied and sets the hover properties to -1, which sync takes as nothing
// hovered. The last model and geometry stay, so the next sync still sends only differences.
void CardBridge::reset() {
  events_->clear();
  globals_.set_property(CARD_BRIDGE, "ui_selected", std::int32_t{-1});
  globals_.set_property(CARD_BRIDGE, "ui_answer", std::int32_t{-1});
}

// With no old rows or a changed count the whole list is replaced; otherwise only the rows that
// differ are written, each at its own index.
void CardBridge::sync_list(std::string_view name, const std::vector<portmenu::QuickRow>& rows,
                           const std::vector<portmenu::QuickRow>* old) {
  if (!old || old->size() != rows.size()) {
    std::vector<Record> all;
    for (const portmenu::QuickRow& r : rows) all.push_back(card_row(r));
    globals_.reset_list(CARD_BRIDGE, name, std::move(all));
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!portmenu::row_equal(rows[i], (*old)[i])) globals_.set_list_row(CARD_BRIDGE, name, i, card_row(rows[i]));
}

// Runs one frame of the page: input goes into the model first, as keys, queued events, hover and a
// tick, and the pause model built from the result is then written to the markup where it differs.
// The returned actions keep the order in which the input was applied.
std::vector<MenuAction> CardBridge::sync(const portmenu::MenuContext& ctx, MenuModel& model, const FrameGeometry& g,
                                         std::vector<std::uint8_t> keys, HostWindowRecord& host) {
  // Comes before the keys, so that they act on the selection as adjusted for this frame's layout.
  portmenu::keep_quick_selection(model, ctx, g.layout.mode == portmenu::LayoutMode::Wide, g.layout.touch);
  std::vector<MenuAction> out;
  const auto append = [&out](std::vector<MenuAction> a) { out.insert(out.end(), a.begin(), a.end()); };
  for (std::uint8_t k : keys) append(model.apply(MenuEvent::key_of(k)));

  std::vector<CardEvent> events;
  // The swap empties the queue before the events are applied, so an event queued meanwhile waits
  // for the next sync and cannot disturb the loop.
  events.swap(*events_);
  for (const CardEvent& e : events) {
    // Read again for each event, because applying the one before may have changed the list. The
    // markup sends a place in the list, and the model wants the item's id.
    const std::vector<QuickItem> ids = quick_item_ids(model);
    // An answer names no row, so it is handled before the index check, which would drop it.
    if (e.kind == CardEvent::Kind::Answer) {
      append(model.apply(MenuEvent::activate(MenuTarget::Answer, e.answer ? 1 : 0)));
      continue;
    }
    if (e.item >= ids.size()) continue;  // the list shrank since the markup drew it
    const auto item = static_cast<std::uint8_t>(ids[e.item]);
    switch (e.kind) {
      case CardEvent::Kind::Activate: append(model.apply(MenuEvent::activate(MenuTarget::PauseItem, item))); break;
      case CardEvent::Kind::Step:
        append(model.apply(MenuEvent::set_value(MenuTarget::PauseItem, item, 0, RowEdit::step(e.step))));
        break;
      case CardEvent::Kind::Choose:
        append(model.apply(MenuEvent::set_value(MenuTarget::PauseItem, item, 0, RowEdit::select(e.choice))));
        break;
      case CardEvent::Kind::SetValue:
        append(model.apply(MenuEvent::set_value(MenuTarget::PauseItem, item, 0, RowEdit::set(e.value))));
        break;
      case CardEvent::Kind::Answer: break;
    }
  }

  const std::vector<QuickItem> ids = quick_item_ids(model);
  const Prop selected_prop = globals_.property(CARD_BRIDGE, "ui_selected");
  const Prop answer_prop = globals_.property(CARD_BRIDGE, "ui_answer");
  // A property that holds another type reads as -1, the same as no hover.
  const std::int32_t sel = std::holds_alternative<std::int32_t>(selected_prop) ? std::get<std::int32_t>(selected_prop) : -1;
  const std::int32_t ans = std::holds_alternative<std::int32_t>(answer_prop) ? std::get<std::int32_t>(answer_prop) : -1;
  // Hover reaches the rows only while confirm is 2, and the two answers only while it is not, so a
  // row index left in ui_selected cannot act during a question.
  if (model.confirm == 2 && sel >= 0 && static_cast<std::size_t>(sel) < ids.size()) {
    model.apply(MenuEvent::hover_of({HoverTarget::Kind::PauseItem, static_cast<std::uint8_t>(ids[static_cast<std::size_t>(sel)])}));
  } else if (model.confirm != 2 && (ans == 0 || ans == 1)) {
    model.apply(MenuEvent::hover_of({HoverTarget::Kind::Answer, static_cast<std::uint8_t>(ans)}));
  }
  append(model.apply(MenuEvent::of(MenuEvent::Kind::Tick)));

  // Built after all input and the tick, so the page shows their effect in the same frame.
  portmenu::PauseModel p = portmenu::pause_model(ctx, model, g.layout.mode, g.layout.touch);
  const float ppp = g.layout.pixels_per_point > 0.0f ? g.layout.pixels_per_point : 1.0f;
  globals_.set_property(Global::UiMetrics, "touch", g.layout.touch);
  globals_.set_property(Global::UiMetrics, "wide", g.layout.mode == portmenu::LayoutMode::Wide);
  globals_.set_property(Global::UiMetrics, "dp", g.layout.scale_factor / ppp);
  globals_.set_property(Global::UiMetrics, "language_ru", p.language_ru);
  // Keys win over the pointer: 0 for keys, 1 for the pointer, 2 when neither is in use.
  globals_.set_property(Global::UiMetrics, "input_mode", std::int32_t{p.keys_input ? 0 : p.pointer_input ? 1 : 2});

  const std::array<float, 25> geometry = pause_geometry(g);
  // Compared field by field and exactly: a NaN always differs.
  const bool same_geometry = geometry_ && std::equal(geometry.begin(), geometry.end(), geometry_->begin(),
                                                     [](float a, float b) { return a == b; });
  if (!same_geometry) {
    Record r;
    // In the index order of pause_geometry.
    static constexpr const char* NAMES[25] = {
        "panel_left", "panel_right", "safe_bottom", "overlay_bottom", "picture_height", "picture_left",
        "picture_right", "picture_top", "overlay_footer_top", "play_height", "play_width", "play_left", "play_top",
        "right_panel_left", "right_panel_right", "right_content_width", "right_content_left", "mode",
        "backdrop_height", "backdrop_width", "backdrop_left", "backdrop_top", "content_top", "content_width",
        "content_left"};
    for (std::size_t i = 0; i < geometry.size(); ++i) {
      // The mode is the one whole number among the floats, and goes out as an integer: 0 for Side,
      // 1 for Overlay, 2 for Wide.
      if (i == 17) r.with(NAMES[i], static_cast<std::int32_t>(geometry[i]));
      else r.with(NAMES[i], geometry[i]);
    }
    globals_.set_record(CARD_BRIDGE, "geometry", std::move(r));
    geometry_ = geometry;
  }
  // The window is touched only when its pixel size or density changed. It is sized in points: 1920
  // pixels at a density of 1.5 make 1280. The changed flag is only raised here, not cleared.
  if (host.width != g.width || host.height != g.height || host.pixels_per_point != ppp) {
    host.width = g.width;
    host.height = g.height;
    host.pixels_per_point = ppp;
    globals_.set_window_scale(ppp);
    globals_.resize_window(static_cast<float>(g.width) / ppp, static_cast<float>(g.height) / ppp);
    host.changed = true;
  }

  // The metrics, geometry and window size are handled above this exit because they can change
  // while the model stays equal.
  if (last_model_ && pause_models_equal(*last_model_, p)) return out;
  // Points into last_model_, so it holds only until the new model is moved in at the end. On the
  // first sync it is null, and everything is sent.
  const portmenu::PauseModel* old = last_model_ ? &*last_model_ : nullptr;
  sync_list("rows_main", p.rows_main, old ? &old->rows_main : nullptr);
  sync_list("rows_actions", p.rows_actions, old ? &old->rows_actions : nullptr);
  sync_list("rows_side", p.rows_side, old ? &old->rows_side : nullptr);
  if (!old || !portmenu::row_equal(old->resume_row, p.resume_row))
    globals_.set_record(CARD_BRIDGE, "resume_card", card_row(p.resume_row));
  if (!old || !portmenu::row_equal(old->settings_quick_row, p.settings_quick_row))
    globals_.set_record(CARD_BRIDGE, "settings_card", card_row(p.settings_quick_row));
  if (!old || old->notes != p.notes) {
    std::vector<Record> notes;
    for (const std::string& n : p.notes) notes.push_back(Record{}.with("text", ui::insert_phrase_breaks(n)));
    globals_.reset_list(CARD_BRIDGE, "notes", std::move(notes));
  }
  if (!old || old->hints != p.hints) {
    // Five hints split into three and two; with three or fewer the second list is empty.
    const std::size_t first = std::min(p.hints.size(), CARD_HINTS_FIRST);
    globals_.reset_list(CARD_BRIDGE, "hints_first",
                        hint_rows_to_model({p.hints.begin(), p.hints.begin() + static_cast<std::ptrdiff_t>(first)}));
    globals_.reset_list(CARD_BRIDGE, "hints_rest",
                        hint_rows_to_model({p.hints.begin() + static_cast<std::ptrdiff_t>(first), p.hints.end()}));
  }
  // These texts go out as they are, without phrase breaks, and all of them are written whenever
  // anything in the model differs.
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"title", &p.title},
                                   {"stage_line", &p.stage_line}, {"quick_heading", &p.quick_heading},
                                   {"device", &p.device}, {"version", &p.version}, {"device_line", &p.device_line},
                                   {"keep", &p.keep}, {"act", &p.act}})
    globals_.set_property(CARD_BRIDGE, name, *text);
  globals_.set_property(CARD_BRIDGE, "help", ui::insert_phrase_breaks(p.help));
  globals_.set_property(CARD_BRIDGE, "ask", ui::insert_phrase_breaks(p.ask));
  globals_.set_property(CARD_BRIDGE, "note", ui::insert_phrase_breaks(p.note));
  globals_.set_property(CARD_BRIDGE, "selected_index", p.selected_index);
  globals_.set_property(CARD_BRIDGE, "confirm_open", p.confirm_open);
  globals_.set_property(CARD_BRIDGE, "act_focused", p.confirm_focus == 1);
  // Last, because the comparisons above read the old model through a pointer and the new one is
  // moved from here.
  last_model_ = std::move(p);
  return out;
}

}  // namespace velk::markupui
