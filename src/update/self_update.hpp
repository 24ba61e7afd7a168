// The self-update: downloads a newer release's installer into a private
// folder of the temporary folder, checks it against the release's
// "SHA256SUMS" list, whose Ed25519 signature ("SHA256SUMS.sig") must verify
// against the key built into the program, and starts it with "/S" "/UPDATE".
// It runs on a worker and reports through a shared UpdateState.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "update/build_settings.hpp"
#include "update/update_check.hpp"
#include "velk/base/expected.hpp"

namespace velk {

struct SelfUpdateError {
  enum class Kind : std::uint8_t {
    Network,    // fetching or storing the list or the installer failed; text: the cause
    Sums,       // no checksum can be used for the installer
    Hash,       // the installer's SHA-256 differs from the listed one
    Install,    // the installer could not be started; text: the system's reason
    Signature,  // the list is unsigned, its signature does not verify, or the build has no key
  };
  Kind kind = Kind::Network;
  std::string text;

  // The log form: the kind's name, with the text after Network and Install
  // as ("…") with quotes, backslashes and control characters escaped.
  std::string debug() const;
  bool operator==(const SelfUpdateError&) const = default;
};

struct Downloading {
  bool known = false;    // the reply stated the installer's size
  float fraction = 0;    // 0..1, when known
  bool operator==(const Downloading&) const = default;
};
struct Verifying {
  bool operator==(const Verifying&) const = default;
};
struct Installing {
  bool operator==(const Installing&) const = default;
};
struct UpdateCancelled {
  bool operator==(const UpdateCancelled&) const = default;
};
struct Failed {
  SelfUpdateError error;
  bool operator==(const Failed&) const = default;
};
using UpdateState = std::variant<Downloading, Verifying, Installing, UpdateCancelled, Failed>;

// The state shared by the worker and the launcher, each access under its lock.
class UpdateStateSlot {
 public:
  explicit UpdateStateSlot(UpdateState state = Downloading{}) : state_(std::move(state)) {}
  void set(UpdateState state);
  UpdateState copy() const;

 private:
  mutable std::mutex lock_;
  UpdateState state_;
};

// One GET of the self-update, its body streamed. `on_length` is called once
// before the first chunk with the length the reply states, if any; a false
// return of `on_chunk` ends the transfer; `stop` is read while it runs.
struct UpdateGet {
  std::string url;
  std::size_t body_cap = SIZE_MAX;
  std::function<void(std::optional<std::uint64_t>)> on_length;
  std::function<bool(std::span<const std::uint8_t>)> on_chunk;
  std::function<bool()> stop;
};
// Sends the GET with "User-Agent: velk-port-update"; the client's error text
// on failure (an error status is one).
using UpdateTransport = std::function<Expected<void, std::string>(const UpdateGet&)>;

// Starts the installer; the system's reason on failure.
using InstallerStarter = std::function<std::optional<std::string>(const std::filesystem::path&)>;

struct SelfUpdateJob {
  ReleaseInfo release;
  std::shared_ptr<UpdateStateSlot> state;
  std::function<void()> repaint;
  std::shared_ptr<std::atomic<bool>> cancel;
  // The build's key; none refuses every installer.
  std::optional<ReleaseKey> key;
  UpdateTransport http;
  InstallerStarter start = nullptr;  // empty: start_installer
  std::filesystem::path temp_dir;    // empty: TMPDIR, else "/tmp"
};

// The largest "SHA256SUMS" and "SHA256SUMS.sig" read.
inline constexpr std::size_t SUMS_CAP = 1024 * 1024;
inline constexpr std::size_t SIGNATURE_SIZE = 64;

// The worker's body; its whole outcome is the last state it stores.
void run_self_update(SelfUpdateJob job, std::stop_token stop = {});

// Stores the state under the slot's lock, then asks for a repaint.
void set_update_state(UpdateStateSlot& slot, const std::function<void()>& repaint, UpdateState state);

// The lower-case digest of the first usable line for the name: 64 hex digits,
// a space, a space or "*", the name (trailing carriage returns ignored).
std::optional<std::string> sha256sums_lookup(std::string_view sums, std::string_view asset_name);

// Whether the 64-byte signature is the key's Ed25519 signature of the bytes.
bool verify_sums_signature(std::span<const std::uint8_t> sums, std::span<const std::uint8_t> signature,
                           const ReleaseKey& key);

// The download: the file's SHA-256 (64 lower-case hex digits), UpdateCancelled,
// or a Network error. The file is created new (never through a link), written
// as the body arrives, hashed on the way and synced at the end; progress goes
// to the slot once per new whole percent (once when the size is unknown).
std::variant<std::string, UpdateCancelled, SelfUpdateError> download_update(const UpdateTransport& http,
                                                                      const std::string& url,
                                                                      const std::filesystem::path& dest,
                                                                      const std::function<bool()>& cancelled,
                                                                      UpdateStateSlot& slot,
                                                                      const std::function<void()>& repaint);

// Starts the installer as a process of its own with "/S" "/UPDATE", in its
// folder (the temporary folder when the path has none), the streams
// inherited; it is not waited for.
std::optional<std::string> start_installer(const std::filesystem::path& installer);

// The system's temporary folder: TMPDIR, else "/tmp".
std::filesystem::path system_temp_dir();

}  // namespace velk
