# Writes a C++ source holding one text document as a byte array, so that the
# program carries its Japanese and Russian UI texts inside the binary.
# cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<identifier> -P embed.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}"
"// Generated from ${IN}; do not edit.
#include <cstddef>
namespace velk::i18n_documents {
// A trailing zero byte keeps the array valid when the document is empty.
extern const unsigned char ${NAME}_bytes[] = {
${bytes}0};
extern const std::size_t ${NAME}_size = ${size};
}  // namespace velk::i18n_documents
")
