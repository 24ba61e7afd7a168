// Reading a pack's tree: the description, the text tables, the fonts and the
// pictures; everything else is refused, since a pack never changes logic.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "packs/pack_zip.hpp"
#include "packs/packs.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace {

using formats::FitMode;
using formats::PackTarget;

// Names are matched exactly, case included: a [targets] key "Dialogue" finds no site and ends as a
// warning.
constexpr std::array<std::pair<std::string_view, PackTarget>, 6> TARGET_KEYS = {{
    {"dialogue", PackTarget::Dialogue},
    {"spell", PackTarget::Spell},
    {"ending", PackTarget::Ending},
    {"music_room", PackTarget::MusicRoom},
    {"menu_list", PackTarget::MenuList},
    {"menu_desc", PackTarget::MenuDesc},
}};
constexpr std::array<std::pair<std::string_view, FitMode>, 4> FIT_MODES = {{
    {"clip", FitMode::Clip},
    {"shrink", FitMode::Shrink},
    {"squeeze", FitMode::Squeeze},
    {"wrap", FitMode::Wrap},
}};
// Documents a pack may carry; they are skipped without a message.
constexpr std::array<std::string_view, 4> DOCUMENT_PREFIXES = {"attribution", "license", "readme", "copying"};

// The result is a view into the argument, so that string must outlive it. A path without "/" comes
// back whole.
std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The dot is looked for in the file name only, so "v1.2/notes" has no extension and gives an empty
// view. The dot itself is left out: "ui/a.b.png" gives "png".
std::string_view extension(std::string_view path) {
  const std::string_view name = base_name(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// A TOML value as written in the document: a string in double quotes.
std::string toml_text(const toml::node& node) {
  std::ostringstream out;
  node.visit([&](const auto& n) { out << toml::toml_formatter(n, toml::format_flags::none); });
  return out.str();
}

// The message carries the parser's own position, because this text becomes the whole reason the
// pack is refused.
std::string toml_error_text(const toml::parse_error& e) {
  return fmt::format("pack.toml: {} at line {}, column {}", e.description(), e.source().begin.line,
                     e.source().begin.column);
}

// Collects the members of a text table's top-level object: a string is a
// text, any other value is noted (none). A repeated member name keeps its
// last value, whatever the earlier one was. The parse stops at the first
// problem.
class TextTableSax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // In the order of each name's first appearance.
  std::vector<std::pair<std::string, std::optional<std::string>>> members;
  // Set by whichever step stopped the parse; read_text_table puts it in its warning and falls back
  // to a general text when it is empty.
  std::string error;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  // Strings deeper than the top-level object are passed over, since their enclosing member was
  // already noted as no text when its object or array began.
  bool string(string_t& value) override {
    if (depth_ == 0) return top_level_not_object();
    if (depth_ == 1) member(std::move(value));
    return true;
  }
  bool binary(binary_t&) override { return scalar(); }
  // Depth 0 is the document itself, so the outermost "{" notes no member and only raises the depth
  // to 1. An object met at depth 1 is a member's value and is noted as no text.
  bool start_object(std::size_t) override {
    if (depth_ == 1) member(std::nullopt);
    ++depth_;
    return true;
  }
  // The name is held until its value arrives, as the parser reports the two in separate calls.
  // Names inside nested objects are ignored.
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return top_level_not_object();
    if (depth_ == 1) member(std::nullopt);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool scalar() {
    if (depth_ == 0) return top_level_not_object();
    if (depth_ == 1) member(std::nullopt);
    return true;
  }
  // Must run at most once per key() call, because a new name is moved out of key_. For
  // {"a":"x","b":1,"a":2} the second "a" finds index 0 and clears its text there, so the members
  // end as "a" and "b" in that order, both without a text.
  void member(std::optional<std::string> value) {
    // The index gets its own copy of the name; the position stored is the one the emplace_back
    // below fills.
    const auto [at, added] = index_.try_emplace(key_, members.size());
    if (added) {
      members.emplace_back(std::move(key_), std::move(value));
    } else {
      members[at->second].second = std::move(value);
    }
  }
  bool top_level_not_object() {
    error = "the top level is not an object";
    return false;
  }

  std::size_t depth_ = 0;
  std::string key_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Reads one text table into the merged table, or says why it was left out.
void read_text_table(const PackFileEntry& entry, std::unordered_map<std::string, std::string>& texts,
                     std::vector<std::string>& warnings) {
  const auto& b = entry.bytes;
  // The JSON library skips a byte-order mark by itself, so the mark has to be caught before the
  // parse to be refused.
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    warnings.push_back(fmt::format("{}: syntax error at line 1, column 1: a byte-order mark is not allowed", entry.path));
    return;
  }
  TextTableSax sax;
  bool ok = false;
  try {
    // The last argument makes the parse strict: anything but whitespace after the closing brace
    // fails the table.
    ok = nlohmann::json::sax_parse(b.begin(), b.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& e) {
    sax.error = e.what();
  }
  // Members are merged only after the whole table parsed, so a table with an error halfway adds no
  // texts at all.
  if (!ok) {
    warnings.push_back(fmt::format("{}: {}", entry.path, sax.error.empty() ? "malformed JSON" : sax.error));
    return;
  }
  for (auto& [key, text] : sax.members) {
    if (text) {
      // A later table wins over an earlier one for the same key. With entries sorted by path,
      // "text/b.json" overrides "text/a.json".
      texts.insert_or_assign(std::move(key), std::move(*text));
    } else {
      warnings.push_back(fmt::format("{}: {}: not a string", entry.path, key));
    }
  }
}

}  // namespace

// Problems with the description refuse the pack; once it is accepted, a bad target, table, font or
// file only adds a warning and the rest still loads. The entries are taken by value because font
// and picture bytes are moved out of them.
Expected<formats::MountedPack, Error> read_pack_dir(std::vector<PackFileEntry> entries, std::string_view default_id) {
  // Holds the normalised path of each entry at the same index, so lower[i] always belongs to
  // entries[i]. It must not change after this loop, since the names and extensions taken later are
  // views into it.
  std::vector<std::string> lower;
  lower.reserve(entries.size());
  for (const PackFileEntry& e : entries) {
    std::string p = base::ascii_lower(e.path);
    std::replace(p.begin(), p.end(), '\\', '/');
    lower.push_back(std::move(p));
  }
  // 1-3: the description.
  const auto manifest = std::find(lower.begin(), lower.end(), "pack.toml");
  if (manifest == lower.end()) return fail(Error("no pack.toml"));
  const PackFileEntry& toml_entry = entries[static_cast<std::size_t>(manifest - lower.begin())];
  const std::string_view toml_bytes = base::as_chars(toml_entry.bytes);
  if (!base::is_utf8(toml_bytes)) return fail(Error("pack.toml: not valid UTF-8"));
  toml::table doc;
  try {
    doc = toml::parse(toml_bytes);
  } catch (const toml::parse_error& e) {
    return fail(Error(toml_error_text(e)));
  }
  // Only a class that is a string can refuse the pack here; a description without one goes on as a
  // presentation pack.
  if (const auto* cls = doc["class"].as_string(); cls && cls->get() != "presentation") {
    return fail(Error(fmt::format("class = {}: only presentation packs are mounted", toml_text(*cls))));
  }

  formats::MountedPack pack;
  // 4: the fit modes.
  if (const toml::table* targets = doc["targets"].as_table()) {
    for (const auto& member : *targets) {
      const toml::key& key = member.first;
      const toml::node& value = member.second;
      const auto site = std::find_if(TARGET_KEYS.begin(), TARGET_KEYS.end(),
                                     [&](const auto& t) { return t.first == key.str(); });
      const auto* text = value.as_string();
      // A value that is not a string takes the same way out as an unknown mode, so one check below
      // covers both.
      const auto mode = text ? std::find_if(FIT_MODES.begin(), FIT_MODES.end(),
                                            [&](const auto& m) { return m.first == text->get(); })
                             : FIT_MODES.end();
      if (site == TARGET_KEYS.end() || mode == FIT_MODES.end()) {
        pack.warnings.push_back(fmt::format("[targets] {} = {}: unknown site or mode", key.str(), toml_text(value)));
        continue;
      }
      pack.targets[site->second] = mode->second;
    }
  }
  // 5: the named fonts.
  std::vector<std::string> font_names;
  if (const toml::table* fonts = doc["fonts"].as_table()) {
    // Names are lowered because they are compared with lowered paths. The text font goes in before
    // the fallbacks, and that order becomes the order of pack.fonts.
    if (const auto* text = (*fonts)["text"].as_string()) font_names.push_back(base::ascii_lower(text->get()));
    if (const toml::array* fallback = (*fonts)["fallback"].as_array()) {
      for (const toml::node& n : *fallback) {
        if (const auto* s = n.as_string()) font_names.push_back(base::ascii_lower(s->get()));
      }
    }
  }

  // 6: every other file by its kind.
  auto images = std::make_shared<formats::PackImages>();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> font_files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = lower[i];
    PackFileEntry& entry = entries[i];
    if (path == "pack.toml") continue;
    const std::string_view name = base_name(path);
    // Tested on the file name before the folder rules, so "fonts/license.txt" is passed over in
    // silence, and so is "text/readme.json".
    if (std::any_of(DOCUMENT_PREFIXES.begin(), DOCUMENT_PREFIXES.end(),
                    [&](std::string_view p) { return name.starts_with(p); })) {
      continue;
    }
    const std::string_view ext = extension(path);
    // The folder decides before the extension: a picture under "text/" or "fonts/" is warned about
    // and never reaches the picture branch.
    if (path.starts_with("text/")) {
      if (path.ends_with(".json")) {
        read_text_table(entry, pack.texts, pack.warnings);
      } else {
        pack.warnings.push_back(fmt::format("{}: not a .json text table, ignored", entry.path));
      }
    } else if (path.starts_with("fonts/")) {
      if (name.ends_with(".ttf") || name.ends_with(".otf") || name.ends_with(".ttc")) {
        // The full lowered path is kept as the name, so the description has to write
        // "fonts/main.ttf"; "main.ttf" alone finds nothing.
        font_files.emplace_back(path, std::move(entry.bytes));
      } else {
        pack.warnings.push_back(fmt::format("{}: not a font file, ignored", entry.path));
      }
    } else if (ext == "png" || ext == "jpg") {
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(entry.bytes));
      if (path.starts_with("images/")) {
        // The key is the path below "images/", less one leading "data/": "images/data/ui/a.png"
        // becomes "ui/a.png", the same key as for "images/ui/a.png". On such a clash the later
        // entry wins.
        std::string key = path.substr(7);
        if (key.starts_with("data/")) key.erase(0, 5);
        images->by_path.insert_or_assign(std::move(key), std::move(bytes));
      } else {
        // Pictures outside "images/" are known by file name alone, so "x/a.png" and "y/a.png"
        // share the key "a.png" and the later one stays.
        images->by_name.insert_or_assign(std::string(name), std::move(bytes));
      }
    } else if (ext == "wav" || ext == "mid") {
      pack.warnings.push_back(fmt::format("{}: not a texture, ignored", path));
    } else {
      pack.warnings.push_back(fmt::format("{}: logic key, rejected (presentation packs never change logic)", path));
    }
  }

  // 7: the font list, named fonts first; without names, the first font file.
  if (font_names.empty()) {
    if (!font_files.empty()) pack.fonts.push_back(std::move(font_files.front().second));
  } else {
    for (const std::string& want : font_names) {
      const auto it = std::find_if(font_files.begin(), font_files.end(), [&](const auto& f) { return f.first == want; });
      if (it == font_files.end()) {
        pack.warnings.push_back(fmt::format("[fonts] {}: no such file", want));
      } else {
        // A font named twice is handed over twice; the bytes stay for the second.
        pack.fonts.push_back(it->second);
      }
    }
  }

  // 8: the identity.
  const auto* id = doc["id"].as_string();
  pack.id = id ? id->get() : std::string(default_id);
  const auto* language = doc["language"].as_string();
  pack.language = language ? language->get() : std::string();
  // Set even when the pack holds no pictures, so a mounted pack's images pointer is never null,
  // only its maps may be empty.
  pack.images = std::move(images);
  return pack;
}

}  // namespace velk
