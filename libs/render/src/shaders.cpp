/*
 * Looks up an embedded shader's text by exact name with a linear search, and panics when none
 * matches.
 */
#include "shaders.hpp"

#include <fmt/format.h>

#include "velk/base/panic.hpp"

namespace velk::render {

std::string_view shader_text(std::string_view name) {
  for (std::size_t i = 0; i < SHADER_FILE_COUNT; ++i) {
    if (SHADER_FILES[i].name == name) return SHADER_FILES[i].text;
  }
  base::panic(fmt::format("no shader named {}", name));
}

}  // namespace velk::render
