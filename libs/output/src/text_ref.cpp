// Text references: the built-in table's lookups, the origin keys of the
// mounted pack, and the small printf-like formatter the built-in formats use.
#include "velk/output/text_ref.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "builtin_rows.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/sjis.hpp"

namespace velk::output {
namespace {

constexpr std::array<std::string_view, 33> MSG_FILES{
    "msg1a", "msg1b", "msg1c",  "msg1d",  "msg2a",  "msg2b",  "msg2c",  "msg2d",  "msg3a",  "msg3b", "msg3c",
    "msg3d", "msg4dm", "msg4ab", "msg4ac", "msg4ba", "msg4bd", "msg5a", "msg5b", "msg5c", "msg5d", "msg6a",
    "msg6b", "msg6c", "msg6d",  "msg7a",  "msg7b",  "msg7c",  "msg7d",  "msg8a",  "msg8b",  "msg8c", "msg8d"};

// Indexed by the file number in EndingTextOrigin. These names carry their ".end" already, so the
// key is built from them unchanged.
constexpr std::array<std::string_view, 14> ENDING_FILES{
    "end00a.end", "end00b.end", "end00c.end", "end01a.end", "end01b.end", "end01c.end",  "end02a.end",
    "end02b.end", "end02c.end", "end03a.end", "end03b.end", "end03c.end", "staff00.end", "staff00b.end"};

// Port keys of the kinds that have one row per index.
constexpr std::array<std::string_view, 30> KEY_PREFIX{
    "menu.top",  "menu.option", "menu.key", "", "", "", "", "", "", "music.warning", "", "", "", "", "", "",
    "", "spell.diff", "", "", "shot", "", "", "", "", "", "", "", "", ""};

// Indexed by kind, and the complement of KEY_PREFIX: an entry is blank here just where the kind
// has a prefix there or, for 3 and 21, where text_key builds the key itself.
constexpr std::array<std::string_view, 30> SINGLE_KEY{
    "", "", "", "", "bomb.dissolve", "spell.resurrection", "unknown8", "unknown9", "unknown5", "",
    "spell.header", "spell.percent", "spell.list_header", "spell.welcome", "spell.no_line", "spell.owner_line",
    "spell.last", "", "spell.score_line", "spell.comment", "", "", "result.cards", "stats.run_time",
    "stats.play_time", "stats.play_header", "stats.row", "stats.clear", "stats.continue", "stats.practice"};

// Folding kinds of 30 and above to 0 keeps the 30-entry key tables in bounds. Kind 35 with index 2
// therefore gets the key "menu.top.2".
std::uint8_t effective_kind(TextRef ref) { return ref.kind() < 30 ? ref.kind() : 0; }

// Rows of the kinds whose index is checked.
std::size_t indexed_rows(std::uint8_t kind) {
  // Zero means that this check does not apply: kinds 3 and 21 have their own in row_of, and the
  // other kinds ignore the index.
  switch (kind) {
    case 0: return 9;
    case 1: return 10;
    case 2: return 12;
    case 9: return 7;
    case 17: return 6;
    case 20: return 13;
    default: return 0;
  }
}

const std::array<TextRef, BUILTIN_ROW_COUNT>& triples() {
  // Built on the first call and kept for the life of the program, which is what lets
  // text_ref_triples hand out a span. Entry i describes BUILTIN_ROWS[i].
  static const std::array<TextRef, BUILTIN_ROW_COUNT> t = [] {
    std::array<TextRef, BUILTIN_ROW_COUNT> out{};
    for (std::size_t i = 0; i < BUILTIN_ROW_COUNT; ++i) {
      out[i] = TextRef::make(BUILTIN_ROWS[i].kind, BUILTIN_ROWS[i].index, BUILTIN_ROWS[i].variant);
    }
    return out;
  }();
  return t;
}

const BuiltinRow& row_of(TextRef ref) {
  const std::uint8_t kind = effective_kind(ref);
  // Kinds with a single row keep these zeros, so kind 10 with index 7 still finds row 10/0/0.
  std::uint8_t index = 0, variant = 0;
  if (indexed_rows(kind) != 0) {
    if (ref.index() >= indexed_rows(kind)) base::panic(fmt::format("built-in text index {} out of range", ref.index()));
    index = ref.index();
  } else if (kind == 3) {
    if (ref.index() >= 8) base::panic(fmt::format("bomb text index {} out of range", ref.index()));
    index = ref.index();
    // Only the low bit counts, so variant 3 finds the row of variant 1. text_key tests the same
    // bit, which keeps key and row in step.
    variant = ref.variant() & 1;
  } else if (kind == 21) {
    // Spell hints are numbered 204 to 221 inclusive, with variants 0 and 1; the rows store these
    // numbers without an offset.
    if (ref.index() < 204 || ref.index() > 221 || ref.variant() >= 2) {
      base::panic(fmt::format("spell hint text {}.{} out of range", ref.index(), ref.variant()));
    }
    index = ref.index();
    variant = ref.variant();
  }
  const auto& rows = BUILTIN_ROWS;
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const BuiltinRow& r) {
    return r.kind == kind && r.index == index && r.variant == variant;
  });
  if (it == rows.end()) base::panic("built-in text table has no such row");
  return *it;
}

// A width or precision, read to its end but counted no higher than the cap.
std::uint32_t read_count(std::string_view f, std::size_t& i) {
  // Clamping after each digit means that the next multiplication starts from at most the cap,
  // however long the number is. With no digits the result is 0 and i stays put.
  std::uint32_t n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = std::min<std::uint32_t>(MAX_FORMAT_WIDTH, n * 10 + static_cast<std::uint32_t>(f[i] - '0'));
    ++i;
  }
  return n;
}

std::string decimal(std::int64_t value, std::optional<std::uint32_t> precision) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude
  // 9223372036854775808 does not fit the signed type.
  const std::uint64_t mag = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : std::uint64_t(value);
  std::string digits = std::to_string(mag);
  // Precision counts digits without the sign: -5 with precision 3 gives "-005".
  if (precision && digits.size() < *precision) digits.insert(0, *precision - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

BuiltinText builtin_text(TextRef ref) {
  const BuiltinRow& r = row_of(ref);
  return BuiltinText{r.text, r.patch_key, r.location};
}

// Does no range check of its own, unlike row_of, so an index without a row still yields a key.
// Kind 9 with index 4 gives "music.warning.4".
std::string text_key(TextRef ref) {
  const std::uint8_t kind = effective_kind(ref);
  if (kind == 3) return fmt::format("bomb.{}.{}", ref.index(), (ref.variant() & 1) ? "last" : "bomb");
  if (kind == 21) return fmt::format("spell.hint.{}.{}", ref.index(), ref.variant());
  if (!KEY_PREFIX[kind].empty()) return fmt::format("{}.{}", KEY_PREFIX[kind], ref.index());
  return std::string(SINGLE_KEY[kind]);
}

std::span<const TextRef> text_ref_triples() { return triples(); }

// An empty result means that the text has no key, and expand then falls back to the text stored in
// the node.
std::optional<std::string> text_origin_key(const TextOrigin& origin) {
  struct Key {
    std::optional<std::string> operator()(const BuiltinOrigin& o) const { return "builtin/" + text_key(o.text_ref); }
    std::optional<std::string> operator()(const MsgOrigin& o) const {
      if (o.file >= MSG_FILES.size()) return std::nullopt;
      return fmt::format("msg/{}.dat/{}/{}", MSG_FILES[o.file], o.entry, o.line);
    }
    std::optional<std::string> operator()(const SpellOrigin& o) const {
      if (o.part == 0) return fmt::format("spell/{}/name", o.spell);
      if (o.part == 1) return fmt::format("spell/{}/owner", o.spell);
      return fmt::format("spell/{}/comment{}", o.spell, o.line);
    }
    std::optional<std::string> operator()(const EndingTextOrigin& o) const {
      if (o.file >= ENDING_FILES.size()) return std::nullopt;
      return fmt::format("end/{}/{}", ENDING_FILES[o.file], o.line);
    }
    std::optional<std::string> operator()(const MusicTitleOrigin& o) const {
      return fmt::format("music/{}/title", o.track);
    }
    std::optional<std::string> operator()(const MusicCommentOrigin& o) const {
      return fmt::format("musiccmt/{}/{}", o.track, o.line);
    }
    std::optional<std::string> operator()(const PlainOrigin&) const { return std::nullopt; }
  };
  return std::visit(Key{}, origin);
}

std::string format_text(std::string_view f, std::span<const TextNode> args,
                        const std::function<std::string(const TextNode&)>& text_of) {
  std::string out;
  std::size_t next_arg = 0;
  std::size_t i = 0;
  // This cannot wrap below zero: append and fill clip to the room left, and the loop adds a
  // literal byte only while out is under the cap.
  const auto room = [&] { return MAX_FORMATTED_BYTES - out.size(); };
  const auto append = [&](std::string_view s) { out.append(s.substr(0, room())); };
  const auto fill = [&](std::size_t n, char c) { out.append(std::min(n, room()), c); };

  while (i < f.size() && out.size() < MAX_FORMATTED_BYTES) {
    // Testing single bytes is enough, because neither Shift-JIS nor UTF-8 uses the percent byte
    // inside a longer character.
    if (f[i] != '%') {
      out += f[i++];
      continue;
    }
    ++i;
    bool left = false, zero = false;
    // A leading 0 must be taken here as a flag before the width is read: "%08d" is zero fill with
    // width 8.
    for (; i < f.size() && (f[i] == '-' || f[i] == '0'); ++i) (f[i] == '-' ? left : zero) = true;
    const std::uint32_t width = read_count(f, i);
    std::optional<std::uint32_t> precision;
    if (i < f.size() && f[i] == '.') {
      ++i;
      precision = read_count(f, i);
    }
    std::string piece;
    bool zero_fill = false;
    // A format that ends inside a conversion leaves the piece empty but still pads it, so "%5"
    // gives five spaces.
    if (i < f.size()) {
      const char conv = f[i++];
      if (conv == '%') {
        piece = "%";
      } else {
        // Every conversion but %% uses an argument up, whether it fits or not.
        const TextNode* arg = next_arg < args.size() ? &args[next_arg++] : nullptr;
        // A missing argument or one of the other type also leaves the piece empty: "%3d" with a
        // text argument gives three spaces.
        if (conv == 'd' && arg && arg->as_number()) {
          piece = decimal(*arg->as_number(), precision);
          // A left flag or a precision turns zero fill off: 7 under "%05.3d" is "007" after two
          // spaces.
          zero_fill = zero && !left && !precision;
        } else if (conv == 's' && arg && arg->as_text()) {
          piece = text_of(*arg);
        }
      }
    }
    const std::size_t pad = piece.size() < width ? width - piece.size() : 0;
    if (left) {
      append(piece);
      fill(pad, ' ');
    } else if (zero_fill) {
      // The zeros go between sign and digits, so -42 under "%05d" is "-0042". The piece is never
      // empty here, since decimal returns at least one digit.
      const std::size_t sign = piece[0] == '-' ? 1 : 0;
      append(std::string_view(piece).substr(0, sign));
      fill(pad, '0');
      append(std::string_view(piece).substr(sign));
    } else {
      fill(pad, ' ');
      append(piece);
    }
  }
  return out;
}

// The missing argument list makes expand use a pack entry word for word, so a percent sign in it
// is not read as a conversion.
TextNode to_nodes(TextRef ref) {
  return TextNode::with_origin(base::sjis_encode(builtin_text(ref).text), BuiltinOrigin{std::nullopt, ref});
}

TextNode resolve(TextRef ref, std::vector<TextNode> args) {
  const std::string format = base::sjis_encode(builtin_text(ref).text);
  // Dereferencing as_text is sound because format_text calls this only for arguments that hold
  // text. The arguments must be used here, before the next statement moves them away.
  std::string text = format_text(format, args, [](const TextNode& n) { return n.as_text()->text; });
  return TextNode::with_origin(std::move(text), BuiltinOrigin{std::move(args), ref});
}

std::string expand(const PackTexts& pack, const TextNode& node) {
  const TextNode::Text* text = node.as_text();
  if (!text) return std::to_string(*node.as_number());
  // With an empty pack the finished text only needs decoding, so nothing is formatted a second
  // time.
  if (!pack.empty()) {
    const auto* builtin = std::get_if<BuiltinOrigin>(&text->origin);
    // Text with arguments is formatted again instead of looked up whole, because an argument may
    // have its own pack entry even when the format has none. The recursive call translates those.
    if (builtin && builtin->args && !builtin->args->empty()) {
      const auto it = pack.find("builtin/" + text_key(builtin->text_ref));
      const std::string_view format = it != pack.end() ? std::string_view(it->second) : builtin_text(builtin->text_ref).text;
      return format_text(format, *builtin->args, [&](const TextNode& n) { return expand(pack, n); });
    }
    if (const auto key = text_origin_key(text->origin)) {
      const auto it = pack.find(*key);
      if (it != pack.end()) return it->second;
    }
  }
  return base::sjis_decode(text->text);
}

}  // namespace velk::output
