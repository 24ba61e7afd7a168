// The texts of the start and failure screens: the explanation chosen from a
// failure message and the details with the home folder shortened. (The
// notice that cheat settings are on is a settings text, cheats_notice_text.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The UI key of the plain-words explanation of a start failure.
std::string_view classify_start_error(std::string_view message);

// The message with each occurrence of the home folder written "~"; only an
// occurrence followed by "/", white space, ":", a quote or the end is
// replaced, so that a sibling folder such as "/home/al2" of "/home/al" stays
// whole. An empty, one-character or absent home leaves the message as it is.
std::string shorten_home(std::string_view message, std::optional<std::string_view> home);


}  // namespace velk
