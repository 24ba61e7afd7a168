// Collects the warn and error records logged while it lives, as
// "warn velk::settings: message" lines.
#pragma once

#include <string>
#include <vector>

#include "velk/base/log.hpp"

namespace velk::testing {

class LogCapture {
 public:
  LogCapture() {
    base::log::set_record_hook([this](base::log::Level level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(base::log::level_name(level)) + " " + std::string(target) + ": " +
                      std::string(message));
    });
  }
  ~LogCapture() { base::log::set_record_hook({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;
};

}  // namespace velk::testing
