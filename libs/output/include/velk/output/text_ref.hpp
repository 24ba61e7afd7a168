// Texts the core hands to the drawing side. A text read from the game data
// travels as its Shift-JIS bytes with its origin, by which the renderer finds a
// translation in the mounted pack; a text the game carried in its program is a
// row of the built-in table, addressed by a packed TextRef.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velk::output {

// Byte 0 kind (0..29), byte 1 index, byte 2 variant, byte 3 zero.
struct TextRef {
  std::uint32_t value = 0;

  static constexpr TextRef make(std::uint8_t kind, std::uint8_t index = 0, std::uint8_t variant = 0) {
    return TextRef{std::uint32_t(kind) | (std::uint32_t(index) << 8) | (std::uint32_t(variant) << 16)};
  }
  constexpr std::uint8_t kind() const { return static_cast<std::uint8_t>(value); }
  constexpr std::uint8_t index() const { return static_cast<std::uint8_t>(value >> 8); }
  constexpr std::uint8_t variant() const { return static_cast<std::uint8_t>(value >> 16); }

  friend bool operator==(const TextRef&, const TextRef&) = default;
};

struct TextNode;

// A built-in text; `args` is absent when it was taken without arguments.
struct BuiltinOrigin {
  std::optional<std::vector<TextNode>> args;
  TextRef text_ref;
};
// A dialogue line: `file` indexes the 33 dialogue file names (msg1a ... msg8d).
struct MsgOrigin {
  std::uint16_t entry = 0;
  std::uint16_t line = 0;
  std::uint8_t file = 0;
};
// A spell-card text: part 0 name, 1 owner, 2 or more comment line `line`.
struct SpellOrigin {
  std::uint8_t part = 0;
  std::uint8_t line = 0;
  std::uint16_t spell = 0;
};
// An ending line: `file` indexes the 14 ending file names; above 13 has no key.
struct EndingTextOrigin {
  std::uint16_t line = 0;
  std::uint8_t file = 0;
};
struct MusicTitleOrigin {
  std::uint8_t track = 0;
};
struct MusicCommentOrigin {
  std::uint8_t track = 0;
  std::uint8_t line = 0;
};
// No origin: never translated.
struct PlainOrigin {};

using TextOrigin = std::variant<BuiltinOrigin, MsgOrigin, SpellOrigin, EndingTextOrigin, MusicTitleOrigin,
                                MusicCommentOrigin, PlainOrigin>;

// Either a number (a formatting argument) or Shift-JIS text with its origin.
struct TextNode {
  struct Text {
    std::string text;  // Shift-JIS bytes
    TextOrigin origin = PlainOrigin{};
  };
  std::variant<std::int64_t, Text> value;

  static TextNode number(std::int64_t n) { return TextNode{n}; }
  static TextNode plain(std::string sjis) { return TextNode{Text{std::move(sjis), PlainOrigin{}}}; }
  static TextNode with_origin(std::string sjis, TextOrigin origin) {
    return TextNode{Text{std::move(sjis), std::move(origin)}};
  }

  const std::int64_t* as_number() const { return std::get_if<std::int64_t>(&value); }
  const Text* as_text() const { return std::get_if<Text>(&value); }
};

// One row of the built-in table.
struct BuiltinText {
  std::string_view text;       // default text, UTF-8
  std::string_view patch_key;  // the patch system's string key; empty for kinds 8, 13 and 21
  std::uint32_t location = 0;  // where the string lived in the source program; 0 for kind 21
};

inline constexpr std::size_t BUILTIN_ROW_COUNT = 131;

// Limits of the printf-like formatter on texts that may come from a pack: a
// width or precision is read up to this value (larger ones count as it), and a
// formatted text stops growing at MAX_FORMATTED_BYTES.
inline constexpr std::uint32_t MAX_FORMAT_WIDTH = 65535;
inline constexpr std::size_t MAX_FORMATTED_BYTES = std::size_t(1) << 20;

// The row of a reference. An index outside its kind's rows is a broken
// invariant; kinds above 29 read as kind 0.
BuiltinText builtin_text(TextRef ref);
// The port's text key ("menu.top.3", "bomb.2.last", ...).
std::string text_key(TextRef ref);
// Every valid (kind, index, variant), in table order.
std::span<const TextRef> text_ref_triples();
// The mounted pack's key of a text origin; none for Plain and unknown ending files.
std::optional<std::string> text_origin_key(const TextOrigin& origin);

// The default text in Shift-JIS, taken without arguments.
TextNode to_nodes(TextRef ref);
// The default text in Shift-JIS formatted with the arguments, which it keeps.
TextNode resolve(TextRef ref, std::vector<TextNode> args);

// The mounted pack's texts by key (UTF-8); empty means no translation.
using PackTexts = std::unordered_map<std::string, std::string>;

// The text as shown: the pack's translation when there is one, else the
// game's own text decoded from Shift-JIS.
std::string expand(const PackTexts& pack, const TextNode& node);

// The formatter behind resolve and expand: '%' conversions d, s and %% with
// the flags '-' and '0', a width and a precision; `text_of` gives the text of a
// Text argument for 's'. A conversion whose argument has the other kind, or any
// other conversion, gives only its fill and uses its argument up.
std::string format_text(std::string_view format, std::span<const TextNode> args,
                        const std::function<std::string(const TextNode&)>& text_of);

}  // namespace velk::output
