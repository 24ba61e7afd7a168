// The conversion of the patch tables into the pack's flat text tables.
#include "velk/sorpatcher/tables.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "velk/base/sjis.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/content.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::sorpatcher {

using nlohmann::json;

// Indexing creates the list for a kind on its first note.
void add_note(ImportNotes& notes, std::string_view kind, std::string message) {
  notes.kinds[std::string(kind)].push_back(std::move(message));
}

// Collects instructions until one can't be read, opcode 0 is met or MSG_WALK_LIMIT is reached. The
// terminating opcode 0 isn't part of the result, and the limit ends the walk even if the offsets
// never lead to an end.
std::vector<formats::MsgInstr> walk_msg_script(std::span<const std::uint8_t> data, std::uint64_t offset) {
  std::vector<formats::MsgInstr> out;
  while (out.size() < MSG_WALK_LIMIT) {
    auto instr = formats::read_msg_instr(data, offset);
    if (!instr || instr->opcode == 0) break;
    offset = instr->next();
    out.push_back(*instr);
  }
  return out;
}

// Splits an ending script at LF and keeps empty lines, because a line's index is its number in the
// text keys. "a\r\nb\n" gives "a", "b" and "". The views point into bytes, which must outlive
// them.
std::vector<std::string_view> end_script_lines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string_view> lines;
  std::string_view rest = base::as_chars(bytes);
  while (true) {
    const std::size_t lf = rest.find('\n');
    // On the last line lf is npos, and substr then takes everything that is left.
    std::string_view line = rest.substr(0, lf);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

bool is_end_text_line(std::string_view line) { return !line.empty() && line[0] != '@' && line[0] != '\0'; }

// Accepts digits with one optional leading plus: "7", "+7" and "007" all give 7, while "", "+" and
// "-1" give nothing.
std::optional<std::uint64_t> parse_decimal_key(std::string_view key) {
  if (!key.empty() && key[0] == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently and turn a huge key
    // into a valid small number.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// A string counts as one line. An array must hold strings throughout, otherwise the whole value is
// refused; an empty array gives an empty list, which differs from no result.
std::optional<std::vector<std::string>> lines_of(const json& value) {
  if (value.is_string()) return std::vector<std::string>{value.get<std::string>()};
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> lines;
  lines.reserve(value.size());
  for (const json& v : value) {
    if (!v.is_string()) return std::nullopt;
    lines.push_back(v.get<std::string>());
  }
  return lines;
}

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // utf8_next moves pos past one character, so n counts characters rather than bytes: "é" adds 1,
  // not 2.
  for (std::size_t pos = 0; pos < text.size(); ++n) base::utf8_next(text, pos);
  return n;
}

// The text without its trailing (or leading) Unicode White_Space.
std::string_view trim_end_white(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::utf8_next(text, pos);
    // end stays just after the last character that isn't white, so white space inside the text
    // survives and an all-white text gives an empty view.
    if (!base::is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}
std::string_view trim_start_white(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decodes with a copy of the position, so the first character that isn't white remains in the
    // result.
    std::size_t next = pos;
    if (!base::is_white_space(base::utf8_next(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}
bool only_white(std::string_view text) { return trim_end_white(text).empty(); }

}  // namespace

// Replaces tags made of letters, '$', a value and '>' by text and indentation. With the counter at
// 0, "<l$Bob>Hi" gives "Bob Hi" and sets the counter to 4, the name plus one space. "<l$>there" on
// the next line has an empty value and gives four spaces and "there", lined up under "Hi". The
// caller keeps the counter for as long as lines belong together.
std::string pad_dialogue_lines(std::string_view line, std::uint64_t& counter) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = line.find('<', pos);
    if (lt == std::string_view::npos) break;
    out.append(line.substr(pos, lt - pos));
    std::size_t p = lt + 1;
    while (p < line.size() && ascii_letter(line[p])) ++p;
    const std::size_t gt = line.find('>', lt + 1);
    // Needs at least one letter before the '$' and a '>' after it. Anything else leaves '<' as
    // plain text and the search resumes one byte later, so "<<l$Bob>" still finds its tag.
    const bool tag = p > lt + 1 && p < line.size() && line[p] == '$' && gt != std::string_view::npos && gt > p;
    if (!tag) {
      out.push_back('<');
      pos = lt + 1;
      continue;
    }
    std::string_view content = line.substr(p + 1, gt - p - 1);
    // Only the part before a second '$' is shown.
    std::string_view value = content.substr(0, content.find('$'));
    if (!value.empty()) {
      out.append(value);
      out.push_back(' ');
      counter = char_count(value) + 1;
    } else {
      // The counter comes from patch text, so the padding is cut where the line would grow past
      // MAX_PREPARED_LINE. The subtraction is guarded because out may already be longer than that.
      const std::uint64_t room = out.size() < MAX_PREPARED_LINE ? MAX_PREPARED_LINE - out.size() : 0;
      out.append(static_cast<std::size_t>(std::min(counter, room)), ' ');
    }
    // Spaces typed after a tag are skipped, since the tag has already supplied the spacing.
    pos = gt + 1;
    while (pos < line.size() && line[pos] == ' ') ++pos;
  }
  out.append(line.substr(pos));
  if (out.empty()) return out;
  // Tabs become spaces before the end is trimmed; a line of nothing but white space comes out
  // empty.
  std::replace(out.begin(), out.end(), '\t', ' ');
  out.resize(trim_end_white(out).size());
  return out;
}

// Fits any number of lines into a fixed set of slots. Lines "a", "b", " c" for two slots give "a"
// and "b c"; one line for three slots fills the first and leaves a single space in the others.
// With no slots the lines are dropped without a note.
void join_text_lines(TextTable& table, std::span<const std::string> slot_keys, std::span<const std::string> lines,
                     std::string_view name, ImportNotes& notes) {
  const std::size_t a = slot_keys.size(), b = lines.size();
  if (a == 0) return;
  if (b < a) add_note(notes, "padded", fmt::format("{}: {} lines for {} slots", name, b, a));
  if (b > a) add_note(notes, "joined", fmt::format("{}: {} lines into {} slots", name, b, a));
  for (std::size_t i = 0; i < a; ++i) {
    std::string text;
    if (b > a && i == a - 1) {
      text = lines[a - 1];
      for (std::size_t k = a; k < b; ++k) {
        text.push_back(' ');
        // Leading white space goes, so an indented continuation line is separated by just the one
        // space added above.
        text.append(trim_start_white(lines[k]));
      }
    } else if (i < b) {
      text = lines[i];
    }
    // A slot is given one space rather than an empty string, whether its line was missing or
    // blank.
    table[slot_keys[i]] = only_white(text) ? std::string(1, ' ') : std::move(text);
  }
}

// Turns "%%" into "%" and leaves a lone "%" alone. The second sign of a pair is skipped, so "%%%"
// becomes "%%".
std::string convert_printf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

// Lists the %d and %s specifiers in order and skips "%%". Any other conversion fails with the text
// read so far: "%5x" reports "%5x", "%ld" reports "%l", and a text ending in "%5" reports "%5".
Expected<std::vector<PrintfSpec>, std::string> parse_printf_specs(std::string_view text) {
  std::vector<PrintfSpec> specs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // start stays on the '%' while i moves on. For "%%" i now stands on the second sign, and the
    // loop's own step passes it.
    const std::size_t start = i++;
    if (i < text.size() && text[i] == '%') continue;
    PrintfSpec spec;
    bool in_precision = false;
    auto grow = [](std::uint64_t& v, char c) {
      // Sticks at the maximum instead of wrapping, so an absurdly long number can't come out as a
      // small, acceptable width.
      v = v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                   : v * 10 + static_cast<std::uint64_t>(c - '0');
    };
    bool width_started = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '.') {
        in_precision = true;
      } else if (c >= '0' && c <= '9') {
        if (in_precision) {
          // A zero before any width digit is a flag, not part of the width: "%05d" has width 5,
          // "%10d" has width 10. After a '.' digits go to the precision.
          grow(spec.precision, c);
        } else if (c != '0' || width_started) {
          width_started = true;
          grow(spec.width, c);
        }
      } else if (c != ' ' && c != '#' && c != '+' && c != '-') {
        break;
      }
    }
    if (i >= text.size()) return fail(std::string(text.substr(start)));
    if (text[i] != 'd' && text[i] != 's') return fail(std::string(text.substr(start, i - start + 1)));
    spec.text = std::string(text.substr(start, i - start + 1));
    specs.push_back(std::move(spec));
  }
  return specs;
}

namespace {

// One dialogue box as patches address it. The key is the time and a running number for that time,
// such as "60_1" for the second box opened at time 60; lines holds text line numbers counted over
// the whole entry.
struct Box {
  std::uint16_t time = 0;
  std::string key;
  std::vector<std::uint16_t> lines;
};

// The opcodes that each take up one text line number.
bool is_text_op(std::uint8_t op) { return op == 3 || op == 16 || op == 19 || op == 20; }

struct EntryLayout {
  std::vector<Box> boxes;
  std::vector<std::string> h1_keys;
};

EntryLayout layout_entry(std::span<const std::uint8_t> data, std::uint32_t offset) {
  EntryLayout layout;
  std::map<std::uint16_t, std::uint32_t> boxes_at, h1_at;
  std::uint16_t line = 0;
  // in_box means no op 4 or 15 has come since the last text op; placed means the entry has had a
  // text op at all.
  bool in_box = false, placed = false;
  Box* current = nullptr;
  auto open_box = [&](std::uint16_t time) {
    layout.boxes.push_back(Box{time, fmt::format("{}_{}", time, boxes_at[time]++), {}});
    // Set again after each push_back, because growing the vector can move the boxes and leave an
    // older pointer dangling.
    current = &layout.boxes.back();
  };
  for (const formats::MsgInstr& in : walk_msg_script(data, offset)) {
    switch (in.opcode) {
      case 3: {
        // A nonzero third or fourth operand puts this line into the current box, even at a
        // different time or after op 4 or 15.
        const bool joins = in.operands.size() >= 4 && (in.operands[2] | in.operands[3]) != 0 && placed && current;
        if (!joins) open_box(in.time);
        break;
      }
      case 16:
      case 19:
      case 20:
        // These ops continue a box only while it is still open and the time is unchanged.
        if (!(in_box && current && current->time == in.time)) open_box(in.time);
        break;
      case 4:
      case 15:
        in_box = false;
        break;
      case 8:
        // Kept only so that a dropped h1 line can be reported as matching an op 8 or not.
        layout.h1_keys.push_back(fmt::format("{}_h1_{}", in.time, h1_at[in.time]++));
        break;
      default:
        break;
    }
    if (is_text_op(in.opcode)) {
      // current can't be null here: each text op above either opened a box or required one.
      current->lines.push_back(line);
      in_box = placed = true;
      ++line;
    }
  }
  return layout;
}

// Prepares the lines of one box or block: one indent counter for them all.
std::vector<std::string> prepare_shared(const std::vector<std::string>& lines) {
  std::uint64_t counter = 0;
  std::vector<std::string> out;
  out.reserve(lines.size());
  // The counter passes from line to line, so a name tag on one line sets the indent of the lines
  // below it.
  for (const std::string& l : lines) out.push_back(convert_printf(pad_dialogue_lines(l, counter)));
  return out;
}
std::string prepare_alone(std::string_view line) {
  // Starts from zero, so an empty tag adds no indent here.
  std::uint64_t counter = 0;
  return convert_printf(pad_dialogue_lines(line, counter));
}

// The position found also selects the matching file in the sources arrays.
std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

// Matches each translated box with the box of the same key in the game script and stores its lines
// under that script's line numbers. What can't be matched is noted and skipped, so one bad entry
// doesn't stop the rest.
void convert_dialogue(const PatchTables& patch, const formats::TextSources& sources, TextTable& table,
                      ImportNotes& notes) {
  for (const auto& [stem, entries] : patch.msg) {
    auto index = index_of(formats::DIALOGUE_STEMS, stem);
    if (!index || !sources.dialogues[*index]) {
      add_note(notes, "unmapped", fmt::format("{}: not in velk.dat", stem));
      continue;
    }
    const formats::MsgFile& file = *sources.dialogues[*index];
    if (!entries.is_object()) continue;
    for (const auto& [entry_key, value] : entries.items()) {
      auto e = parse_decimal_key(entry_key);
      if (!e || *e >= file.offsets.size()) {
        add_note(notes, "unmapped", fmt::format("{} entry {}: no such entry", stem, entry_key));
        continue;
      }
      const std::uint32_t off = file.offsets[*e];
      // Several entries can point at the same script, and their text is stored under the first of
      // them. With offsets 16, 40, 16, entry 2 is keyed as entry 0. The search can't fail because
      // off comes from the same list. If both entries are translated, the one handled later
      // overwrites the shared keys.
      const std::size_t j =
          static_cast<std::size_t>(std::find(file.offsets.begin(), file.offsets.end(), off) - file.offsets.begin());
      if (j != *e) add_note(notes, "shared-entry", fmt::format("{} entry {} → keyed as entry {}", stem, entry_key, j));
      const EntryLayout layout = layout_entry(file.data, off);
      if (!value.is_object()) {
        add_note(notes, "unmapped", fmt::format("{}/{}: not an object", stem, entry_key));
        continue;
      }
      for (const auto& [box_key, box] : value.items()) {
        if (box_key.find("_h1_") != std::string::npos) {
          // Such text is never converted; the lookup only decides how the note is worded.
          const bool there = std::find(layout.h1_keys.begin(), layout.h1_keys.end(), box_key) != layout.h1_keys.end();
          add_note(notes, "h1-dropped",
                   fmt::format("{}/{}/{}{}", stem, entry_key, box_key, there ? "" : " (no op 8 there)"));
          continue;
        }
        const std::string_view wanted = box_key;
        auto found = std::find_if(layout.boxes.begin(), layout.boxes.end(),
                                  [wanted](const Box& b) { return b.key == wanted; });
        if (found == layout.boxes.end()) {
          add_note(notes, "unmapped", fmt::format("{}/{}/{}: no such box", stem, entry_key, box_key));
          continue;
        }
        std::optional<std::vector<std::string>> lines;
        // contains must come first, since operator[] on a const object requires the key to exist.
        if (box.is_object() && box.contains("lines")) lines = lines_of(box["lines"]);
        if (!lines) {
          add_note(notes, "unmapped", fmt::format("{}/{}/{}: no lines", stem, entry_key, box_key));
          continue;
        }
        std::vector<std::string> keys;
        for (std::uint16_t l : found->lines) keys.push_back(fmt::format("msg/{}.dat/{}/{}", stem, j, l));
        join_text_lines(table, keys, prepare_shared(*lines), fmt::format("{}/{}/{}", stem, entry_key, box_key),
                        notes);
      }
    }
  }
}

// Patches name a block of ending text by its first line number, so the script is first grouped
// into runs of adjacent text lines.
void convert_endings(const PatchTables& patch, const formats::TextSources& sources, TextTable& table,
                     ImportNotes& notes) {
  for (const auto& [name, lines_by_key] : patch.end) {
    auto index = index_of(formats::ENDING_FILES, name);
    // An unknown file name is passed over silently, while a known ending absent from the sources
    // is noted.
    if (!index) continue;
    if (!sources.endings[*index]) {
      add_note(notes, "unmapped", fmt::format("{}: not in velk.dat", name));
      continue;
    }
    const auto script = end_script_lines(*sources.endings[*index]);
    // First line of each text block → the numbers of its lines.
    std::map<std::uint64_t, std::vector<std::uint64_t>> blocks;
    for (std::size_t n = 0; n < script.size(); ++n) {
      if (!is_end_text_line(script[n])) continue;
      if (n > 0 && is_end_text_line(script[n - 1])) {
        std::prev(blocks.end())->second.push_back(n);
      } else {
        blocks[n].push_back(n);
      }
    }
    if (!lines_by_key.is_object()) continue;
    for (const auto& [key, value] : lines_by_key.items()) {
      auto first = parse_decimal_key(key);
      auto block = first ? blocks.find(*first) : blocks.end();
      // A number from the middle of a block finds nothing and is noted, as is a key that isn't a
      // number.
      if (block == blocks.end()) {
        add_note(notes, "unmapped", fmt::format("{}/{}: not the first line of a text block", name, key));
        continue;
      }
      std::optional<std::vector<std::string>> lines;
      if (value.is_object() && value.contains("lines")) lines = lines_of(value["lines"]);
      if (!lines) {
        add_note(notes, "unmapped", fmt::format("{}/{}: no lines", name, key));
        continue;
      }
      std::vector<std::string> keys;
      for (std::uint64_t l : block->second) keys.push_back(fmt::format("end/{}/{}", name, l));
      join_text_lines(table, keys, prepare_shared(*lines), fmt::format("{}/{}", name, key), notes);
    }
  }
}

// Card numbers are used as they stand, starting at 0, unlike the track numbers in convert_music.
std::optional<std::uint64_t> card_number(std::string_view key) {
  auto n = parse_decimal_key(key);
  if (!n || *n > 0xFFFF || *n >= SPELL_CARD_COUNT) return std::nullopt;
  return n;
}

// Stores names, owners and comments per card. The owner is written before the comment is looked
// at, so a missing or malformed comment doesn't cost the owner.
void convert_spells(const PatchTables& patch, TextTable& table, ImportNotes& notes) {
  if (patch.spells.is_object()) {
    for (const auto& [key, value] : patch.spells.items()) {
      auto card = card_number(key);
      if (!card || !value.is_string()) {
        add_note(notes, "unmapped", fmt::format("spells.js {}", key));
        continue;
      }
      table[fmt::format("spell/{}/name", *card)] = prepare_alone(value.get<std::string>());
    }
  }
  if (patch.spell_comments.is_object()) {
    for (const auto& [key, value] : patch.spell_comments.items()) {
      auto card = card_number(key);
      if (!card) {
        add_note(notes, "unmapped", fmt::format("spellcomments.js {}", key));
        continue;
      }
      if (!value.is_object()) continue;
      if (auto owner = value.find("owner"); owner != value.end() && owner->is_string()) {
        table[fmt::format("spell/{}/owner", *card)] = prepare_alone(owner->get<std::string>());
      }
      auto comment = value.find("comment_1");
      if (comment == value.end()) continue;
      auto lines = lines_of(*comment);
      if (!lines) continue;
      std::vector<std::string> prepared;
      // Each line is prepared with its own counter, so no indent carries over.
      for (const std::string& l : *lines) prepared.push_back(prepare_alone(l));
      // A card has two comment slots: lines "a", "b", "c" end up as "a" and "b c".
      const std::string keys[2] = {fmt::format("spell/{}/comment0", *card), fmt::format("spell/{}/comment1", *card)};
      join_text_lines(table, keys, prepared, fmt::format("spellcomments {}", key), notes);
    }
  }
}

// Themes are read before comments, because a comment's heading line is built from the translated
// title.
void convert_music(const PatchTables& patch, const formats::TextSources& sources, TextTable& table,
                   ImportNotes& notes) {
  const std::size_t tracks = sources.music_comments.size();
  auto track_of = [&](std::string_view number) -> std::optional<std::size_t> {
    auto n = parse_decimal_key(number);
    // Patches count tracks from 1 and the keys from 0, so "01" is track 0. Zero is refused before
    // the subtraction, which would otherwise wrap around.
    if (!n || *n == 0 || *n - 1 >= tracks) return std::nullopt;
    return static_cast<std::size_t>(*n - 1);
  };
  std::map<std::size_t, std::string> titles;
  if (patch.themes.is_object()) {
    for (const auto& [key, value] : patch.themes.items()) {
      std::string_view k = key;
      if (!k.starts_with("velk_")) continue;
      std::string_view rest = k.substr(5);
      if (rest.find('/') != std::string_view::npos) {
        add_note(notes, "theme-variant", fmt::format("themes.js {}: skipped", key));
        continue;
      }
      auto track = track_of(rest);
      if (!track || !value.is_string()) {
        add_note(notes, "unmapped", fmt::format("themes.js {}", key));
        continue;
      }
      std::string title = prepare_alone(value.get<std::string>());
      table[fmt::format("music/{}/title", *track)] = title;
      titles[*track] = std::move(title);
    }
  }
  if (!patch.music_comments.is_object()) return;
  for (const auto& [key, value] : patch.music_comments.items()) {
    auto track = track_of(key);
    if (!track) {
      add_note(notes, "unmapped", fmt::format("musiccmt.js {}", key));
      continue;
    }
    auto lines = lines_of(value);
    if (!lines) {
      add_note(notes, "unmapped", fmt::format("musiccmt.js {}: no lines", key));
      continue;
    }
    const formats::MusicComment& game = sources.music_comments[*track];
    std::vector<std::string> prepared;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& l = (*lines)[i];
      // A leading "@" stands for the heading. Track index 2 gives "No. 3  " and the title, the
      // number padded to two places; without a translated title the game's own first line is
      // decoded from Shift-JIS instead. An "@" further down is dropped and takes no slot.
      if (l == "@" && i == 0) {
        if (auto t = titles.find(*track); t != titles.end()) {
          prepared.push_back(fmt::format("No.{:>2}  {}", *track + 1, t->second));
        } else {
          prepared.push_back(game.lines.empty() ? std::string() : base::sjis_decode(game.lines.front()));
        }
      } else if (l != "@") {
        prepared.push_back(prepare_alone(l));
      }
    }
    std::vector<std::string> keys;
    // The slot count follows the game's comment, so a translation of another length is padded or
    // joined.
    for (std::size_t m = 0; m < game.lines.size(); ++m) keys.push_back(fmt::format("musiccmt/{}/{}", *track, m));
    join_text_lines(table, keys, prepared, fmt::format("musiccmt {}", key), notes);
  }
}

// Quotes the specifiers for a note, such as ["%d", "%s"].
std::string spec_list(const std::vector<PrintfSpec>& specs) {
  std::string out = "[";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i > 0) out += ", ";
    out.push_back('"');
    out += specs[i].text;
    out.push_back('"');
  }
  return out + "]";
}

// A width or precision the formatter cannot honour exactly.
const PrintfSpec* unsupported(const std::vector<PrintfSpec>& specs) {
  for (const PrintfSpec& s : specs) {
    // The result points into specs, so the list has to outlive it.
    if (s.width > output::MAX_FORMAT_WIDTH || s.precision > output::MAX_FORMAT_WIDTH) return &s;
  }
  return nullptr;
}

std::string format_numbers(std::string_view templ, const std::vector<std::int64_t>& numbers) {
  std::vector<output::TextNode> args;
  for (std::int64_t n : numbers) args.push_back(output::TextNode::number(n));
  return output::format_text(templ, args, [](const output::TextNode&) { return std::string(); });
}

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view ws = " \t\n\f\r";
  const std::size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// "12-3" gives the runs "12" and "3"; a sign isn't included. The views point into text.
std::vector<std::string_view> digit_runs(std::string_view text) {
  std::vector<std::string_view> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    runs.push_back(text.substr(i, j - i));
    i = j;
  }
  return runs;
}

// Expects digits only, as digit_runs supplies them. Numbers too big for 64 signed bits give no
// result.
std::optional<std::int64_t> to_i64(std::string_view digits) {
  std::int64_t n = 0;
  for (char c : digits) {
    const int d = c - '0';
    if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// The vanilla numbers put into the translation's specifiers, when each one
// reproduces its number.
std::optional<std::string> substitute_numbers(std::string_view vanilla, std::string_view t2) {
  auto specs = parse_printf_specs(t2);
  const auto runs = digit_runs(vanilla);
  // Numbers are paired with specifiers by position, so their counts must agree. Vanilla "at 50"
  // with the translation "from %d" gives "from 50".
  if (!specs || specs->empty() || specs->size() != runs.size() || unsupported(*specs)) return std::nullopt;
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto n = to_i64(runs[i]);
    if (!n || (*specs)[i].text.back() != 'd') return std::nullopt;
    // Padding spaces are ignored but the digits must match exactly: "%3d" reproduces "7", while
    // "%03d" gives "007" and is refused.
    if (trim_ascii(format_numbers((*specs)[i].text, {*n})) != runs[i]) return std::nullopt;
    numbers.push_back(*n);
  }
  return format_numbers(t2, numbers);
}

// The six number columns that builtin_translation can cut off the end of a stats row.
constexpr std::string_view STATS_COLUMNS = " %6d %6d %6d %6d %6d %6d";

// Goes through the game's own texts rather than the patch's, so a text without a translation is
// noted too.
void convert_builtins(const PatchTables& patch, TextTable& table, ImportNotes& notes) {
  const json* defs = patch.string_defs.is_object() && !patch.string_defs.empty() ? &patch.string_defs : nullptr;
  for (const output::TextRef ref : output::text_ref_triples()) {
    const output::BuiltinText row = output::builtin_text(ref);
    const std::string key = output::text_key(ref);
    std::string def_key;
    if (ref.kind() == 21) {
      const std::string prefix = fmt::format("velk Spell Condition Line {} ", ref.variant() + 1);
      const std::string n = std::to_string(ref.index() + 1);
      if (defs) {
        const auto& members = defs->get_ref<const json::object_t&>();
        // Object keys are sorted, so those sharing the prefix are adjacent and lower_bound jumps
        // to the first of them.
        for (auto it = members.lower_bound(prefix); it != members.end() && it->first.starts_with(prefix); ++it) {
          std::string_view rest = std::string_view(it->first).substr(prefix.size());
          bool has = false;
          // The rest of the key is a space-separated list of numbers, so one definition can serve
          // several rows: "2 3" covers indexes 1 and 2. Whole words are compared, so "1" doesn't
          // match "12".
          for (std::size_t p = 0; p <= rest.size();) {
            std::size_t sp = rest.find(' ', p);
            if (sp == std::string_view::npos) sp = rest.size();
            if (rest.substr(p, sp - p) == n) has = true;
            p = sp + 1;
          }
          if (has) {
            def_key = it->first;
            break;
          }
        }
      }
    } else if (defs && !row.patch_key.empty() && defs->contains(std::string(row.patch_key))) {
      def_key = std::string(row.patch_key);
    }
    if (def_key.empty()) {
      add_note(notes, "builtin-missing", fmt::format("{} ({})", key, row.patch_key));
      continue;
    }
    const json& value = defs->at(def_key);
    if (!value.is_string()) continue;
    auto text = builtin_translation(row.text, value.get<std::string>(), ref.kind() >= 27 && ref.kind() <= 29);
    if (text) {
      table["builtin/" + key] = std::move(*text);
      continue;
    }
    // Nothing is stored for this key, so the note is the only trace of the refused translation.
    add_note(notes, "printf", fmt::format("{} ({}): {}; kept vanilla", key, def_key, text.error()));
  }
}

}  // namespace

// Checks that translation v takes the same conversions as vanilla text d, and returns the text to
// store or the reason for refusal. A vanilla text without specifiers gets two more chances:
// putting its numbers into the translation, or cutting the columns off a stats row.
Expected<std::string, std::string> builtin_translation(std::string_view d, std::string_view v, bool stats_row) {
  auto d_specs = parse_printf_specs(d);
  const bool plain = d_specs && d_specs->empty();
  std::uint64_t counter = 0;
  const std::string t2 = pad_dialogue_lines(v, counter);
  // Specifiers are read before "%%" is unescaped: a plain text shows its
  // "%%" as "%", a formatted one leaves "%%" to the formatter.
  std::string t = plain ? convert_printf(t2) : t2;

  std::string problem;
  if (!d_specs) {
    problem = fmt::format("vanilla bad spec {}", d_specs.error());
  } else if (auto t_specs = parse_printf_specs(t2); !t_specs) {
    problem = fmt::format("unsupported spec {}", t_specs.error());
  } else if (const PrintfSpec* big = unsupported(*t_specs)) {
    problem = fmt::format("unsupported spec {}", big->text);
  } else {
    std::string conv_t, conv_d;
    for (const auto& sp : *t_specs) conv_t.push_back(sp.text.back());
    for (const auto& sp : *d_specs) conv_d.push_back(sp.text.back());
    // Only the conversion letters and their order must agree; widths may differ, so "%3d" can
    // replace "%d" but "%s" can't.
    if (conv_t != conv_d) problem = fmt::format("specifiers {} ≠ vanilla {}", spec_list(*t_specs), spec_list(*d_specs));
  }
  if (problem.empty()) return t;
  // Limited to plain vanilla texts.
  if (plain) {
    if (auto done = substitute_numbers(d, t2)) return std::move(*done);
    if (stats_row && std::string_view(t2).ends_with(STATS_COLUMNS)) {
      const std::string_view label = std::string_view(t2).substr(0, t2.size() - STATS_COLUMNS.size());
      // What is left must be free of specifiers itself, so a label followed by the six columns is
      // reduced to the label.
      if (auto sp = parse_printf_specs(label); sp && sp->empty()) return convert_printf(label);
    }
  }
  return fail(std::move(problem));
}

PackTables convert_patch_tables(const PatchTables& patch, const formats::TextSources& sources, ImportNotes& notes) {
  PackTables tables;
  for (std::string_view name : {MSG_TABLE, END_TABLE, SPELL_TABLE, MUSIC_TABLE, BUILTIN_TABLE}) {
    // Indexing creates the entry, so all five tables are present in the result even when a
    // conversion adds nothing.
    tables[std::string(name)];
  }
  convert_dialogue(patch, sources, tables[std::string(MSG_TABLE)], notes);
  convert_endings(patch, sources, tables[std::string(END_TABLE)], notes);
  convert_spells(patch, tables[std::string(SPELL_TABLE)], notes);
  convert_music(patch, sources, tables[std::string(MUSIC_TABLE)], notes);
  convert_builtins(patch, tables[std::string(BUILTIN_TABLE)], notes);
  return tables;
}

}  // namespace velk::sorpatcher
