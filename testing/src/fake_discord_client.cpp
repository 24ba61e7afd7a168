/*
 * Stands in for the Discord client on a Unix socket, so that code talking to it can be tested. One
 * thread owns all connections: it polls the listener, the peers and a wake pipe, splits incoming
 * bytes into frames, records them and answers a peer's first handshake as the chosen behaviour
 * says. Test threads share the records, counters, behaviour and callback with it under one mutex,
 * and wait on a condition variable signalled when records or counters change. A byte in the pipe
 * breaks the poll for shutdown or dropped connections.
 */
#include "velk/testing/fake_discord_client.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velk::testing {

namespace {

// Largest payload length a peer may announce, 1 MiB; beyond it the connection is closed.
constexpr std::size_t FRAME_CAP = 1 << 20;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}

std::uint32_t get_u32(const char* p) {
  // Read as unsigned, or bytes above 0x7f would sign-extend and spoil the higher bits.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

std::string frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  put_u32(out, opcode);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. Other errors just stop the write; the poll loop notices the hang-up.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

// The buffer keeps bytes that do not yet make a whole frame; greeted records that the handshake
// reply has been handled.
struct FakeDiscordClient::Peer {
  int fd = -1;
  std::string buffer;
  bool greeted = false;
};

FakeDiscordClient::FakeDiscordClient(std::filesystem::path path, Behaviour behaviour)
    : path_(std::move(path)), behaviour_(behaviour) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path_.native();
  // An equal length is refused too, which keeps one zero byte from the cleared address as
  // terminator.
  if (p.size() >= sizeof(addr.sun_path)) throw std::runtime_error("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.data(), p.size());
  struct stat st {};
  // Clears a socket left by an earlier run, which would make bind fail. Another kind of file at
  // that path stays, and bind reports it.
  if (::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(p.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
    // close() may change errno, which fail() reads.
    const int e = errno;
    ::close(listen_fd_);
    errno = e;
    fail("bind");
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    fail("pipe");
  }
  // Started last, since run() uses the listener and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

FakeDiscordClient::~FakeDiscordClient() {
  // Set before the wake byte, so the thread sees it when poll returns. The descriptors are closed
  // after the join because the thread polls them until then.
  stop_ = true;
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void FakeDiscordClient::set_behaviour(Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

void FakeDiscordClient::on_frame(std::function<void(const DiscordFrame&)> callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

std::vector<DiscordFrame> FakeDiscordClient::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<std::chrono::steady_clock::time_point> FakeDiscordClient::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t FakeDiscordClient::hangups() const {
  std::lock_guard lock(mutex_);
  return hangups_;
}

bool FakeDiscordClient::wait_for(const std::function<bool(const std::vector<DiscordFrame>&)>& done,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with the mutex held, so it must not call back into this object's locking
  // methods.
  return changed_.wait_for(lock, timeout, [&] { return done(frames_); });
}

bool FakeDiscordClient::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_for([count](const std::vector<DiscordFrame>& f) { return f.size() >= count; }, timeout);
}

bool FakeDiscordClient::wait_for_hangups(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return hangups_ >= count; });
}

void FakeDiscordClient::drop_connections() {
  std::unique_lock lock(mutex_);
  // Tickets let callers overlap: with requests 1 and 2 pending, one pass that sets drop_done_ to 2
  // releases both.
  const std::uint64_t ticket = ++drop_requested_;
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  changed_.wait(lock, [&] { return drop_done_ >= ticket; });
}

void FakeDiscordClient::run() {
  std::vector<Peer> peers;
  // Takes the mutex itself, so callers must not hold it.
  const auto hang_up = [&](std::size_t i) {
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    std::lock_guard lock(mutex_);
    ++hangups_;
    changed_.notify_all();
  };
  while (!stop_) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const Peer& p : peers) fds.push_back({p.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      char buf[64];
      (void)!::read(wake_[0], buf, sizeof buf);
      std::unique_lock lock(mutex_);
      if (drop_done_ < drop_requested_) {
        lock.unlock();
        while (!peers.empty()) hang_up(peers.size() - 1);
        lock.lock();
        drop_done_ = drop_requested_;
        changed_.notify_all();
      }
      // Start over with a fresh poll set: fds may list peers just closed, and stop_ needs another
      // look.
      continue;
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Added at the end, so the peers already in fds keep their indices; the new one is polled
        // next round.
        peers.push_back(Peer{fd, {}, false});
        std::lock_guard lock(mutex_);
        connections_.push_back(std::chrono::steady_clock::now());
        changed_.notify_all();
      }
    }
    // Peers from the back, so that a hang-up does not shift the ones still to read.
    for (std::size_t k = fds.size(); k-- > 2;) {
      if (fds[k].revents == 0) continue;
      // Entries 0 and 1 are the pipe and the listener, so fds[5] belongs to peers[3].
      const std::size_t i = k - 2;
      char buf[4096];
      const ssize_t n = ::recv(peers[i].fd, buf, sizeof buf, 0);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        hang_up(i);
        continue;
      }
      Peer& peer = peers[i];
      peer.buffer.append(buf, static_cast<std::size_t>(n));
      bool close_now = false;
      // One read may bring part of a frame or several. With 30 bytes buffered and a length of 12,
      // the first 20 are taken and 10 stay for the next pass.
      while (peer.buffer.size() >= 8 && !close_now) {
        const std::uint32_t opcode = get_u32(peer.buffer.data());
        const std::uint32_t length = get_u32(peer.buffer.data() + 4);
        // Checked before waiting for the payload, so an oversized frame is not buffered first.
        if (length > FRAME_CAP) {
          close_now = true;
          break;
        }
        if (peer.buffer.size() < 8 + std::size_t{length}) break;
        DiscordFrame f{opcode, peer.buffer.substr(8, length), std::chrono::steady_clock::now()};
        peer.buffer.erase(0, 8 + std::size_t{length});
        Behaviour behaviour;
        std::function<void(const DiscordFrame&)> callback;
        {
          // Behaviour and callback are copied under the lock and used after it, so a callback may
          // call frames() or set_behaviour(). It must not call drop_connections(), which waits for
          // this very thread.
          std::lock_guard lock(mutex_);
          frames_.push_back(f);
          behaviour = behaviour_;
          callback = callback_;
          changed_.notify_all();
        }
        if (callback) callback(f);
        // Opcode 0 is the handshake. Other frames, and repeated handshakes, are recorded but get
        // no answer.
        if (opcode != 0 || peer.greeted) continue;
        peer.greeted = true;
        switch (behaviour) {
          case Behaviour::Answer:
            write_all(peer.fd, frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})"));
            break;
          case Behaviour::Silent: break;
          case Behaviour::InvalidUtf8: write_all(peer.fd, frame(1, "{\"x\":\"\xff\xfe\"}")); break;
          case Behaviour::HugeLength: {
            // Sends a header alone, announcing 4294967295 bytes that do not follow.
            std::string header;
            put_u32(header, 1);
            put_u32(header, 0xffffffffu);
            write_all(peer.fd, header);
            break;
          }
          case Behaviour::CloseAfterHandshake:
            write_all(peer.fd, frame(1, R"({"cmd":"DISPATCH","evt":"READY"})"));
            close_now = true;
            break;
        }
      }
      // Left until the loop is done, since hanging up erases the element that peer refers to.
      if (close_now) hang_up(i);
    }
  }
  // Closed directly at shutdown, so these do not count as hang-ups.
  for (const Peer& p : peers) ::close(p.fd);
}

}  // namespace velk::testing
