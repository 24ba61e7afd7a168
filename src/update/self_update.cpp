/*
 * Carries one update from the checksum list to a started installer. run_self_update drives the
 * steps in a fixed order: fetch the list and its signature, verify, look up the digest, make a
 * private folder, download and hash, compare, start. Each failure ends the run, so no digest is
 * taken from a list before its signature holds, and the installer starts only after its own digest
 * matches. Progress and the outcome pass through the UpdateStateSlot shared with the launcher.
 * Cancelling is a question the transfers ask as they run; it is not asked again once the download
 * has returned.
 */
#include "update/self_update.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

extern char** environ;

namespace velk {

namespace {

constexpr std::string_view SELF_UPDATE_LOG = "velk::selfupdate";
constexpr std::string_view DOWNLOAD_FOLDER = "velk-update";

SelfUpdateError network(std::string text) { return {SelfUpdateError::Kind::Network, std::move(text)}; }
SelfUpdateError of_kind(SelfUpdateError::Kind kind) { return {kind, {}}; }

// The system's words for an errno, as the program shows them elsewhere.
std::string system_text(int code) {
  base::IoError e;
  e.reason = std::strerror(code);
  e.code = code;
  return e.system_text();
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half of the byte goes first, so 0xAF becomes "af".
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The installer's name is used as a file name in the download folder: one
// component, and a Windows installer.
bool usable_installer_name(const std::optional<std::string>& name) {
  // The length test keeps the subtraction in the suffix compare below from wrapping.
  if (!name || name->size() < 4) return false;
  if (name->find_first_of("/:\\") != std::string::npos) return false;
  return name->compare(name->size() - 4, 4, ".exe") == 0;
}

// A running SHA-256 that owns its OpenSSL context. A null ctx marks a failed setup, after which
// update and finish report failure. Copying is off because two owners would free the same context.
struct Sha256 {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Sha256() {
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  ~Sha256() { EVP_MD_CTX_free(ctx); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  bool update(std::span<const std::uint8_t> b) { return ctx && EVP_DigestUpdate(ctx, b.data(), b.size()) == 1; }
  std::optional<std::string> finish() {
    std::uint8_t out[32];
    unsigned len = 0;
    // Finalizing ends the context's use: no update may follow it without a new init.
    if (!ctx || EVP_DigestFinal_ex(ctx, out, &len) != 1 || len != 32) return std::nullopt;
    return hex_lower(out);
  }
};

// A whole small body (the list, its signature) through the transport.
Expected<std::string, std::string> fetch_small(const UpdateTransport& http, const std::string& url, std::size_t cap,
                                               const std::function<bool()>& stop) {
  std::string body;
  UpdateGet get;
  get.url = url;
  get.body_cap = cap;
  get.on_length = [](std::optional<std::uint64_t>) {};
  get.on_chunk = [&](std::span<const std::uint8_t> b) {
    // The body never grows past the cap, so the subtraction cannot wrap. With a cap of 65 and 60
    // bytes held, a chunk of 5 is taken and one of 6 ends the transfer.
    if (b.size() > cap - body.size()) return false;
    body.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  };
  get.stop = stop;
  if (auto r = http(get); !r) return tl::unexpected(r.error());
  return body;
}

// Empties the download folder and makes it again, private: one mkdir at
// 0700, then checked to be a folder of ours, not a link, with that mode.
// In a shared temporary folder another user could otherwise make it first
// and swap the installer between its check and its start.
std::optional<SelfUpdateError> prepare_download_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);  // leftovers of an earlier run; a failure shows below
  std::filesystem::create_directories(folder.parent_path(), ec);
  // mkdir fails on any existing entry, a link included, so success means that this call made the
  // folder. Leftovers that remove_all could not clear surface here as an error.
  if (::mkdir(folder.c_str(), 0700) != 0) return network(folder.string() + ": " + system_text(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return network(folder.string() + ": " + system_text(errno));
  // The mask takes in the set-ID and sticky bits too, so nothing but exactly 0700 passes.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
    return network(folder.string() + ": not a private folder of this user");
  return std::nullopt;
}

}  // namespace

std::string SelfUpdateError::debug() const {
  switch (kind) {
    case Kind::Sums: return "Sums";
    case Kind::Hash: return "Hash";
    case Kind::Signature: return "Signature";
    case Kind::Network:
    case Kind::Install: break;
  }
  return (kind == Kind::Network ? "Network(" : "Install(") + base::quoted(text) + ")";
}

void UpdateStateSlot::set(UpdateState state) {
  std::lock_guard g(lock_);
  state_ = std::move(state);
}

// Returns a value and not a reference, so the reader holds nothing that a later set could change
// under it.
UpdateState UpdateStateSlot::copy() const {
  std::lock_guard g(lock_);
  return state_;
}

void set_update_state(UpdateStateSlot& slot, const std::function<void()>& repaint, UpdateState state) {
  // The slot's lock is free again before repaint runs, so a repaint that reads the slot does not
  // deadlock.
  slot.set(std::move(state));
  if (repaint) repaint();
}

bool verify_sums_signature(std::span<const std::uint8_t> sums, std::span<const std::uint8_t> signature,
                           const ReleaseKey& key) {
  if (signature.size() != SIGNATURE_SIZE) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, hence the null digest and the whole list in one call. Success is
  // exactly 1; other results, negative ones included, count as a refusal.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, signature.data(), signature.size(), sums.data(), sums.size()) == 1;
  // Reached on failure as well: ctx may be null here, which the free function accepts.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

std::variant<std::string, UpdateCancelled, SelfUpdateError> download_update(const UpdateTransport& http,
                                                                      const std::string& url,
                                                                      const std::filesystem::path& dest,
                                                                      const std::function<bool()>& cancelled,
                                                                      UpdateStateSlot& slot,
                                                                      const std::function<void()>& repaint) {
  // Owner-only and executable: the folder is private and the file is what
  // is started once it has been checked. Never through a link, never an
  // existing file.
  base::UniqueFd fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (fd.get() < 0) return network(dest.string() + ": " + system_text(errno));
  Sha256 sha;
  if (!sha.ctx) return network("no SHA-256 in this build");
  if (cancelled && cancelled()) return UpdateCancelled{};
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  // No real percentage equals -1, so the first chunk is published even at 0 percent. With an
  // unknown size the percentage stays 0 and that is the one update sent.
  int last_percent = -1;
  std::optional<std::string> write_error;
  bool cancel_seen = false;
  UpdateGet get;
  get.url = url;
  get.on_length = [&](std::optional<std::uint64_t> length) { total = length; };
  get.on_chunk = [&](std::span<const std::uint8_t> bytes) {
    // Hashing and writing take the same bytes in the same order, so the digest describes the file
    // without reading it back.
    if (!sha.update(bytes)) {
      write_error = "SHA-256 failed";
      return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take part of the chunk: if 600 of 1000 bytes are taken, the next turn offers
      // the remaining 400 from offset 600.
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes sets no errno, so EIO is reported in its place.
        write_error = dest.string() + ": " + system_text(n < 0 ? errno : EIO);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    received += bytes.size();
    float fraction = 0;
    int percent = 0;
    if (total) {
      // A stated length of 0 counts as complete, which avoids dividing by zero, and the minimum
      // holds a body longer than stated at 1. With 50 of 200 bytes received the fraction is 0.25
      // and the percentage 25.
      const double f = *total == 0 ? 1.0 : std::min(1.0, static_cast<double>(received) / static_cast<double>(*total));
      fraction = static_cast<float>(f);
      percent = static_cast<int>(f * 100.0);
    }
    if (percent != last_percent) {
      set_update_state(slot, repaint, Downloading{total.has_value(), fraction});
      last_percent = percent;
    }
    if (cancelled && cancelled()) {
      cancel_seen = true;
      return false;
    }
    return true;
  };
  get.stop = cancelled;
  const auto r = http(get);
  // A cause noted in on_chunk goes ahead of the transport's result, which can know no more than
  // that the callback returned false.
  if (write_error) return network(*write_error);
  // A cancel noticed at a chunk ends the download as cancelled. One that comes later counts only
  // if the transfer failed, so a body that arrived in full is kept.
  if (cancel_seen || (!r && cancelled && cancelled())) return UpdateCancelled{};
  if (!r) return network(r.error());
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return network(dest.string() + ": " + system_text(errno));
  }
  // A short body is told apart from a wrong one here. When no length was stated, the digest
  // comparison in run_self_update has to catch it.
  if (total && received != *total) return network(fmt::format("{} of {} bytes", received, *total));
  auto digest = sha.finish();
  if (!digest) return network("SHA-256 failed");
  return *digest;
}

std::filesystem::path system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return t && *t ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

std::optional<std::string> start_installer(const std::filesystem::path& installer) {
  std::error_code ec;
  // The child changes its folder before the program is started, so a relative path would be looked
  // up from the wrong place.
  std::filesystem::path program = std::filesystem::absolute(installer, ec);
  if (ec) return ec.message();
  // Decided by the path as given: a bare "setup.exe" has no parent and runs in the temporary
  // folder, though the program is still found through the current one.
  const std::filesystem::path folder =
      installer.has_parent_path() ? program.parent_path() : system_temp_dir();
  // The argument array needs writable characters, so these strings are locals that live past the
  // spawn call.
  std::string path = program.string(), s = "/S", update = "/UPDATE";
  char* argv[] = {path.data(), s.data(), update.data(), nullptr};
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) return system_text(rc);
  // The spawn functions return the error number and leave errno alone. A failure here skips the
  // spawn but still reaches the destroy call.
  int rc = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return system_text(rc);
  return std::nullopt;  // the installer outlives the launcher; it is not waited for
}

void run_self_update(SelfUpdateJob job, std::stop_token stop) {
  const ReleaseInfo& r = job.release;
  // Either source cancels: the thread's stop token or the launcher's flag, which may be absent.
  const auto cancelled = [&job, stop] { return stop.stop_requested() || (job.cancel && job.cancel->load()); };
  // Wrapping the steps lets each early return name the final state, while logging and storing it
  // happen in one place below.
  auto outcome = [&]() -> UpdateState {
    // What the release or the build lacks is settled before any request is sent.
    if (!usable_installer_name(r.installer_name) || !r.sums_url) return Failed{of_kind(SelfUpdateError::Kind::Sums)};
    // Whoever controls the release controls its list too: only a list signed
    // with the build's key says which installer may run.
    if (!job.key || !r.sums_sig_url) return Failed{of_kind(SelfUpdateError::Kind::Signature)};
    if (!job.http) return Failed{network("no HTTPS client")};
    auto sums = fetch_small(job.http, *r.sums_url, SUMS_CAP, cancelled);
    // A transfer that failed because of a cancel is shown as cancelled and not as a network error.
    if (!sums) return cancelled() ? UpdateState{UpdateCancelled{}} : Failed{network(sums.error())};
    if (!base::is_utf8(*sums)) return Failed{network("SHA256SUMS is not UTF-8 text")};
    // One byte over the signature's size, so a 65-byte reply is read whole and then refused by the
    // length test in verify_sums_signature.
    auto sig = fetch_small(job.http, *r.sums_sig_url, SIGNATURE_SIZE + 1, cancelled);
    if (!sig) return cancelled() ? UpdateState{UpdateCancelled{}} : Failed{network(sig.error())};
    const auto as_bytes = [](const std::string& s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    if (!verify_sums_signature(as_bytes(*sums), as_bytes(*sig), *job.key))
      return Failed{of_kind(SelfUpdateError::Kind::Signature)};
    const auto listed = sha256sums_lookup(*sums, *r.installer_name);
    if (!listed) return Failed{of_kind(SelfUpdateError::Kind::Sums)};
    // The folder is made only once the list has been verified, so a refused release leaves the
    // disk alone.
    const std::filesystem::path folder =
        (job.temp_dir.empty() ? system_temp_dir() : job.temp_dir) / DOWNLOAD_FOLDER;
    if (auto e = prepare_download_folder(folder)) return Failed{*e};
    const std::filesystem::path file = folder / *r.installer_name;
    auto got = download_update(job.http, r.download_url, file, cancelled, *job.state, job.repaint);
    std::error_code ec;
    if (auto* e = std::get_if<SelfUpdateError>(&got)) {
      std::filesystem::remove(file, ec);
      return Failed{*e};
    }
    if (std::holds_alternative<UpdateCancelled>(got)) {
      std::filesystem::remove(file, ec);
      return UpdateCancelled{};
    }
    set_update_state(*job.state, job.repaint, Verifying{});
    if (!same_ignoring_case(std::get<std::string>(got), *listed)) {
      // A refused installer is removed at once, so it does not stay behind in executable form.
      std::filesystem::remove(file, ec);
      return Failed{of_kind(SelfUpdateError::Kind::Hash)};
    }
    // The conditional makes a temporary copy, and the reference keeps it alive to the end of the
    // lambda.
    const InstallerStarter& start = job.start ? job.start : InstallerStarter(start_installer);
    if (auto err = start(file)) return Failed{{SelfUpdateError::Kind::Install, *err}};
    return Installing{};
  }();
  // Logged before the store below moves the outcome away, since f points into it.
  if (const auto* f = std::get_if<Failed>(&outcome)) base::log::warn(SELF_UPDATE_LOG, "update: {}", f->error.debug());
  set_update_state(*job.state, job.repaint, std::move(outcome));
}

}  // namespace velk
