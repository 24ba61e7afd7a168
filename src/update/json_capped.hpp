// The update readers' JSON parse: no exceptions, and refused when the text
// nests deeper than 512 levels.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

std::optional<nlohmann::json> parse_json_capped(std::string_view text);

}  // namespace velk
