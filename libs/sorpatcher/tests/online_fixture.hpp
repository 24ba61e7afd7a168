// What the online tests share: a reporter that records every call, and a
// patch server pointed at a loopback test server.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velk/sorpatcher/server.hpp"
#include "velk/testing/https_test_server.hpp"

namespace velk::sorpatcher {

class RecordingReporter final : public ImportReporter {
 public:
  void report_status(std::string_view message) override {
    std::lock_guard g(lock_);
    statuses_.emplace_back(message);
  }
  void report_progress(std::uint64_t done, std::uint64_t total) override {
    std::lock_guard g(lock_);
    progress_.emplace_back(done, total);
  }
  std::vector<std::string> statuses() const {
    std::lock_guard g(lock_);
    return statuses_;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() const {
    std::lock_guard g(lock_);
    return progress_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
};

// Short pauses unless a test measures them.
inline PatchServerConfig loopback_config(const testing::HttpsTestServer& server,
                                         std::chrono::milliseconds pause_step = std::chrono::milliseconds(5)) {
  testing::clear_proxy_environment();
  PatchServerConfig config;
  config.server_base = server.base_url();
  config.site_domain = "sorhub.invalid";
  config.trust_file = server.trust_file();
  config.pause_step = pause_step;
  return config;
}

}  // namespace velk::sorpatcher
