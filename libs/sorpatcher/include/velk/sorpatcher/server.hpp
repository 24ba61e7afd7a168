// One translations job's access to the community patch servers: the HTTPS
// agent, the servers learnt so far, the neighbour list of the main
// repository, GETs with retries and the parallel download of a stack's files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/sorpatcher/https.hpp"
#include "velk/sorpatcher/records.hpp"
#include "velk/sorpatcher/site.hpp"

namespace velk::sorpatcher {

inline constexpr std::string_view MAIN_REPOSITORY = "sorhub";
inline constexpr int REQUEST_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds RETRY_PAUSE_STEP{500};  // attempt × this before attempts 2 and 3
inline constexpr std::chrono::milliseconds REQUEST_LIMIT{60'000};
inline constexpr std::uint64_t RESPONSE_BODY_CAP = 33'554'432;    // 32 MiB
inline constexpr std::uint64_t LANGUAGE_SIZE_CAP = 536'870'912;   // 512 MiB of bodies per download run
inline constexpr int DOWNLOAD_WORKERS = 8;

struct PatchServerConfig {
  std::string server_base = std::string(DEFAULT_SERVER_BASE);  // the main repository's server, ends in "/"
  std::string site_domain = std::string(SITE_DOMAIN);
  std::filesystem::path trust_file;  // replaces the system's roots when set
  int attempts = REQUEST_ATTEMPTS;
  std::chrono::milliseconds pause_step = RETRY_PAUSE_STEP;
  std::chrono::milliseconds request_limit = REQUEST_LIMIT;
  std::uint64_t body_cap = RESPONSE_BODY_CAP;
  std::uint64_t language_cap = LANGUAGE_SIZE_CAP;
};

// Lives for one job; shared by all its workers.
class PatchServer {
 public:
  explicit PatchServer(PatchServerConfig config, std::stop_token stop = {});

  const PatchServerConfig& config() const { return config_; }
  const HttpsClient& agent() const { return agent_; }
  // The job's stop request; every request's stop check reads it.
  const std::stop_token& stop() const { return stop_; }
  bool stop_requested() const { return stop_.stop_requested(); }

  // Repository id → server base URL; starts with the main repository.
  std::optional<std::string> server_for(const std::string& repo) const;
  void remember_server(const std::string& repo, const std::string& base);

  // The main repository's neighbour list: unset until first fetched.
  std::mutex neighbours_lock;
  std::optional<std::vector<std::string>> neighbours;

 private:
  PatchServerConfig config_;
  HttpsClient agent_;
  std::stop_token stop_;
  mutable std::mutex servers_lock_;
  std::unordered_map<std::string, std::string> servers_;
};

// A server on the build's patch site with the importer's figures.
std::unique_ptr<PatchServer> patch_server_base(std::stop_token stop = {});

// The body of a successful GET, or the last attempt's error.
Expected<std::vector<std::uint8_t>, Error> http_get_with_retry(const PatchServer& server, std::string_view url);

// One file to fetch.
struct DownloadItem {
  std::string url;
  std::filesystem::path path;
  std::uint32_t crc = 0;  // CRC-32 as "files.js" lists it
};

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);

// False when the file at the item's path holds exactly the listed CRC-32.
bool needs_download(const DownloadItem& item);

// The shared state of one download run.
struct DownloadRun {
  const PatchServer* server = nullptr;
  ImportReporter* reporter = nullptr;
  std::vector<DownloadItem> items;  // those still to fetch
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> done{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
};

// Fetches every item still missing on eight workers; one failure text per
// file that could not be fetched or written, in no particular order.
std::vector<std::string> run_downloads(const PatchServer& server, const std::vector<DownloadItem>& items,
                                       ImportReporter& reporter);

// The body of each download worker.
void download_worker(DownloadRun& run);

}  // namespace velk::sorpatcher
