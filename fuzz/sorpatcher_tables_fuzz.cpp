// Arbitrary patch tables against arbitrary game scripts: the conversion and
// the slot count never fail, never crash and stay bounded; the line helpers
// take any text.
//   input: u16 JSON length, the JSON (an object with the members "msg",
//   "end", "spells", "spell_comments", "themes", "music_comments",
//   "string_defs"), u16 MSG length, the MSG file, then the ending script
//   (also read as "musiccmt.txt").
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/sorpatcher/coverage.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/tables.hpp"
#include "velk/testing/msg_writer.hpp"

namespace {

using nlohmann::json;
using namespace velk::sorpatcher;

// Cuts one block off the front of data and moves data past it, so successive calls read successive
// blocks. The length is big-endian and clamped to what is left: 01 00 (256) before ten bytes gives
// those ten and leaves data empty. With fewer than two bytes there is no length to read, and the
// remainder itself is the block.
std::span<const std::uint8_t> take(std::span<const std::uint8_t>& data) {
  if (data.size() < 2) {
    auto all = data;
    data = {};
    return all;
  }
  const std::size_t n = std::min<std::size_t>((std::size_t(data[0]) << 8) | data[1], data.size() - 2);
  auto part = data.subspan(2, n);
  data = data.subspan(2 + n);
  return part;
}

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string_view whole = velk::base::as_chars(data);
  // The first byte doubles as the starting counter, 0 to 255; empty input has no byte to read.
  std::uint64_t counter = data.empty() ? 0 : data[0];
  (void)pad_dialogue_lines(whole, counter);
  (void)parse_printf_specs(whole);
  (void)builtin_translation(whole.substr(0, whole.size() / 2), whole.substr(whole.size() / 2), true);

  // The helpers above saw the whole input; from here the same bytes are split. The order of the
  // two calls is the input layout, and what they leave in rest is the ending script.
  auto rest = data;
  const auto json_bytes = take(rest);
  const auto msg_bytes = take(rest);
  PatchTables patch;
  auto parsed = parse_json_file(json_bytes, "tables");
  // Refused JSON becomes a null document, so patch stays empty and the conversion still runs.
  json doc = parsed ? std::move(*parsed) : json();
  if (doc.is_object()) {
    // The contains check matters: operator[] on a mutable object would insert a missing key. An
    // absent member reads as null.
    auto member = [&](const char* name) { return doc.contains(name) ? doc[name] : json(); };
    // "msg" and "end" are copied key by key and so must be objects. The other members are handed
    // over whole, whatever their type, so the conversion also meets numbers, arrays and nulls
    // there.
    if (json m = member("msg"); m.is_object()) {
      for (auto& [k, v] : m.items()) patch.msg[k] = v;
    }
    if (json e = member("end"); e.is_object()) {
      for (auto& [k, v] : e.items()) patch.end[k] = v;
    }
    patch.spells = member("spells");
    patch.spell_comments = member("spell_comments");
    patch.themes = member("themes");
    patch.music_comments = member("music_comments");
    patch.string_defs = member("string_defs");
  }
  velk::formats::TextSources sources;
  if (auto msg = velk::formats::parse_msg_file({msg_bytes.begin(), msg_bytes.end()})) {
    sources.dialogues[0] = std::move(*msg);
  }
  // The ending and the music comments are read from the same bytes, so one input exercises both
  // parsers.
  sources.endings[0] = std::vector<std::uint8_t>(rest.begin(), rest.end());
  sources.music_comments = velk::formats::parse_musiccmt(rest);
  ImportNotes notes;
  const PackTables tables = convert_patch_tables(patch, sources, notes);
  // The conversion must return five tables even when the patch and the sources are empty.
  if (tables.size() != 5) std::abort();
  (void)slot_coverage(slot_keys(sources), tables);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  // Writes the layout that take reads, high length byte first: 300 bytes of JSON start with 01 2C.
  // The casts keep 16 bits, so the JSON and the MSG file must each stay below 65,536 bytes.
  auto pack = [](const std::string& js, const std::vector<std::uint8_t>& msg, const std::string& end) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(js.size() >> 8), static_cast<std::uint8_t>(js.size())};
    out.insert(out.end(), js.begin(), js.end());
    out.push_back(static_cast<std::uint8_t>(msg.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(msg.size()));
    out.insert(out.end(), msg.begin(), msg.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
  };
  const std::string tables = R"({
    "msg": {"msg1a": {"0": {"0_0": {"lines": ["<n$A>x", "<n$>y"]}, "30_0": {"lines": "z"}, "0_h1_0": {}},
                      "1": {"0_0": 5}, "x": {}}},
    "end": {"end00a.end": {"1": {"lines": ["a", "b", "c"]}, "2": {}}},
    "spells": {"5": "Five %%", "+6": "", "222": "x"},
    "spell_comments": {"7": {"owner": "O", "comment_1": ["one", "two", "three"]}},
    "themes": {"velk_01": "T", "velk_01/b": "v"},
    "music_comments": {"1": ["@", "a", "@", "b"]},
    "string_defs": {"pallen Key Shot": "%d", "velk Stats Clear Count": "C %6d %6d %6d %6d %6d %6d",
                    "velk Spell Condition Line 1 205": "h"}
  })";
  // The seeds are a full patch with matching sources, an empty patch with no sources, and a
  // dialogue line with a run of 300 characters between its tags.
  return {pack(tables, velk::testing::sample_msg(), "@c\r\nAA\r\nBB\r\n\r\nCC\r\n"),
          pack("{}", {}, ""),
          pack(R"({"msg": {"msg1a": {"0": {"0_0": {"lines": "<a$)" + std::string(300, 'x') + R"(><a$><a$><a$>"}}}}})",
               velk::testing::sample_msg(), "")};
}
