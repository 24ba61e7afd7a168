// A save folder held in memory, for the saves export and import: named
// files, the "port.cfg" rows it reports, writes that fail on request and a
// record of every write. Header-only: only targets that link the program
// (which declares SavesFolder) include it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/saves.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

class MemorySavesFolder final : public SavesFolder {
 public:
  std::map<std::string, Bytes> files;                        // "score.dat", "replay/a.rpy", …
  std::string port_cfg;                                       // what port_cfg_rows reports
  std::vector<std::pair<std::string, std::string>> settings;  // every row save_port_cfg was given
  std::set<std::string> failing;                              // writes of these names fail ("port.cfg" too)
  std::vector<std::string> writes;                            // the names written, in order

  std::optional<std::vector<std::uint8_t>> read(std::string_view name) override {
    const auto it = files.find(std::string(name));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> list_replays() override {
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
      if (name.starts_with("replay/") && name.find('/', 7) == std::string::npos) names.push_back(name.substr(7));
    }
    return names;
  }
  std::optional<std::string> write(std::string_view name, std::span<const std::uint8_t> data) override {
    if (failing.contains(std::string(name))) return "/mem/" + std::string(name) + ": Permission denied (os error 13)";
    writes.emplace_back(name);
    files[std::string(name)] = Bytes(data.begin(), data.end());
    return std::nullopt;
  }
  std::string port_cfg_rows() override { return port_cfg; }
  std::optional<std::string> save_port_cfg(const std::vector<std::pair<std::string, std::string>>& rows) override {
    if (failing.contains("port.cfg")) return std::string("/mem/port.cfg: Permission denied (os error 13)");
    writes.emplace_back("port.cfg");
    settings.insert(settings.end(), rows.begin(), rows.end());
    return std::nullopt;
  }
  Expected<std::string, SavesWriteError> write_checked(std::string_view name,
                                                       std::span<const std::uint8_t> data) override {
    const std::string n(name);
    if (files.contains(n)) return fail(SavesWriteError{"/mem/" + n + ": File exists (os error 17)", true});
    if (auto e = write(name, data)) return fail(SavesWriteError{std::move(*e), false});
    return "/mem/" + n;
  }
};

}  // namespace velk::testing
