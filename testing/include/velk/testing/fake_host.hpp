// A scripted GameHost for tests: input words and pad states played from a
// list, clocks that read fixed values, and a save folder held in memory.
// Every call is logged, so a test can check the order in which the core
// reaches its host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "velk/core/world/game_host.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

class FakeHost : public core::GameHost {
 public:
  // Polled in order; past the end the last entry repeats (none: all zero).
  std::deque<core::PolledInput> inputs;
  std::uint32_t wall_clock = 0x12345678;
  std::int64_t game_clock = 1000;
  core::LocalTime time{2024, 5, 6, 7, 8, 9};
  std::map<std::string, Bytes> saves;      // the save folder
  std::map<std::string, Bytes> files;      // files read by their own path
  bool saving_off = false;                 // refuses score files and replays, as the program's host does
  // Every call as "poll", "wall_clock", "game_clock", "write score.dat", ...
  std::vector<std::string>* log = nullptr;
  std::function<void()> on_drop;

  ~FakeHost() override {
    if (on_drop) on_drop();
  }

  // Queues the same host input word for `frames` frames.
  void hold(std::uint16_t bits, int frames = 1) {
    for (int i = 0; i < frames; ++i) inputs.push_back(core::PolledInput{0, 0, 0, 0, {}, bits});
  }

  core::PolledInput poll_input() override;
  std::uint32_t wall_clock_ms() override;
  std::int64_t game_clock_ms() override;
  core::LocalTime local_time() override { return time; }
  std::optional<std::vector<std::uint8_t>> read_save_file(std::string_view path) override;
  void write_file(std::string_view path, std::span<const std::uint8_t> bytes) override;
  void create_dir(std::string_view path) override;
  std::vector<std::string> list_dir(std::string_view pattern) override;
  std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) override;
  std::any as_any() override { return this; }

 private:
  void note(std::string what) {
    if (log) log->push_back(std::move(what));
  }
  core::PolledInput last_{};
};

}  // namespace velk::testing
