/*
 * Builds the updater's two request functions, one returning the release reply as a string and one
 * streaming a download through callbacks. Each holds its HTTPS client in a shared pointer, so
 * copies of a function use the same client. A failed request comes back as the text of the
 * client's error chain.
 */
#include "update/update_http.hpp"

#include <chrono>
#include <memory>

#include "velk/sorpatcher/https.hpp"

namespace velk {

namespace {

using namespace std::chrono_literals;

std::shared_ptr<sorpatcher::HttpsClient> make_client(const std::filesystem::path& trust_file) {
  return std::make_shared<sorpatcher::HttpsClient>(sorpatcher::HttpsConfig{trust_file});
}

// A stated length that is a plain decimal number.
std::optional<std::uint64_t> content_length(const sorpatcher::HttpsResponse& r) {
  for (const auto& [name, value] : r.headers) {
    // Nineteen digits are the limit because 9,999,999,999,999,999,999 still fits in 64 bits, while
    // twenty digits may not. Names are compared in lower case, and a value such as "12a" is passed
    // over for the next header.
    if (name != "content-length" || value.empty() || value.size() > 19) continue;
    std::uint64_t n = 0;
    bool digits = true;
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
      else n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits) return n;
  }
  return std::nullopt;
}

}  // namespace

ReleaseFetch release_service_fetch(std::string host, std::filesystem::path trust_file) {
  auto client = make_client(trust_file);
  const std::string url = "https://" + host + std::string(RELEASE_LATEST_PATH);
  return [client, url](std::stop_token stop) -> Expected<std::string, std::string> {
    sorpatcher::HttpsRequest r;
    r.url = url;
    r.whole_limit = r.connect_limit = r.header_limit = 10s;  // one limit for the whole call
    r.headers = {"Accept: application/vnd.github+json", "User-Agent: velk-port-update-check"};
    r.body_cap = RELEASE_REPLY_CAP;
    r.stop_requested = [stop] { return stop.stop_requested(); };
    auto got = client->get(r);
    if (!got) return tl::unexpected(got.error().chain());
    return std::string(got->body.begin(), got->body.end());
  };
}

UpdateTransport update_transport(std::filesystem::path trust_file) {
  auto client = make_client(trust_file);
  return [client](const UpdateGet& g) -> Expected<void, std::string> {
    sorpatcher::HttpsRequest r;
    r.url = g.url;
    r.whole_limit = 0ms;  // curl's "no limit": an installer takes as long as it takes
    r.connect_limit = 15s;
    r.header_limit = 30s;
    r.headers = {"User-Agent: velk-port-update"};
    r.body_cap = g.body_cap;
    bool told = false;
    r.on_headers = [&](const sorpatcher::HttpsResponse& head) {
      told = true;
      if (g.on_length) g.on_length(content_length(head));
    };
    r.chunk_sink = [&](std::span<const std::uint8_t> bytes) {
      // If a chunk comes before any header report, the length is told as unknown, so that
      // on_length still precedes the first on_chunk.
      if (!told) {
        told = true;
        if (g.on_length) g.on_length(std::nullopt);
      }
      return !g.on_chunk || g.on_chunk(bytes);
    };
    r.stop_requested = g.stop;
    auto got = client->get(r);
    if (!got) return tl::unexpected(got.error().chain());
    return {};
  };
}

}  // namespace velk
