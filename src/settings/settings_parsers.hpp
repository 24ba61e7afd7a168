// The text parsers shared by all settings: switches, integers, real numbers,
// difficulty, stage, shot type, ending and clear masks. Each failure is the
// message the user reads after the setting's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velk/base/expected.hpp"

namespace velk {

template <class T>
using Parsed = Expected<T, std::string>;

// Removes Unicode White_Space at both ends (not only ASCII blanks).
std::string_view trim(std::string_view text);

// "1", "true", "on", "yes" / "0", "false", "off", "no" (ASCII case ignored);
// the empty text is off. Message: "expected 1/0, true/false or on/off".
Parsed<bool> parse_bool_setting(std::string_view text);

// A decimal integer with an optional '+' (and '-' for signed types), nothing
// else. Message "expected a {}" with "u8", "u16", "u32", "u64", "usize", "i32", "i64".
template <class T>
Parsed<T> parse_setting_int(std::string_view text);
// usize is unsigned 64-bit; it only differs from u64 in its message.
Parsed<std::uint64_t> parse_setting_usize(std::string_view text);

// Decimal floating point (sign, digits, fraction, exponent; inf, infinity, nan
// in any case). Message "expected a f32"; the f64 form backs the range checks.
Parsed<float> parse_setting_f32(std::string_view text);
std::optional<double> parse_real(std::string_view text);

enum class Difficulty : std::uint8_t { Easy, Normal, Hard, Lunatic, Extra };
// 0 stage 1 .. 5 stage 5, 6 final A, 7 final B, 8 extra.
using StageIndex = std::uint8_t;
// 0..3 the pairs, 4..11 the single characters.
using ShotType = std::uint8_t;

std::optional<Difficulty> parse_difficulty(std::string_view text);
std::optional<StageIndex> parse_stage(std::string_view text);
std::optional<ShotType> parse_shot_type(std::string_view text);

// The `ending` setting: a .end file, or a shot type number with a variant letter.
struct Ending {
  std::string file;  // set for a file ending; empty for a shot ending
  std::uint8_t shot = 0;
  char letter = 0;
  bool operator==(const Ending&) const = default;
};
// Message: "expected <shot><a|b|c> or a .end file".
Parsed<Ending> parse_ending(std::string_view text);

// One `clrd` element: decimal or "0x" hex, 0..65535.
// Message: "{}: expected a decimal or 0x hex mask".
Parsed<std::uint16_t> parse_clear_mask(std::string_view text);

}  // namespace velk
