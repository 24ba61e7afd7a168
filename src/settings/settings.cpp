// Settings: entry lookup, the one path by which a text becomes a value
// (`Settings::apply`), the sources, and the kind-level `Value` of the pages.
#include "settings.hpp"

#include <cmath>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {

// Turns setting texts from all sources into typed fields of Settings and remembers which source
// supplied each one. Settings::apply trims the text, Entry::set_from_text checks it against the
// entry's kind and runs the setter, and only a success is recorded in sources. Refused texts go to
// report_ignored_setting, whose shared, locked set suppresses repeats while an
// IgnoredSettingsReport is alive. set_by_key uses the same check but returns the error to its
// caller. Value stands apart: it holds a setting by kind, without touching Settings or enforcing
// the entry's range.
const std::array<std::string_view, GROUP_COUNT> GROUP_IDS = {
    "game_data", "language", "display", "sound", "accessibility", "keyboard",
    "gamepad", "touch", "start_game", "cheats", "tools",
};
// Parallel to GROUP_IDS: index 3 is "sound" there and "Sound" here. Leaving out a title would
// still compile and leave an empty one at the end.
const std::array<std::string_view, GROUP_COUNT> GROUP_TITLES = {
    "Game data", "Language", "Display", "Sound", "Accessibility", "Keyboard",
    "Gamepad", "Touch controls", "Start game", "Cheats/debug", "Recording/tools",
};

namespace {

// Indexed by the value of SettingSource without a bounds check, so the order must follow the enum
// and a new source needs its text here.
constexpr std::string_view SOURCE_TEXTS[] = {
    "default", "bundled:", "port.cfg:", "env:", "command line:", "settings screen:",
};

}  // namespace

std::string_view source_text(SettingSource source) { return SOURCE_TEXTS[static_cast<std::size_t>(source)]; }

namespace {
struct IgnoredReports {
  std::mutex lock;
  std::set<std::string, std::less<>> seen;
  int open = 0;  // IgnoredSettingsReport objects alive
};
IgnoredReports& ignored_reports() {
  // A function-local static is built on first use, which keeps it usable during the start-up of
  // other static objects.
  static IgnoredReports r;
  return r;
}
}  // namespace

IgnoredSettingsReport::IgnoredSettingsReport() {
  auto& r = ignored_reports();
  std::lock_guard guard(r.lock);
  // A count rather than a flag lets report objects overlap and share one set of seen texts.
  r.open += 1;
}

IgnoredSettingsReport::~IgnoredSettingsReport() {
  auto& r = ignored_reports();
  std::lock_guard guard(r.lock);
  // Only the last object to go clears the set, so a later load reports the same texts again.
  if (--r.open == 0) r.seen.clear();
}

void report_ignored_setting(std::string_view text) {
  {
    auto& r = ignored_reports();
    std::lock_guard guard(r.lock);
    // With no report object alive the test stops before the insertion, so nothing is remembered
    // and each call logs. The lock is released before the logging.
    if (r.open > 0 && !r.seen.emplace(text).second) return;
  }
  base::log::warn("velk::settings", "{}", text);
}

const Entry* find_entry(std::string_view name) {
  // Case and dashes are evened out first, so "Enemy-Dmg" finds the key enemy_dmg. All keys are
  // tried before any variable name, so a key wins over another entry's variable.
  std::string wanted = base::ascii_lower(name);
  for (char& c : wanted)
    if (c == '-') c = '_';
  for (const Entry& e : ENTRIES)
    if (e.key == wanted) return &e;
  // The variable's name finds its entry with or without the VELK_ prefix.
  for (const Entry& e : ENTRIES) {
    std::string_view env = e.env;
    if (base::ascii_lower(env) == wanted) return &e;
    if (env.size() > 4 && env.starts_with("VELK_")) env.remove_prefix(5);
    if (base::ascii_lower(env) == wanted) return &e;
  }
  return nullptr;
}

// The entry must be the element inside ENTRIES itself, as find_entry returns it; the address of a
// copy would give a meaningless index.
std::size_t entry_index(const Entry& entry) { return static_cast<std::size_t>(&entry - ENTRIES.data()); }

SetResult Entry::set_from_text(Settings& settings, std::string_view text) const {
  if (kind.tag == EntryTag::Bool) {
    // Only validity matters here; the parsed flag is dropped and the setter gets the text.
    if (auto b = parse_bool_setting(text); !b) return fail(std::move(b.error()));
  } else if (kind.tag == EntryTag::Range) {
    // NaN compares false with both bounds, so it needs its own test below to be refused.
    const auto v = parse_real(text);
    if (!v) return fail(std::string("expected a number"));
    // Bounds are compared as real numbers, so 2.5 passes 1..4 and the setter judges it.
    if (std::isnan(*v) || *v < static_cast<double>(kind.min) || *v > static_cast<double>(kind.max))
      return fail(fmt::format("expected {}-{}", kind.min, kind.max));
  }
  // Choice, Text, Dir and File texts arrive here unchecked, so the setter alone decides on them.
  return setter(settings, text);
}

Settings Settings::built_in() { return Settings{}; }

Settings Settings::defaults_with_sources() {
  Settings s;
  // Defaults take the normal path so that each gets a record in sources. Entries with an empty
  // default have no record until another source sets them.
  for (const Entry& e : ENTRIES)
    if (!e.default_text.empty()) s.apply(SettingSource::Default, e.key, e, e.default_text);
  return s;
}

void Settings::apply(SettingSource source, std::string_view name, const Entry& entry, std::string_view text) {
  std::string_view t = trim(text);
  // Empty text means "not given" and keeps the earlier value, except for a Bool, where it means
  // off.
  if (t.empty()) {
    if (entry.kind.tag != EntryTag::Bool) return;
    t = "off";
  }
  if (auto r = entry.set_from_text(*this, t); !r) {
    // For a Range of 1 to 4, a line "a = 9" reads "port.cfg: a=9: expected 1-4; ignored". The
    // earlier value and its record in sources stay.
    report_ignored_setting(fmt::format("{} {}={}: {}; ignored", source_text(source), name, t, r.error()));
    if (source == SettingSource::PortCfg) ignored_port_cfg_lines.push_back(fmt::format("{} = {}", name, t));
    return;
  }
  sources.insert_or_assign(std::string(entry.key), SourcedText{std::string(t), source});
}

SetResult Settings::set_by_key(SettingSource source, std::string_view key, std::string_view value) {
  const Entry* e = find_entry(key);
  if (!e) return fail(fmt::format("unknown setting {}", key));
  const std::string_view t = trim(value);
  // Unlike in apply, an empty text is not skipped but goes to the check like any other.
  if (auto r = e->set_from_text(*this, t); !r) return r;
  sources.insert_or_assign(std::string(e->key), SourcedText{std::string(t), source});
  return {};
}

std::vector<std::string_view> active_cheats(const Settings& s) {
  std::vector<std::string_view> out;
  if (s.invuln) out.push_back("invuln");
  if (s.unlock) out.push_back("unlock");
  // This one is a number, and a nonzero value counts as active.
  if (s.enemy_dmg != 0) out.push_back("enemy_dmg");
  if (s.bomb) out.push_back("bomb");
  if (s.clrd) out.push_back("clrd");
  if (s.screen_fx) out.push_back("screen_fx");
  return out;
}

Value Value::parse(const EntryKind& kind, std::string_view text) {
  const std::string_view t = trim(text);
  Value v;
  switch (kind.tag) {
    case EntryTag::Bool:
      v.tag = ValueTag::Bool;
      // Parsing never fails: an unreadable Bool becomes false, and an unreadable Range leaves
      // number empty.
      v.flag = parse_bool_setting(t).value_or(false);
      break;
    case EntryTag::Range: {
      v.tag = ValueTag::Int;
      // Whole numbers are tried first because a double cannot hold every 64-bit integer exactly.
      // Other numbers are rounded, so 2.6 becomes 3.
      if (auto n = parse_setting_int<std::int64_t>(t)) {
        v.number = *n;
      } else if (auto r = parse_real(t)) {
        v.number = base::saturating_cast<std::int64_t>(std::round(*r));
      }
      break;
    }
    case EntryTag::Choice:
      v.tag = ValueTag::Choice;
      v.text = std::string(t);
      break;
    case EntryTag::Text:
      v.tag = ValueTag::Text;
      v.text = std::string(t);
      break;
    case EntryTag::Dir:
    case EntryTag::File:
      v.tag = ValueTag::Path;
      v.text = std::string(t);
      break;
  }
  return v;
}

std::string Value::to_text() const {
  switch (tag) {
    case ValueTag::Bool: return flag ? "on" : "off";
    // A missing number becomes an empty text, in line with changed_settings, which treats both as
    // no value.
    case ValueTag::Int: return number ? fmt::format("{}", *number) : std::string();
    default: return text;
  }
}

bool Value::same_as(const Value& other) const {
  if (tag != other.tag) return false;
  switch (tag) {
    case ValueTag::Bool: return flag == other.flag;
    // Two missing numbers count as equal, while a missing one differs from 0.
    case ValueTag::Int: return number == other.number;
    default: return text == other.text;
  }
}

}  // namespace velk
