/*
 * Shows the player's activity in the Discord client from one worker thread, so that slow socket
 * calls do not hold up the game. The game sends updates into a channel; presence_loop() keeps the
 * newest, connects when needed and sends it at most once per interval. Connecting means finding
 * the socket, checking who owns the other end and completing the handshake. Closing the channel
 * ends the loop, which clears the activity first if connected, and a closed channel is also how
 * the sender learns that the worker has gone.
 */
#include "presence.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "discord/ipc_frame.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"
#include "velk/base/unique_fd.hpp"

#ifndef VELK_DISCORD_APPLICATION_ID
#define VELK_DISCORD_APPLICATION_ID ""
#endif

namespace velk {

namespace {

constexpr std::string_view LOG = "velk::discord";
constexpr std::string_view IPC_LOG = "velk::discord::ipc";

using Clock = std::chrono::steady_clock;

// The folders under a search folder where the client's packagings put the
// socket, in the order they are tried ("" is the folder itself).
constexpr std::array<std::string_view, 7> SOCKET_SUBFOLDERS{
    "",
    "app/com.discordapp.Discord/",
    "app/dev.vencord.Vesktop/",
    ".flatpak/com.discordapp.Discord/xdg-run/",
    ".flatpak/dev.vencord.Vesktop/xdg-run/",
    "snap.discord-canary/",
    "snap.discord/",
};
constexpr std::array<std::string_view, 4> SOCKET_VARIABLES{"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};

// A value that is not UTF-8 is treated like an unset variable.
std::optional<std::string> utf8_variable(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (!v || !base::is_utf8(*v)) return std::nullopt;
  return v;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Every byte, in as many writes as it takes; never raises SIGPIPE.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take fewer bytes than offered, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Collects partial reads until the span is full. A receive timeout and a peer that closes early
// both give false; an empty span gives true without reading.
bool read_exact(int fd, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::recv(fd, out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A null update clears the activity. Each command gets a new UUID as its nonce.
bool write_command(int fd, const PresenceUpdate* update) {
  return write_all(fd, ipc_frame(IPC_FRAME, activity_payload(update, ::getpid(), random_uuid_v4())));
}

using Received = std::variant<PresenceUpdate, base::RecvTimedOut, base::RecvClosed>;

// Waits for the next update until now + wait, without a deadline when that
// time lies beyond the clock's range.
Received receive(PresenceChannel& channel, Clock::time_point now, Clock::duration wait) {
  // The test subtracts instead of adding because now + wait would overflow for a very long wait,
  // such as the duration's maximum.
  if (wait > Clock::time_point::max() - now) {
    if (auto v = channel.recv()) return std::move(*v);
    return base::RecvClosed{};
  }
  return channel.recv_until(now + wait);
}

// Opens the socket and performs the handshake: the connected descriptor, or
// the reason it failed.
std::variant<int, std::string> connect_and_handshake(const std::filesystem::path& path,
                                                     const PresenceOptions& options) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // A path exactly as long as sun_path is refused too: one byte must remain for the terminating
  // zero, which the zeroed addr supplies.
  if (p.size() >= sizeof(addr.sun_path)) return "socket path too long: " + p;
  std::memcpy(addr.sun_path, p.data(), p.size());
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return "socket: " + errno_text(errno);
  // A timeout of zero would mean waiting forever to the socket, so at least 1 ms is set. The value
  // is split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
  const auto ms = std::max<std::int64_t>(options.io_timeout.count(), 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fmt::format("connect to {}: {}", p, errno_text(errno));
  // In a shared temporary folder another user could listen in the client's
  // place and read what we send.
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel reports the user at the other end. This happens before the handshake, so a wrong
  // peer has received nothing by then.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
    return "peer credentials: " + errno_text(errno);
  }
  const std::uint32_t want = options.peer_user.value_or(static_cast<std::uint32_t>(::geteuid()));
  if (static_cast<std::uint32_t>(peer.uid) != want) {
    return fmt::format("{} belongs to user {}, not {}", p, static_cast<std::uint32_t>(peer.uid), want);
  }
  if (!write_all(fd.get(), ipc_frame(IPC_HANDSHAKE, handshake_payload(options.application_id)))) {
    return "handshake: " + errno_text(errno);
  }
  const int raw = fd.get();
  if (auto refused = read_handshake_reply([raw](std::span<std::uint8_t> out) { return read_exact(raw, out); })) {
    return *refused;
  }
  // Ownership passes to the caller here; on the earlier returns fd closes the socket itself.
  return fd.release();
}

}  // namespace

std::string discord_application_id() { return VELK_DISCORD_APPLICATION_ID; }

std::optional<std::filesystem::path> find_discord_socket(const EnvLookup& environment) {
  const bool snap = utf8_variable(environment, "SNAP").has_value();
  for (std::string_view name : SOCKET_VARIABLES) {
    auto value = utf8_variable(environment, name);
    if (!value) continue;
    std::string dir = *value;
    // Under snap the runtime folder is the application's own, one below the user's.
    if (snap && name == "XDG_RUNTIME_DIR") {
      // Cuts the last path component: /run/user/1000/snap.game becomes /run/user/1000. A value
      // without a slash becomes empty and is skipped below.
      const auto slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    }
    std::error_code ec;
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) continue;
    // The number is the outer loop, so discord-ipc-0 is looked for in all the subfolders before
    // discord-ipc-1 in the first. The first path that exists wins, and variables listed earlier go
    // before later ones.
    for (int n = 0; n <= 9; ++n) {
      for (std::string_view sub : SOCKET_SUBFOLDERS) {
        std::filesystem::path candidate = std::filesystem::path(dir) / sub / fmt::format("discord-ipc-{}", n);
        if (std::filesystem::exists(candidate, ec)) {
          base::log::debug(IPC_LOG, "discord: socket {} (from {})", candidate.string(), name);
          return candidate;
        }
      }
    }
  }
  return std::nullopt;
}

IpcConnection::IpcConnection(std::string application_id, int fd) : application_id_(std::move(application_id)), fd_(fd) {}

bool IpcConnection::send_activity(const PresenceUpdate& update) {
  if (!fd_) return false;
  // A failed write may have left half a frame on the stream, so the connection is given up instead
  // of reused.
  if (write_command(fd_.get(), &update)) return true;
  close_connection();
  return false;
}

void IpcConnection::clear_and_close() {
  if (!fd_) return;
  (void)write_command(fd_.get(), nullptr);
  close_connection();
}

// Callers make sure fd_ is open. The close frame is a courtesy whose failure is ignored; the
// emptied fd_ then makes later sends and clears return at once.
void IpcConnection::close_connection() {
  (void)write_all(fd_.get(), ipc_frame(IPC_CLOSE, "{}"));
  ::shutdown(fd_.get(), SHUT_RDWR);
  fd_.reset();
}

bool discord_ipc_connect(std::optional<IpcConnection>& slot, const PresenceOptions& options, IpcAttempts& attempts) {
  const EnvLookup env = options.environment ? options.environment : process_environment();
  auto path = find_discord_socket(env);
  if (!path) {
    // A warning for the first miss only: one every attempt would push the
    // real warnings out of the crash report and fill the log file.
    const auto level = attempts.absence_warned ? base::log::Level::Debug : base::log::Level::Warn;
    base::log::log(level, LOG, "discord: no socket found (is the Discord app running?)");
    attempts.absence_warned = true;
    base::log::debug(IPC_LOG, "discord: not reachable: no socket found");
    return false;
  }
  auto r = connect_and_handshake(*path, options);
  if (auto* why = std::get_if<std::string>(&r)) {
    base::log::debug(IPC_LOG, "discord: not reachable: {}", *why);
    return false;
  }
  slot.emplace(options.application_id, std::get<int>(r));
  // After a successful connection the next missing socket is worth a warning again.
  attempts.absence_warned = false;
  return true;
}

// Each round waits for an update or a due time, then connects if needed, then sends if something
// new may go out. `wanted` is the newest update received, `sent` the one last given to the current
// connection. The connection is local, so it closes with the loop.
void presence_loop(PresenceChannel& channel, Clock::time_point start, const PresenceOptions& options) {
  (void)start;  // every time below is taken from the same clock
  const Clock::duration interval = std::chrono::duration_cast<Clock::duration>(options.interval);
  std::optional<IpcConnection> connection;
  bool connected = false;
  std::optional<PresenceUpdate> wanted;
  std::optional<PresenceUpdate> sent;
  std::optional<Clock::time_point> last_sent_at;
  std::optional<Clock::time_point> last_attempt;
  IpcAttempts attempts;

  const auto left_until = [](Clock::time_point due, Clock::time_point now) {
    return due > now ? due - now : Clock::duration::zero();
  };

  for (;;) {
    Clock::time_point now = Clock::now();
    const bool pending = wanted && (!sent || *sent != *wanted);
    Clock::duration wait = interval;
    // A pending update waits for the rest of the interval: with 15 s between sends and the last
    // one 4 s ago, that is 11 s. Before the first send it is zero.
    if (pending) wait = last_sent_at ? left_until(*last_sent_at + interval, now) : Clock::duration::zero();
    if (!connected) {
      const Clock::duration retry = last_attempt ? left_until(*last_attempt + interval, now) : Clock::duration::zero();
      // While disconnected the later of the two times counts, so a pending update does not cause
      // retries in quick succession.
      wait = std::max(wait, retry);
    }

    auto got = receive(channel, now, wait);
    if (std::holds_alternative<base::RecvClosed>(got)) {
      if (connected && connection) connection->clear_and_close();
      return;
    }
    if (auto* u = std::get_if<PresenceUpdate>(&got)) wanted = std::move(*u);
    while (auto more = channel.try_recv()) wanted = std::move(*more);

    // The wait may have lasted a whole interval, so the checks below need a new time.
    now = Clock::now();
    if (!connected) {
      // An update can end the wait early; it is kept in `wanted` and the retry still waits for its
      // time.
      if (last_attempt && now - *last_attempt < interval) continue;
      const bool ok = discord_ipc_connect(connection, options, attempts);
      last_attempt = now;
      if (!ok) continue;
      base::log::info(LOG, "discord: connected");
      connected = true;
      // A new connection has no activity yet, so the wanted update must go out even if the
      // previous connection had it, and without waiting for the interval.
      sent.reset();
      last_sent_at.reset();
    }

    // An update equal to the one already shown is dropped without using up the interval.
    if (!wanted || (sent && *sent == *wanted)) continue;
    if (last_sent_at && now - *last_sent_at < interval) continue;
    sent = wanted;
    if (connection && connection->send_activity(*wanted)) {
      last_sent_at = Clock::now();
    } else {
      base::log::info(LOG, "discord: connection lost");
      connected = false;
      connection.reset();
      sent.reset();
      last_sent_at.reset();
      // Counting the loss as an attempt puts a full interval before the next connection; `wanted`
      // is kept and sent then.
      last_attempt = Clock::now();
    }
  }
}

PresenceState start_discord_presence(bool enabled) { return start_discord_presence(enabled, PresenceOptions{}); }

PresenceState start_discord_presence(bool enabled, PresenceOptions options) {
  PresenceState state;
  if (!enabled) return state;
  auto channel = std::make_shared<PresenceChannel>();
  const auto start = Clock::now();
  try {
    // The thread holds its own reference to the channel, so the channel stays valid even if the
    // sender is dropped first.
    state.worker = std::jthread([channel, start, options = std::move(options)](std::stop_token stop) {
      ::pthread_setname_np(::pthread_self(), "discord");
      // The session's end asks the thread to stop: that closes the channel,
      // which the loop sees as the end.
      std::stop_callback on_stop(stop, [&channel] { channel->close(); });
      // An exception leaving the thread's function would end the whole program, so it is logged
      // and presence alone stops.
      try {
        presence_loop(*channel, start, options);
      } catch (const std::exception& e) {
        base::log::warn(LOG, "discord: presence stopped: {}", e.what());
      }
      // Later sends fail, so the main thread turns presence off.
      channel->close();
    });
  } catch (const std::system_error& e) {
    base::log::warn(LOG, "discord: no thread: {}", e.what());
    return state;
  }
  // The sender is set only once the thread exists. When presence is disabled or the thread cannot
  // start, it keeps its default.
  state.sender = std::move(channel);
  return state;
}

}  // namespace velk
