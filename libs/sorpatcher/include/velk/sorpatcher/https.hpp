// The program's one HTTPS client. https only, redirects included (at most 10);
// certificates checked against the system's roots or, when a trust file is
// given, against that file alone; the environment's proxy. One client shares
// its connections, DNS answers and TLS sessions between all threads, each of
// which sends through its own transfer handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk::sorpatcher {

struct HttpsConfig {
  // A PEM file of the certificates to trust in place of the system's roots;
  // empty: the system's roots.
  std::filesystem::path trust_file;
};

struct HttpsResponse;

// One GET. A failure before the final response's headers are in (no
// connection, TLS, an error status, a redirect refused) reads "GET {url}: …";
// one while the body is read (cut short, too large, the sink refusing) is the
// client's text alone.
struct HttpsRequest {
  std::string url{};
  std::chrono::milliseconds whole_limit{60'000};    // connecting to the body's end
  std::chrono::milliseconds connect_limit{30'000};  // up to the finished TLS handshake
  std::chrono::milliseconds header_limit{60'000};   // up to the first response header
  std::vector<std::string> headers{};                 // extra "Name: value" lines
  std::size_t body_cap = 32 * 1024 * 1024;          // a longer body fails
  // When set, the body goes here chunk by chunk instead of into the response
  // (the cap still holds); returning false ends the transfer as a failure.
  std::function<bool(std::span<const std::uint8_t>)> chunk_sink{};
  // Read while the transfer runs; true ends it with "cancelled".
  std::function<bool()> stop_requested{};
  // Called once the final response's status and headers are in (not for an
  // error status), before its body: a streamed body's stated length.
  std::function<void(const HttpsResponse&)> on_headers{};
};

struct HttpsResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, names lower-cased
  std::vector<std::uint8_t> body;                             // empty when a chunk sink took it
};

// The text of a request ended by its stop check.
inline constexpr std::string_view CANCELLED_TEXT = "cancelled";

class HttpsClient {
 public:
  explicit HttpsClient(HttpsConfig config = {});
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Safe to call from any number of threads at once.
  Expected<HttpsResponse, Error> get(const HttpsRequest& request) const;

  const HttpsConfig& config() const { return config_; }

 private:
  struct Shared;
  HttpsConfig config_;
  std::unique_ptr<Shared> shared_;
};

// "%20" for every space; the rest of the text as it is.
std::string escape_spaces(std::string_view url);

// Whether the URL's host is "invalid" or a name under it. Such names never
// resolve, so the client answers them at once without asking the resolver:
// the build's unconfigured server defaults live there, and a test or an
// unconfigured build then sends nothing to the network at all.
bool is_reserved_invalid_host(std::string_view url);

}  // namespace velk::sorpatcher
