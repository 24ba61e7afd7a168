# cmake -DOUT=<file.cpp> -DSOURCES=<a|b|...> -P embed_shaders.cmake
# Writes the shader sources into one C++ file as a table of (file name, text),
# read by shaders.hpp's shader_text().
set(body "// Generated from libs/render/shaders at build time; do not edit.\n#include \"shaders.hpp\"\n\nnamespace velk::render {\n\nconst ShaderFile SHADER_FILES[] = {\n")
string(REPLACE "|" ";" SOURCES "${SOURCES}")
list(LENGTH SOURCES count)
foreach(src ${SOURCES})
  get_filename_component(name ${src} NAME)
  file(READ ${src} text)
  string(APPEND body "  {\"${name}\", R\"velk_glsl(${text})velk_glsl\"},\n")
endforeach()
string(APPEND body "};\nconst std::size_t SHADER_FILE_COUNT = ${count};\n\n}  // namespace velk::render\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
