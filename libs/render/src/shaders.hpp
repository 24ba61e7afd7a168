// The shader sources of libs/render/shaders, compiled into the program at
// build time (cmake/embed_shaders.cmake writes the table).
#pragma once

#include <cstddef>
#include <string_view>

namespace velk::render {

struct ShaderFile {
  std::string_view name;
  std::string_view text;
};

extern const ShaderFile SHADER_FILES[];
extern const std::size_t SHADER_FILE_COUNT;

// The text of one file ("quad.frag"); an unknown name is a broken invariant.
std::string_view shader_text(std::string_view name);

}  // namespace velk::render
