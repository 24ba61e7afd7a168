// Conversions between Settings and the settings pages' rows.
#include "settings_store.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk {

// Turns loaded settings into one row per table entry, edits those rows and builds settings from
// them again. collect_entry_values fills the rows; set and apply_edit prepare a changed copy of a
// row's value and hand it to set_value, which decides `edited`; Settings::rebuild replays the rows
// onto fresh defaults. The page lists share the filter in visible, which reads state and
// dev_active, so both must be right before a page is listed. value_words and apply_edit number a
// choice's options alike, so they need the same extras.
ValueTag SettingsRow::set_value(Value v) {
  const ValueTag replaced = value.tag;
  // Compared before the move below, which would leave v without its content. Going back to the
  // loaded value clears the mark.
  edited = !v.same_as(loaded);
  value = std::move(v);
  return replaced;
}

// The pointer refers into rows, so adding or removing rows can invalidate it.
SettingsRow* SettingsStore::row(std::string_view key) {
  for (SettingsRow& r : rows)
    if (r.entry->key == key) return &r;
  return nullptr;
}

SettingsRow entry_value(const Entry& entry, std::string_view text, SettingSource source) {
  Value v = Value::parse(entry.kind, text);
  // Value and loaded start out equal, so the row begins unedited. The row keeps only the entry's
  // address, so the entry must outlive it.
  return SettingsRow{v, v, &entry, source, false};
}

SettingsStore collect_entry_values(const Settings& settings) {
  SettingsStore store;
  store.rows.reserve(ENTRY_COUNT);
  for (const Entry& e : ENTRIES) {
    auto it = settings.sources.find(e.key);
    if (it != settings.sources.end()) {
      store.rows.push_back(entry_value(e, it->second.text, it->second.source));
    } else {
      store.rows.push_back(entry_value(e, e.default_text, SettingSource::Default));
    }
    const SettingsRow& r = store.rows.back();
    // Relies on the order of the SettingSource enumerators: only sources declared after PortCfg
    // count. One such developer row is enough to show all of them.
    if (e.developer && r.source > SettingSource::PortCfg) store.dev_active = true;
  }
  store.paths = settings.paths;
  auto gd = settings.sources.find("game_dir");
  store.game_dir_bundled = gd != settings.sources.end() && gd->second.source == SettingSource::Bundled;
  // Starts in the launcher's context; a port menu has to set 0 or 1 itself before it lists rows.
  store.state = 2;
  return store;
}

// Defaults with sources, the store's paths, then every row holding a value in
// row order, so a cleared row falls back to its default.
Settings Settings::rebuild(const SettingsStore& store) {
  struct Pending {
    std::string text;
    const Entry* entry;
    SettingSource source;
  };
  std::vector<Pending> pending;
  for (const SettingsRow& r : store.rows) {
    const Value& v = r.value;
    // A bool counts as set even when false, and a number even when 0; only a missing number or an
    // empty text is skipped.
    const bool set = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
    if (!set) continue;
    // Only edited rows are credited to the settings screen; the others keep the source they were
    // loaded with.
    pending.push_back({v.to_text(), r.entry, r.edited ? SettingSource::SettingsScreen : r.source});
  }
  Settings s = Settings::defaults_with_sources();
  s.paths = store.paths;
  for (const Pending& p : pending) s.apply(p.source, p.entry->key, *p.entry, p.text);
  return s;
}

// Any entry that is not of kind File gets the folder dialog, so callers should pass path entries
// only.
std::optional<std::string> pick_entry_path(const Entry& entry, std::string_view title, PathDialog& dialog) {
  static constexpr std::string_view SOUNDFONT[] = {"sf2"};
  static constexpr std::string_view FONTS[] = {"ttf", "otf", "ttc"};
  std::optional<std::filesystem::path> chosen;
  if (entry.kind.tag == EntryTag::File) {
    // Every file entry other than the soundfont gets the font filter, so a new kind of file needs
    // its own branch here.
    chosen = entry.key == "soundfont" ? dialog.pick_file(title, "SoundFont", SOUNDFONT)
                                      : dialog.pick_file(title, "fonts", FONTS);
  } else {
    chosen = dialog.pick_folder(title);
  }
  if (!chosen) return std::nullopt;
  return base::utf8_lossy(chosen->native());
}

void SettingsStore::pick_path(std::string_view key, PathDialog& dialog, const TextLookup& lookup) {
  SettingsRow* r = row(key);
  if (!r) return;
  const std::string dotted = "entry." + std::string(r->entry->key) + ".help";
  // Calling an empty std::function throws, so without a lookup the entry's built-in help text is
  // the title.
  const std::string title = lookup ? lookup(dotted, r->entry->help) : std::string(r->entry->help);
  if (auto path = pick_entry_path(*r->entry, title, dialog)) {
    Value v;
    v.tag = ValueTag::Path;
    v.text = std::move(*path);
    r->set_value(std::move(v));
  }
}

namespace {

// The options of a choice row: the unset option first when the entry has no
// default, the entry's accepted values, then the caller's extras.
std::vector<std::string_view> choice_options(const Entry& entry, std::span<const ExtraOption> extras) {
  std::vector<std::string_view> options;
  // The empty option equals the text of an unset row, so it can be found by comparison. It shifts
  // the others: without a default, the entry's first choice has index 1. The views point into the
  // entry and the extras, which must outlive the list.
  if (entry.default_text.empty()) options.emplace_back();
  for (std::string_view c : entry.kind.choices) options.push_back(c);
  for (const ExtraOption& x : extras) options.emplace_back(x.value);
  return options;
}

// Returns options.size() when nothing matches, so callers must check before indexing.
std::size_t option_position(std::span<const std::string_view> options, std::string_view value) {
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i] == value) return i;
  return options.size();
}

// v moved by `count` units of `step` toward max (count > 0) or min, stopping
// at the bound; the distances are taken in unsigned arithmetic so no table
// range or count can overflow.
std::int64_t step_within(std::int64_t v, std::int64_t min, std::int64_t max, std::int32_t count, std::uint64_t step) {
  if (count == 0) return v;
  // Widened before negating, because -2147483648 has no positive counterpart in 32 bits.
  const std::uint64_t units = count > 0 ? static_cast<std::uint64_t>(count)
                                        : static_cast<std::uint64_t>(-static_cast<std::int64_t>(count));
  const std::uint64_t move = units * step;  // at most 2^31 * 5
  if (count > 0) {
    // Needs min <= v <= max, or the unsigned distance wraps. With v 98, max 100 and one step of 5,
    // the room is 2 and the move 5, so the result is 100.
    const std::uint64_t room = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(v);
    return move >= room ? max : static_cast<std::int64_t>(static_cast<std::uint64_t>(v) + move);
  }
  const std::uint64_t room = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(min);
  return move >= room ? min : static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - move);
}

// The min <= max test matters because std::clamp is undefined for reversed bounds. An unset number
// passes too, so callers check that one is present before reading it.
bool is_range_number(const SettingsRow& row) {
  const EntryKind& kind = row.entry->kind;
  return row.value.tag == ValueTag::Int && kind.tag == EntryTag::Range && kind.min <= kind.max;
}

// The group order of the pages.
constexpr Group SECTION_ORDER[] = {Group::Sound,    Group::Display,  Group::Accessibility, Group::Touch,
                                   Group::Language, Group::GameData, Group::Keyboard,      Group::Gamepad,
                                   Group::StartGame, Group::Cheats,  Group::Tools};

}  // namespace

const SettingsRow* SettingsStore::row(std::string_view key) const {
  for (const SettingsRow& r : rows)
    if (r.entry->key == key) return &r;
  return nullptr;
}

bool SettingsStore::visible(const SettingsRow& r) const {
  const Entry& e = *r.entry;
  if (e.key == "game_dir") return false;
  if ((e.platforms & 1u) == 0) return false;
  if (e.developer && !dev_active) return false;
  // The launcher skips the port menu and touch tests below, but not the game_dir, platform and
  // developer tests above.
  if (state == 2) return true;
  if (!e.port_menu) return false;
  return e.group != static_cast<std::uint8_t>(Group::Touch) || state == 1;
}

std::vector<std::string_view> SettingsStore::section_keys(Group group) const {
  std::vector<std::string_view> keys;
  for (const SettingsRow& r : rows)
    if (r.entry->group == static_cast<std::uint8_t>(group) && visible(r)) keys.push_back(r.entry->key);
  return keys;
}

std::vector<std::string_view> SettingsStore::visible_keys() const {
  std::vector<std::string_view> keys;
  for (const SettingsRow& r : rows)
    if (visible(r)) keys.push_back(r.entry->key);
  return keys;
}

std::vector<Group> SettingsStore::sections() const {
  // Groups are marked first and listed afterwards, so each appears once and in SECTION_ORDER,
  // whatever the row order. A group left out of SECTION_ORDER would not be listed at all.
  bool shown[GROUP_COUNT] = {};
  for (const SettingsRow& r : rows)
    if (r.entry->group < GROUP_COUNT && visible(r)) shown[r.entry->group] = true;
  std::vector<Group> out;
  for (Group g : SECTION_ORDER)
    if (shown[static_cast<std::size_t>(g)]) out.push_back(g);
  return out;
}

std::pair<std::string, std::string> SettingsStore::entry_texts(std::string_view key, UiLanguage lang) const {
  const SettingsRow* r = row(key);
  // An unknown key gives two empty texts.
  if (!r) return {};
  const std::string k(r->entry->key);
  return {std::string(tr_key(lang, "entry." + k + ".label", r->entry->label)),
          std::string(tr_key(lang, "entry." + k + ".help", r->entry->help))};
}

bool SettingsStore::set(SettingsRow& row, std::int32_t d, bool wrap) {
  const EntryKind& kind = row.entry->kind;
  // Edits go to a copy, so every early return of false leaves the row untouched.
  Value next = row.value;
  switch (row.value.tag) {
    case ValueTag::Bool:
      // Without wrap, a d of 0 switches the row off as a negative one does.
      next.flag = wrap ? !row.value.flag : d > 0;
      if (next.flag == row.value.flag) return false;
      break;
    case ValueTag::Int: {
      if (wrap || !row.value.number || !is_range_number(row)) return false;
      // Subtracted as unsigned, since max - min can exceed the signed range.
      const std::uint64_t span = static_cast<std::uint64_t>(kind.max) - static_cast<std::uint64_t>(kind.min);
      // A number outside its range is pulled in before stepping: on 0..100, 130 with d = -1
      // becomes 100 and then 95.
      const std::int64_t v = std::clamp(*row.value.number, kind.min, kind.max);
      // A range of 0..16 moves by 1, one of 0..17 by 5; there, 15 with d = 1 stops at 17.
      const std::int64_t n = step_within(v, kind.min, kind.max, d, span >= 17 ? 5 : 1);
      // Compared with the unclamped number, so pulling a stray value back into range counts as a
      // change even when d is 0.
      if (n == *row.value.number) return false;
      next.number = n;
      break;
    }
    case ValueTag::Choice: {
      if (kind.tag != EntryTag::Choice) return false;
      // Steps walk only the entry's own options; an extra can be reached through Select alone.
      const std::vector<std::string_view> options = choice_options(*row.entry, {});
      if (options.empty()) return false;
      const std::size_t n = options.size();
      std::size_t p = option_position(options, row.value.text);
      // A text that is not among the options, such as an extra's value, counts as standing at
      // option 0. With three options, d = 1 then picks option 1, and d = -1 without wrap picks
      // option 0.
      if (p == n) p = 0;
      std::size_t q;
      // A d of 0 moves back like a negative one. At the last of three options, d = 1 goes to
      // option 0 with wrap; without it the position stays and the next check returns false.
      if (d <= 0) q = p == 0 ? (wrap ? n - 1 : 0) : p - 1;
      else q = p + 1 == n ? (wrap ? 0 : n - 1) : p + 1;
      if (options[q] == row.value.text) return false;
      next.text = std::string(options[q]);
      break;
    }
    default:
      return false;
  }
  assign(row, std::move(next));
  return true;
}

bool SettingsStore::apply_edit(SettingsRow& row, const RowEdit& edit, std::span<const ExtraOption> extras) {
  const EntryKind& kind = row.entry->kind;
  Value next = row.value;
  switch (edit.kind) {
    case RowEdit::Kind::Step:
      return set(row, edit.delta, false);
    case RowEdit::Kind::Select:
      if (row.value.tag == ValueTag::Bool) {
        // Matches the off, on order of the labels in value_words; any index other than 1 means
        // off.
        next.flag = edit.index == 1;
        if (next.flag == row.value.flag) return false;
      } else if (row.value.tag == ValueTag::Choice && kind.tag == EntryTag::Choice) {
        const std::vector<std::string_view> options = choice_options(*row.entry, extras);
        // The index counts the unset option, the entry's choices and the extras in that order; one
        // past the end is refused.
        if (edit.index >= options.size() || options[edit.index] == row.value.text) return false;
        next.text = std::string(options[edit.index]);
      } else {
        return false;
      }
      break;
    case RowEdit::Kind::Set: {
      // An unset number cannot be placed by the slider; this edit returns false and it stays
      // unset.
      if (!row.value.number || !is_range_number(row)) return false;
      const float span = static_cast<float>(static_cast<std::uint64_t>(kind.max) - static_cast<std::uint64_t>(kind.min));
      const float product = span * edit.fraction;
      // On 10..20 a fraction of 0.26 gives 10 + 2.6 = 12.6, which rounds to 13.
      const float target = std::round(static_cast<float>(kind.min) + product);
      // A fraction outside 0..1 (or not a number) still lands inside the range,
      // so port.cfg never receives a value the next start would refuse.
      const std::int64_t n = std::clamp(base::saturating_cast<std::int64_t>(target), kind.min, kind.max);
      if (n == *row.value.number) return false;
      next.number = n;
      break;
    }
  }
  assign(row, std::move(next));
  return true;
}

RowControl SettingsStore::value_words(const SettingsRow& row, UiLanguage lang, std::span<const ExtraOption> extras) {
  const Entry& e = *row.entry;
  const std::string key(e.key);
  // A new RowControl holds None, the variant's first alternative. Texts, paths and numbers without
  // a usable range keep it.
  RowControl out;
  if (row.value.tag == ValueTag::Bool) {
    out.kind = RowControl::Choices{row.value.flag ? 1u : 0u,
                                   {std::string(tr(lang, "word_off")), std::string(tr(lang, "word_on"))}};
  } else if (is_range_number(row)) {
    RowControl::Slider slider;
    if (row.value.number) {
      const std::int64_t v = *row.value.number;
      const std::uint64_t span = static_cast<std::uint64_t>(e.kind.max) - static_cast<std::uint64_t>(e.kind.min);
      // With min equal to max the span is 0, and dividing by 1 instead gives fraction 0 rather
      // than 0/0.
      const double divisor = span < 2 ? 1.0 : static_cast<double>(span);
      // Wraps to a huge number when v is below the minimum; the range checks in the fraction below
      // then discard it.
      const double offset = static_cast<double>(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(e.kind.min));
      // A value outside its range (possible only from a hand-edited row) is
      // shown at the track's end.
      slider.fraction = v < e.kind.min ? 0.0f : v > e.kind.max ? 1.0f : static_cast<float>(offset / divisor);
      const std::string number = fmt::format("{}", v);
      // A word for the number replaces the digits, and the unit stays empty.
      if (auto word = choice_label(lang, e, number)) {
        slider.value_text = std::move(*word);
      } else {
        slider.value_text = number;
        std::string_view unit = tr_key(lang, "entry." + key + ".unit", e.unit);
        // Strips leading white space by whole code points: utf8_next moves pos past one, and that
        // many bytes are dropped. A unit of white space alone ends up empty.
        while (!unit.empty()) {
          std::size_t pos = 0;
          if (!base::is_white_space(base::utf8_next(unit, pos))) break;
          unit.remove_prefix(pos);
        }
        slider.unit_text = std::string(unit);
      }
    } else {
      slider.value_text = std::string(tr(lang, "not_set"));
    }
    out.kind = std::move(slider);
  } else if (row.value.tag == ValueTag::Choice && e.kind.tag == EntryTag::Choice) {
    const std::vector<std::string_view> options = choice_options(e, extras);
    RowControl::Choices choices;
    const std::size_t p = option_position(options, row.value.text);
    // A value missing from the options leaves no chip selected, while the labels are still listed.
    if (p < options.size()) choices.selected = p;
    for (std::string_view o : options) {
      // Extras are searched first, so an extra with the same value as one of the entry's own
      // options also relabels that option. After that come the entry's word, "not set" for the
      // empty option, and the raw value.
      const auto extra = std::find_if(extras.begin(), extras.end(), [&](const ExtraOption& x) { return x.value == o; });
      if (extra != extras.end()) {
        choices.labels.push_back(extra->label);
      } else if (auto word = choice_label(lang, e, o)) {
        choices.labels.push_back(std::move(*word));
      } else if (o.empty()) {
        choices.labels.emplace_back(tr(lang, "not_set"));
      } else {
        choices.labels.emplace_back(o);
      }
    }
    out.kind = std::move(choices);
  }
  return out;
}

std::string group_label(UiLanguage lang, Group group) {
  const auto g = static_cast<std::size_t>(group);
  // Guards the two group arrays, which are indexed by the enumerator's number.
  if (g >= GROUP_COUNT) return {};
  return std::string(tr_key(lang, "group." + std::string(GROUP_IDS[g]), GROUP_TITLES[g]));
}

std::optional<std::string> choice_label(UiLanguage lang, const Entry& entry, std::string_view value) {
  for (const ValueWord& w : entry.words)
    if (w.value == value)
      return std::string(tr_key(lang, "entry." + std::string(entry.key) + ".words." + std::string(value), w.label));
  return std::nullopt;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const auto c = static_cast<unsigned char>(text.front());
  if (c < 0x80) {
    std::string out(text);
    if (c >= 'a' && c <= 'z') out[0] = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  // One code point, mapped by the full upper-case rule of the root locale.
  std::int32_t i = 0;
  UChar32 cp = 0;
  // Four bytes are the longest UTF-8 sequence, so the decoder needs no more.
  const auto len = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, len, cp);
  // U8_NEXT reports an ill-formed sequence as a negative code point; such a text is returned
  // unchanged.
  if (cp < 0) return std::string(text);
  // A code point above U+FFFF takes two UTF-16 units, hence the size.
  UChar src[2] = {0, 0};
  std::int32_t src_len = 0;
  UBool error = false;
  U16_APPEND(src, src_len, 2, cp, error);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // The result can be longer than its source. One that does not fit sets a failure status, and the
  // text is then returned unchanged.
  const std::int32_t up_len = u_strToUpper(upper, 8, src, src_len, "", &status);
  if (error || U_FAILURE(status) || up_len > 8) return std::string(text);
  std::string out;
  for (std::int32_t k = 0; k < up_len;) {
    UChar32 u = 0;
    U16_NEXT(upper, k, up_len, u);
    base::utf8_append(out, static_cast<char32_t>(u));
  }
  // i is now the byte length of the first code point: for "ßa" it is 2, so "SS" is followed by
  // "a".
  out.append(text.substr(static_cast<std::size_t>(i)));
  return out;
}

// Reads the row's current value, not the loaded one, so an unsaved language edit already counts.
UiLanguage current_ui_language(const SettingsStore& store, const SystemLocale& system_locale) {
  for (const SettingsRow& row : store.rows) {
    // A default-built row has a null entry, so that is tested before the key is read.
    if (row.entry != nullptr && row.entry->key == "language") {
      return current_ui_language(row.value.text, system_locale);
    }
  }
  base::panic("i18n: the settings have no language row");
}

}  // namespace velk
