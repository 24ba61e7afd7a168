// The pause page's model.
#include "portmenu/pause_model.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "platform/version.hpp"
#include "settings/settings_texts.hpp"

namespace velk::portmenu {

namespace {

// The fixed part of a quick item's row. The kind uses the same codes as QuickRow::kind and holds
// unless quick_item_row finds a control for the item.
struct ItemTexts {
  std::string_view label_key, help_key;
  std::int32_t kind;
  std::string_view subtitle;  // Japanese UI only
};

// Indexed by the numeric value of QuickItem, so the entries must stay in the enum's order.
// Hitboxes has no keys and Volume no help key because those texts come from their settings
// entries.
constexpr ItemTexts ITEMS[] = {
    {"resume", "help_resume", 4, "Return to Game"},
    {"", "", 4, ""},  // Hitboxes: the setting's label and summary
    {"volume", "", 4, ""},
    {"slow_motion", "help_speed", 4, ""},
    {"screenshot", "help_screenshot", 4, ""},
    {"touch_layout", "help_touch_layout", 2, ""},
    {"settings_heading", "help_settings", 2, ""},
    {"retry_title", "help_retry", 3, "Give up and Retry"},
    {"quit_title", "help_quit", 3, "Quit and Return to Title"},
};

// Values above 8 are held at the last entry, so the lookup cannot run past the table;
// quick_item_row rejects such values before it gets here.
const ItemTexts& texts_of(QuickItem item) { return ITEMS[std::min<std::size_t>(static_cast<std::size_t>(item), 8)]; }

// Builds keys of the form "entry.volume_master.summary"; the fallback is handed to the translation
// lookup along with the key.
std::string entry_text(UiLanguage lang, std::string_view key, std::string_view field, std::string_view fallback) {
  return std::string(tr_key(lang, "entry." + std::string(key) + "." + std::string(field), fallback));
}

// Hitboxes and Volume borrow the summary of the setting they control, with a literal sentence in
// case the entry is not found. The other items go by the help key in ITEMS.
std::string item_help(UiLanguage lang, QuickItem item) {
  if (item == QuickItem::Hitboxes) {
    const Entry* e = find_entry("hitboxes");
    return entry_text(lang, "hitboxes", "summary",
                      e ? e->summary : std::string_view("Outline the collision shapes (replays stay the same)"));
  }
  if (item == QuickItem::Volume) {
    const Entry* e = find_entry("volume_master");
    return entry_text(lang, "volume_master", "summary", e ? e->summary : std::string_view("Volume of all game sound"));
  }
  return std::string(tr(lang, texts_of(item).help_key));
}

// Confirmation 0 asks about retrying and 1 about quitting. The test treats everything but 0 as
// quitting, so callers rule out 2, which means that no confirmation is open, beforehand.
std::string answer_help(UiLanguage lang, const MenuModel& m, bool act) {
  if (!act) return std::string(tr(lang, "help_keep"));
  return std::string(tr(lang, m.confirm == 0 ? "help_retry" : "help_quit"));
}

}  // namespace

std::string quick_item_label(UiLanguage lang, QuickItem item) {
  if (item == QuickItem::Hitboxes) {
    const Entry* e = find_entry("hitboxes");
    return entry_text(lang, "hitboxes", "label", e ? e->label : std::string_view("Hitboxes"));
  }
  return std::string(tr(lang, texts_of(item).label_key));
}

// The help follows the input in use: with keys it describes the focused item or answer, with a
// pointer the hovered one, and with touch there is none. An open confirmation switches the source
// from items to answers, so a stale item hover gives no text then.
std::optional<std::string> help_text(const MenuModel& m, UiLanguage lang) {
  switch (m.input_kind) {
    case InputKind::Keys:
      if (m.confirm == 2) return item_help(lang, m.selected_item);
      return answer_help(lang, m, m.confirm_focus == 1);
    case InputKind::Pointer:
      // The hovered number is checked against 8 before the cast, so only numbers of known items
      // reach item_help.
      if (m.confirm == 2 && m.hover.kind == HoverTarget::Kind::PauseItem && m.hover.item <= 8)
        return item_help(lang, static_cast<QuickItem>(m.hover.item));
      // The lowest bit of the hovered answer tells the two apart: an odd number is the answer that
      // acts, an even one keeps playing. This agrees with confirm_focus, where 1 is the acting
      // answer.
      if (m.confirm != 2 && m.hover.kind == HoverTarget::Kind::Answer)
        return answer_help(lang, m, (m.hover.item & 1u) != 0);
      return std::nullopt;
    case InputKind::Touch:
      return std::nullopt;
  }
  return std::nullopt;
}

// Three fractions have their own glyphs: 3 and 4 give "¾". For the rest just the numerator is
// written, so 1 and 1 give "1", which is then put into the translated text.
std::string format_replay_rate(UiLanguage lang, std::uint32_t num, std::uint32_t den) {
  std::string rate;
  if (num == 1 && den == 2) rate = "½";
  else if (num == 1 && den == 4) rate = "¼";
  else if (num == 3 && den == 4) rate = "¾";
  else rate = fmt::format("{}", num);
  return tr_args(lang, "replay_rate", {{"rate", rate}});
}

// An empty result means that the item has no control to show, and quick_item_row then keeps the
// kind listed in ITEMS.
std::optional<QuickControl> quick_item_control(QuickItem item, const MenuContext& ctx, const SettingsStore& store,
                                               UiLanguage lang) {
  switch (item) {
    case QuickItem::Hitboxes: {
      QuickControl c;
      const Entry* e = find_entry("hitboxes");
      for (std::string_view v : {"off", "player", "all"}) {
        // If the entry or a translated label is lacking, the raw setting word is shown, so there
        // are three choices in any case and the selected index stays valid.
        std::optional<std::string> label = e ? choice_label(lang, *e, v) : std::nullopt;
        c.choices.push_back(label ? *label : std::string(v));
      }
      // Held at 2, the index of "all", the last of the three choices.
      c.selected = std::min<std::int32_t>(ctx.hitbox_mode, 2);
      return c;
    }
    case QuickItem::Speed: {
      QuickControl c;
      c.choices = {format_replay_rate(lang, 1, 1), format_replay_rate(lang, 3, 4), format_replay_rate(lang, 1, 2)};
      // No speed in the context counts as 1/1. A ratio that is not among the three choices leaves
      // the selection empty, which quick_item_row turns into -1.
      const SpeedRatio s = ctx.speed.value_or(SpeedRatio{1, 1});
      // These indices follow the order of the labels just above, which is also the order of
      // MENU_SPEED_CHOICES; reordering one means reordering all three.
      if (s == SpeedRatio{1, 1}) c.selected = 0;
      else if (s == SpeedRatio{3, 4}) c.selected = 1;
      else if (s == SpeedRatio{1, 2}) c.selected = 2;
      return c;
    }
    case QuickItem::Volume: {
      const SettingsRow* r = store.row("volume_master");
      const auto keys = store.visible_keys();
      // The slider is offered only while the store both has the row and lists it as visible.
      // Otherwise the item falls back to a plain action row.
      if (!r || std::find(keys.begin(), keys.end(), "volume_master") == keys.end()) return std::nullopt;
      const RowControl rc = SettingsStore::value_words(*r, lang);
      const auto* slider = std::get_if<RowControl::Slider>(&rc.kind);
      if (!slider) return std::nullopt;
      QuickControl c;
      c.slider = *slider;
      return c;
    }
    default:
      return std::nullopt;
  }
}

// Merges the fixed texts with the live control. A slider turns the row into kind 1 and a list of
// choices into kind 0; without a control the kind from ITEMS stands. Item numbers above 8 give no
// row at all.
std::optional<QuickRow> quick_item_row(QuickItem item, const MenuContext& ctx, const SettingsStore& store,
                                       UiLanguage lang) {
  if (static_cast<std::uint8_t>(item) > 8) return std::nullopt;
  QuickRow row;
  row.label = quick_item_label(lang, item);
  if (lang == UiLanguage::Japanese) row.subtitle = std::string(texts_of(item).subtitle);
  row.kind = texts_of(item).kind;
  if (auto c = quick_item_control(item, ctx, store, lang)) {
    if (c->slider) {
      row.kind = 1;
      row.slider_text = c->slider->value_text;
      row.slider_note = c->slider->unit_text;
      row.position = c->slider->fraction;
    } else {
      row.kind = 0;
      row.choices = std::move(c->choices);
      // QuickRow has no optional selection, so "nothing selected" is written as -1.
      row.selected = c->selected.value_or(-1);
    }
  }
  return row;
}

// In Japanese the line is the fixed word "Pause", whatever the stage. In other languages a missing
// stage gives an empty line. The shot type is left out when the caller says so, as the wide layout
// does.
std::string stage_line(UiLanguage lang, const std::optional<StageInfo>& stage, bool with_shot_type) {
  if (lang == UiLanguage::Japanese) return "Pause";
  if (!stage) return {};
  std::string line;
  // The Extra stage stands alone, without a difficulty beside it.
  if (stage->stage == "Extra") {
    line = "Extra";
  } else {
    std::string difficulty = "?";
    const Entry* rank = find_entry("rank");
    // The difficulty is checked against the entry's choices before it is used as an index. A
    // number out of range, or a choice without a label, shows as "?".
    if (rank && stage->difficulty <= 4 && stage->difficulty < rank->kind.choices.size()) {
      if (auto l = choice_label(lang, *rank, rank->kind.choices[stage->difficulty])) difficulty = *l;
    }
    line = tr_args(lang, "stage_line", {{"stage", stage->stage}, {"difficulty", difficulty}});
  }
  const Entry* player = find_entry("player");
  // An unknown shot type just leaves the suffix off, unlike the difficulty, which has a
  // placeholder.
  if (with_shot_type && player && stage->shot_type < player->kind.choices.size()) {
    if (auto l = choice_label(lang, *player, player->kind.choices[stage->shot_type])) line += " · " + *l;
  }
  return line;
}

// The order is fixed: cheats, then the slow motion notice, then the frame's own note. Both
// painting paths show the notes in this order from top to bottom.
std::vector<std::string> pause_notes(UiLanguage lang, const MenuContext& ctx) {
  std::vector<std::string> notes;
  std::vector<std::string_view> keys(ctx.cheats.begin(), ctx.cheats.end());
  if (auto n = cheats_notice_text(lang, keys)) notes.push_back(std::move(*n));
  if (ctx.slow_motion_used) notes.emplace_back(tr(lang, "slow_nosave"));
  if (ctx.extra_note) notes.push_back(*ctx.extra_note);
  return notes;
}

std::string version_text(UiLanguage lang) {
  std::string_view v = program_version();
  // Only the first five characters are searched: "1.2+abc" becomes "1.2", while "1.2.3-x" has its
  // mark in sixth place and is shown whole.
  const std::string_view head = v.substr(0, 5);
  const std::size_t cut = head.find_first_of(" +-");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  return tr_args(lang, "version", {{"version", v}});
}

std::string device_line(UiLanguage lang, const std::optional<std::string>& pad_name, bool touch_input) {
  // A named pad takes precedence over both touch and keyboard.
  const std::string device =
      pad_name ? *pad_name : std::string(tr(lang, touch_input ? "device_touch" : "device_keyboard"));
  return device + " · " + version_text(lang);
}

// A pad wins over touch, and touch without a pad gets no hints, as there are no keys to name. The
// change hint is left out for the confirmation (set 1), and the tab keys appear for settings (set
// 2) only.
std::vector<HintPair> key_hints(UiLanguage lang, const std::optional<std::string>& pad_name, bool touch_input,
                                std::uint8_t set) {
  std::vector<HintPair> hints;
  const bool pad = pad_name.has_value();
  if (!pad && touch_input) return hints;
  auto add = [&](std::string_view keys, std::string_view label) {
    hints.push_back({std::string(keys), std::string(tr(lang, label))});
  };
  add("↑↓", "hint_move");
  if (set == 0 || set == 2) add("←→", "hint_change");
  add(pad ? "Ⓐ" : "Z", "hint_select");
  if (set == 0) add(pad ? "Ⓑ" : "Esc", "hint_resume");
  else add(pad ? "Ⓑ" : "X", "hint_back");
  if (set == 2) add(pad ? "LB RB" : "Q E", "hint_tabs");
  return hints;
}

void keep_quick_selection(MenuModel& m, const MenuContext& ctx, bool wide, bool touch_input) {
  // The fields are filled in before quick_item_ids is asked, because it works from the model;
  // asking earlier would judge the selection by the last frame's offers.
  m.speed_choices.assign(std::begin(MENU_SPEED_CHOICES), std::end(MENU_SPEED_CHOICES));
  m.speed = ctx.speed;
  m.touch_layout_offered = ctx.touch_controls;
  m.touch_input = touch_input;
  m.retry_quit_offered = ctx.retry_quit_offered;
  m.wide = wide;
  m.hitbox_mode = ctx.hitbox_mode;
  const std::vector<QuickItem> ids = quick_item_ids(m);
  if (std::find(ids.begin(), ids.end(), m.selected_item) == ids.end()) m.selected_item = QuickItem::Resume;
}

// Takes the model as const and changes nothing in it, so keep_quick_selection has to run
// beforehand for the selection and the offered items to match this context.
PauseModel pause_model(const MenuContext& ctx, const MenuModel& m, LayoutMode mode, bool touch_input) {
  const UiLanguage lang = current_ui_language(m.store, environment_locale());
  const std::vector<QuickItem> ids = quick_item_ids(m);
  PauseModel p;
  // The result is dereferenced unchecked, which holds because quick_item_row is empty only for
  // numbers above 8.
  const auto row = [&](QuickItem item) { return *quick_item_row(item, ctx, m.store, lang); };
  for (QuickItem item : ids) {
    const auto v = static_cast<std::uint8_t>(item);
    // Wide puts items 1 to 5 in the side rows and leaves Settings, number 6, to settings_quick_row
    // alone. The other layouts keep 1 to 6 together in the main rows. Resume, number 0, has its
    // own field in both cases.
    if (mode == LayoutMode::Wide ? (v >= 1 && v <= 5) : (v >= 1 && v <= 6)) {
      (mode == LayoutMode::Wide ? p.rows_side : p.rows_main).push_back(row(item));
    } else if (v == 7 || v == 8) {
      p.rows_actions.push_back(row(item));
    }
  }
  p.resume_row = row(QuickItem::Resume);
  p.settings_quick_row = row(QuickItem::Settings);
  p.title = std::string(tr(lang, "paused_title"));
  p.stage_line = stage_line(lang, ctx.stage, mode != LayoutMode::Wide);
  p.quick_heading = std::string(tr(lang, "quick_settings"));
  p.help = help_text(m, lang).value_or(std::string());
  p.notes = pause_notes(lang, ctx);
  p.device = ctx.pad_name ? *ctx.pad_name : std::string(tr(lang, touch_input ? "device_touch" : "device_keyboard"));
  p.version = version_text(lang);
  p.device_line = device_line(lang, ctx.pad_name, touch_input);
  // With no confirmation open the question, note and acting answer stay empty, while the keep
  // answer is filled in regardless.
  if (m.confirm == 0 || m.confirm == 1) {
    const bool quit = m.confirm == 1;
    p.ask = std::string(tr(lang, quit ? "quit_ask" : "retry_ask"));
    p.note = std::string(tr(lang, quit ? "quit_note" : "retry_note"));
    p.act = std::string(tr(lang, quit ? "quit_do" : "retry_do"));
  }
  p.keep = std::string(tr(lang, "keep_playing"));
  p.hints = key_hints(lang, ctx.pad_name, touch_input, m.confirm != 2 ? 1 : 0);
  if (m.input_kind == InputKind::Keys && m.confirm == 2) {
    // The index counts through the whole list of offered items, Resume included, and not through
    // one of the row lists. It stays -1 for other inputs, while a confirmation is open, or when
    // the item is not offered.
    const auto it = std::find(ids.begin(), ids.end(), m.selected_item);
    if (it != ids.end()) p.selected_index = static_cast<std::int32_t>(it - ids.begin());
  }
  p.confirm_open = m.confirm != 2 ? 1 : 0;
  p.confirm_focus = m.confirm_focus;
  p.language_ru = lang == UiLanguage::Russian;
  p.keys_input = m.input_kind == InputKind::Keys;
  p.pointer_input = m.input_kind == InputKind::Pointer;
  return p;
}

bool row_equal(const QuickRow& a, const QuickRow& b) {
  return a.kind == b.kind && a.selected == b.selected && a.position == b.position && a.label == b.label &&
         a.subtitle == b.subtitle && a.choices == b.choices && a.slider_text == b.slider_text &&
         a.slider_note == b.slider_note;
}

}  // namespace velk::portmenu
