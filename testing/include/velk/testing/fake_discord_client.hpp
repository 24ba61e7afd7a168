// A stand-in for the Discord client's local IPC socket: a Unix-socket listener
// at a chosen path that records every frame it receives (opcode, payload, the
// moment it arrived), answers the handshake with a small JSON frame, and can
// misbehave in the ways a broken peer would.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk::testing {

struct DiscordFrame {
  std::uint32_t opcode = 0;
  std::string payload;
  std::chrono::steady_clock::time_point at;
};

class FakeDiscordClient {
 public:
  // How new connections are answered.
  enum class Behaviour {
    Answer,               // a JSON reply to the handshake, then reads on
    Silent,               // reads the handshake, never answers
    InvalidUtf8,          // a reply whose payload is not UTF-8
    HugeLength,           // a reply header announcing 4 GiB
    CloseAfterHandshake,  // answers the handshake, then hangs up
  };

  // Listens at the path (a socket left there by an earlier run is replaced).
  explicit FakeDiscordClient(std::filesystem::path path, Behaviour behaviour = Behaviour::Answer);
  // Stops listening, closes every connection and removes the socket.
  ~FakeDiscordClient();
  FakeDiscordClient(const FakeDiscordClient&) = delete;
  FakeDiscordClient& operator=(const FakeDiscordClient&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void set_behaviour(Behaviour behaviour);
  // Called on the listener's thread for every frame, as it arrives.
  void on_frame(std::function<void(const DiscordFrame&)> callback);

  std::vector<DiscordFrame> frames() const;
  // The moments connections were accepted and seen to end.
  std::vector<std::chrono::steady_clock::time_point> connections() const;
  std::size_t hangups() const;
  // Waits until the predicate over the recorded frames holds, or the timeout.
  bool wait_for(const std::function<bool(const std::vector<DiscordFrame>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_hangups(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Closes the open connections, as a client that quits does; returns once they are closed.
  void drop_connections();

 private:
  struct Peer;
  void run();

  std::filesystem::path path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Behaviour behaviour_;
  std::function<void(const DiscordFrame&)> callback_;
  std::vector<DiscordFrame> frames_;
  std::vector<std::chrono::steady_clock::time_point> connections_;
  std::size_t hangups_ = 0;
  std::uint64_t drop_requested_ = 0;
  std::uint64_t drop_done_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velk::testing
