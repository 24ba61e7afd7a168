// A loopback HTTPS server for the online tests: 127.0.0.1 on a port the
// system picks, with a certificate authority and an IP-named server
// certificate made at start; the authority's certificate is written to a PEM
// trust file that clients pass in place of the system's roots. Connections
// are kept alive. Answers come from a folder (read at every request) or from
// routes set per path; every request and every TLS handshake is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velk::testing {

struct HttpsRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};  // added after the server's own
  std::string body{};
  // Sends only this many bytes of the body, then closes the connection; the
  // announced length stays the whole body's.
  std::optional<std::size_t> cut_after{};
  // Sends no length: the body ends when the connection closes.
  bool no_length = false;
  // Waits this long before the status line.
  std::chrono::milliseconds delay{0};
};

struct HttpsLogEntry {
  std::string method;
  std::string path;  // as sent, escapes kept
  int status = 0;
  std::chrono::steady_clock::time_point at;  // when the request was read
  std::vector<std::pair<std::string, std::string>> headers{};  // the request's, as sent, in order
};

class HttpsTestServer {
 public:
  // With a folder, a GET of "/a/b" answers the file folder/a/b (escapes
  // decoded) or 404; routes set with `set_route` come first.
  explicit HttpsTestServer(std::filesystem::path folder = {});
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // False when the server could not start (`error()` says why).
  bool ok() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:PORT/"
  const std::filesystem::path& trust_file() const { return trust_file_; }

  void set_folder(std::filesystem::path folder);
  // In folder files named "repo.js", every occurrence of `placeholder` is
  // answered as this server's base URL.
  void set_base_placeholder(std::string placeholder);
  void set_route(const std::string& path, HttpsRoute route);
  void clear_routes();

  // Called (on a connection's thread) for every answered request.
  void set_on_request(std::function<void(const HttpsLogEntry&)> callback);

  std::vector<HttpsLogEntry> requests() const;
  std::size_t count_requests(const std::string& path) const;
  std::size_t connections() const { return connections_.load(); }
  std::size_t handshakes() const { return handshakes_.load(); }
  void clear_log();

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  HttpsRoute answer(const std::string& path);

  std::unique_ptr<Tls> tls_;
  std::filesystem::path temp_dir_;
  std::filesystem::path trust_file_;
  std::string error_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> handshakes_{0};

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::string placeholder_;
  std::map<std::string, HttpsRoute> routes_;
  std::vector<HttpsLogEntry> log_;
  std::function<void(const HttpsLogEntry&)> on_request_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Removes the proxy variables from this process's environment, so that a
// client under test talks to the loopback server directly.
void clear_proxy_environment();

}  // namespace velk::testing
