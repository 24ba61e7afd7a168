// The built-in text table's rows (kind, index, variant, default text, patch
// key, location id), in the order of text_ref_triples.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "velk/output/text_ref.hpp"

namespace velk::output {

struct BuiltinRow {
  std::uint8_t kind = 0;
  std::uint8_t index = 0;
  std::uint8_t variant = 0;
  std::string_view text;
  std::string_view patch_key;
  std::uint32_t location = 0;
};

extern const std::array<BuiltinRow, BUILTIN_ROW_COUNT> BUILTIN_ROWS;

}  // namespace velk::output
