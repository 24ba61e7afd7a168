// The update check's and the self-update's requests over the program's
// HTTPS client: https only, redirects too, certificates checked.
#pragma once

#include <filesystem>

#include "update/self_update.hpp"
#include "update/update_check.hpp"

namespace velk {

// GET https://{host}{RELEASE_LATEST_PATH} with "Accept:
// application/vnd.github+json" and "User-Agent: velk-port-update-check",
// 10 seconds in all, the body capped at RELEASE_REPLY_CAP; an error status
// fails. A trust file replaces the system's roots (tests).
ReleaseFetch release_service_fetch(std::string host = std::string(release_host()),
                                   std::filesystem::path trust_file = {});

// The self-update's client: "User-Agent: velk-port-update", 15 seconds to
// connect, 30 to the reply's headers, no limit on the body, which arrives in
// chunks of at most 65,536 bytes; an error status fails.
UpdateTransport update_transport(std::filesystem::path trust_file = {});

}  // namespace velk
