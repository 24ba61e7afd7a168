// The Discord presence transport: a worker thread "discord" per game session
// owns the connection to the local Discord client's IPC socket, takes the
// presence changes that the main thread queues on a channel and publishes
// them, at most one every 15 s, reconnecting while the client comes and goes.
// Nothing here talks to a server: the only peer is the client on this machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "i18n/i18n.hpp"
#include "velk/base/channel.hpp"
#include "velk/base/unique_fd.hpp"

namespace velk {

// One change of what the Discord client shows.
struct PresenceUpdate {
  std::optional<std::int64_t> start;  // Unix seconds; Discord shows the time elapsed since
  std::string details;                // the first activity line
  std::optional<std::string> state;   // the second activity line
  friend bool operator==(const PresenceUpdate&, const PresenceUpdate&) = default;
};

using PresenceChannel = base::Channel<PresenceUpdate>;

// The session's presence record, used on the main thread only. The presence
// text (presence_text.hpp) keeps what it published last here.
struct PresenceState {
  // The sending end of the worker's channel; none while presence is off.
  std::shared_ptr<PresenceChannel> sender;
  std::optional<std::int64_t> start;  // the current run's start in Unix seconds
  std::uint8_t last_category = 255;   // a PresenceCategory; 255 before the first publish
  // What the last published "playing" update showed.
  std::uint8_t last_shot_type = 0;
  std::uint8_t last_mode = 0;
  std::int32_t last_difficulty = 0;
  std::uint64_t last_stage = 0;
  // The worker, declared last so that it goes first: its stop request closes
  // the channel, and the join waits while it clears the activity and closes
  // the socket.
  std::jthread worker;
};

// The Discord application identifier of this build (empty unless the build
// sets one; the client then shows nothing).
std::string discord_application_id();

struct PresenceOptions {
  // The least time between two publishes and between two connection attempts.
  std::chrono::nanoseconds interval = std::chrono::seconds(15);
  // The socket's receive and send timeouts: a client that never answers the
  // handshake or never reads cannot hold the worker, and with it the end of
  // the session, for ever.
  std::chrono::milliseconds io_timeout = std::chrono::seconds(5);
  std::string application_id = discord_application_id();
  EnvLookup environment;  // empty: the process's own
  // The user the client must run as; none: our own.
  std::optional<std::uint32_t> peer_user;
};

// Starts the worker when enabled; a state without sender otherwise, or when
// the thread cannot start (logged as a warning).
PresenceState start_discord_presence(bool enabled);
PresenceState start_discord_presence(bool enabled, PresenceOptions options);

// The worker's body; returns once the channel is closed and drained.
void presence_loop(PresenceChannel& channel, std::chrono::steady_clock::time_point start,
                   const PresenceOptions& options);

// The socket search: under XDG_RUNTIME_DIR (cut to its parent under snap),
// TMPDIR, TMP and TEMP in turn, the first "discord-ipc-N" (N 0 to 9, each in
// the folder itself and the known sub-folders of the client's packagings)
// that exists.
std::optional<std::filesystem::path> find_discord_socket(const EnvLookup& environment);

// One connection to the client, owned by the worker.
class IpcConnection {
 public:
  // Dropping a connection closes a socket still held, without writing anything.
  IpcConnection(std::string application_id, int fd);

  bool connected() const { return static_cast<bool>(fd_); }
  const std::string& application_id() const { return application_id_; }

  // Writes one set-activity frame; false when not connected or when the write
  // failed, which closes the connection.
  bool send_activity(const PresenceUpdate& update);
  // When connected: writes a clear-activity frame (a failure is ignored),
  // then the close frame, and closes the socket.
  void clear_and_close();

 private:
  void close_connection();  // the close frame, a shutdown both ways, the close

  std::string application_id_;
  base::UniqueFd fd_;
};

// What the connection attempts carry from one to the next.
struct IpcAttempts {
  // The first attempt of an absence that found no socket warned; the others
  // log at debug level until a connection succeeds.
  bool absence_warned = false;
};

// Finds the socket, connects and performs the handshake; on success the new
// connection replaces the slot's. Any failure is logged at debug level as
// "discord: not reachable: ..." and leaves the slot as it was.
bool discord_ipc_connect(std::optional<IpcConnection>& slot, const PresenceOptions& options, IpcAttempts& attempts);

}  // namespace velk
