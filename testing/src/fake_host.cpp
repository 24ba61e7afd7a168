/*
 * Stands in for the game's platform in tests: input, clocks and files all come from members that a
 * test fills in, and the disk is not touched. Each call first leaves a line with note(), so the
 * order of calls can be followed, including calls that then do nothing. Written files land in
 * saves, where the reading and listing calls look for them.
 */
#include "velk/testing/fake_host.hpp"

namespace velk::testing {

core::PolledInput FakeHost::poll_input() {
  note("poll");
  // When the queue has run dry the last input is repeated, so one queued input stays in force.
  if (!inputs.empty()) {
    last_ = inputs.front();
    inputs.pop_front();
  }
  return last_;
}

std::uint32_t FakeHost::wall_clock_ms() {
  note("wall_clock");
  return wall_clock;
}

std::int64_t FakeHost::game_clock_ms() {
  note("game_clock");
  return game_clock;
}

std::optional<std::vector<std::uint8_t>> FakeHost::read_save_file(std::string_view path) {
  note("read " + std::string(path));
  auto it = saves.find(std::string(path));
  if (it == saves.end()) return std::nullopt;
  return it->second;
}

void FakeHost::write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  note("write " + std::string(path));
  const bool guarded = path == "score.dat" || path == "score.txt" || path.starts_with("replay/");
  // The drop is silent, though already noted; other paths are still written.
  if (saving_off && guarded) return;
  saves[std::string(path)] = Bytes(bytes.begin(), bytes.end());
}

void FakeHost::create_dir(std::string_view path) { note("mkdir " + std::string(path)); }

std::vector<std::string> FakeHost::list_dir(std::string_view pattern) {
  note("list " + std::string(pattern));
  const auto slash = pattern.rfind('/');
  // "replay/ab" splits into the folder "replay/" and the prefix "ab".
  const std::string folder = slash == std::string_view::npos ? "" : std::string(pattern.substr(0, slash + 1));
  const std::string_view prefix = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : saves) {
    if (!path.starts_with(folder)) continue;
    const std::string_view name = std::string_view(path).substr(folder.size());
    if (name.find('/') == std::string_view::npos && name.starts_with(prefix) && !name.ends_with(".tmp")) {
      names.emplace_back(name);
    }
  }
  return names;
}

std::optional<std::vector<std::uint8_t>> FakeHost::read_file(std::string_view path) {
  note("read_file " + std::string(path));
  // An entry in files hides a save of the same path; a miss leaves a second note, from
  // read_save_file.
  if (auto it = files.find(std::string(path)); it != files.end()) return it->second;
  return read_save_file(path);
}

}  // namespace velk::testing
