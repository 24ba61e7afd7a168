// The parsing side of the UI texts: the TOML walk behind load_i18n_table,
// apart from i18n.hpp so that the many files that only look texts up do not
// parse the TOML library's headers.
#pragma once

#include <string_view>

#include <toml++/toml.h>

#include "i18n/i18n.hpp"

namespace velk {

// Stores every text of the table under prefix + "." + key (just the key when
// the prefix is empty), walking nested tables in key order.
void flatten_i18n_table(std::string_view prefix, const toml::table& table, I18nTable& out);

}  // namespace velk
