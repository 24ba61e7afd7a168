/*
 * Declares the accessor for the program's version text.
 */
#pragma once

#include <string_view>

namespace velk {

std::string_view program_version();

}  // namespace velk
