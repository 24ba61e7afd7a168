/*
 * Fetches patch files over HTTPS with retries and writes them to disk from several threads.
 * run_downloads keeps the items whose file on disk is missing or differs, then starts workers that
 * share one DownloadRun: an atomic counter hands out the items and a lock guards the failure list.
 * Both the retry pauses and the transfers watch the server's stop request, so a cancelled job ends
 * early.
 */
#include "velk/sorpatcher/server.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "velk/base/file.hpp"

namespace velk::sorpatcher {

namespace fs = std::filesystem;

PatchServer::PatchServer(PatchServerConfig config, std::stop_token stop)
    : config_(std::move(config)), agent_(HttpsConfig{config_.trust_file}), stop_(std::move(stop)) {
  // The main repository is known from the start, so looking it up needs no search among the
  // neighbours.
  servers_.emplace(std::string(MAIN_REPOSITORY), config_.server_base);
}

std::optional<std::string> PatchServer::server_for(const std::string& repo) const {
  std::lock_guard guard(servers_lock_);
  if (auto it = servers_.find(repo); it != servers_.end()) return it->second;
  return std::nullopt;
}

void PatchServer::remember_server(const std::string& repo, const std::string& base) {
  std::lock_guard guard(servers_lock_);
  servers_.insert_or_assign(repo, base);
}

std::unique_ptr<PatchServer> patch_server_base(std::stop_token stop) {
  return std::make_unique<PatchServer>(PatchServerConfig{}, std::move(stop));
}

namespace {

// Sleeps, waking early when the job is asked to stop; false then.
bool pause(const PatchServer& server, std::chrono::milliseconds length) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  std::stop_token stop = server.stop();
  // Nothing notifies this local condition variable and the predicate stays false, so only the
  // timeout or a stop request ends the wait.
  cv.wait_for(lock, stop, length, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

// Tries again after any error, an HTTP error status included, and returns the last one if no
// attempt succeeds.
Expected<std::vector<std::uint8_t>, Error> http_get_with_retry(const PatchServer& server, std::string_view url) {
  const PatchServerConfig& config = server.config();
  HttpsRequest request;
  request.url = std::string(url);
  request.whole_limit = config.request_limit;
  request.header_limit = config.request_limit;
  request.connect_limit = std::min(config.request_limit, std::chrono::milliseconds(30'000));
  request.body_cap = static_cast<std::size_t>(config.body_cap);
  request.stop_requested = [&server] { return server.stop_requested(); };
  std::optional<Error> last;
  // Even a configured count of zero or less gives one attempt.
  const int attempts = std::max(config.attempts, 1);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // The pause grows with each retry: with 3 attempts it is one pause_step, then two, and none
    // before the first try.
    if (attempt > 0 && !pause(server, config.pause_step * attempt)) break;
    if (server.stop_requested()) break;
    auto response = server.agent().get(request);
    if (response) return std::move(response->body);
    last = response.error();
  }
  // A stop request takes precedence over the last network error, so the caller sees the job as
  // cancelled.
  if (server.stop_requested()) {
    return fail(Error(fmt::format("GET {}", url), Error(std::string(CANCELLED_TEXT))));
  }
  return fail(last.value_or(Error(fmt::format("GET {}", url), Error("no attempt made"))));
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  // crc32_z takes the length as a size_t, so a large buffer needs no splitting.
  return static_cast<std::uint32_t>(::crc32_z(0L, bytes.data(), bytes.size()));
}

// A file that cannot be read counts as needing a download. The CRC test also catches one left
// incomplete by an earlier failed write.
bool needs_download(const DownloadItem& item) {
  auto bytes = base::read_regular_file(item.path, std::uint64_t(1) << 32);
  if (!bytes) return true;
  return crc32_of(*bytes) != item.crc;
}

namespace {

// Creates or truncates the file and writes the body; the system's text on failure.
Expected<void, Error> write_body(const fs::path& path, std::span<const std::uint8_t> body) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error(std::strerror(errno)));
  std::size_t written = 0;
  // write may take only part of the data, so the loop goes on from where it stopped.
  while (written < body.size()) {
    const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const int code = errno;
      ::close(fd);
      return fail(Error(std::strerror(code)));
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) return fail(Error(std::strerror(errno)));
  return {};
}

}  // namespace

void download_worker(DownloadRun& run) {
  const std::size_t n = run.items.size();
  for (;;) {
    // Each index goes to exactly one worker. After a stop request the remaining items are still
    // taken, but each fails at once with the cancelled text.
    const std::size_t i = run.next.fetch_add(1);
    if (i >= n) return;
    const DownloadItem& item = run.items[i];
    std::optional<std::string> failure;
    if (auto body = http_get_with_retry(*run.server, item.url); !body) {
      failure = body.error().chain();
    } else {
      // fetch_add returns the old value, so the size is added again to get the new total. The
      // total spans all workers: the body that crosses the cap and those after it are not written.
      const std::uint64_t total = run.bytes.fetch_add(body->size()) + body->size();
      if (total > run.server->config().language_cap) {
        failure = fmt::format("{}: language larger than {} MiB", item.url, run.server->config().language_cap >> 20);
      } else {
        if (crc32_of(*body) != item.crc) {
          run.reporter->report_status(fmt::format("  warning: {}: CRC32 differs from files.js (kept)", item.url));
        }
        std::error_code ec;
        if (item.path.has_parent_path()) fs::create_directories(item.path.parent_path(), ec);
        if (ec) {
          failure = ec.message();
        } else if (auto w = write_body(item.path, *body); !w) {
          failure = w.error().chain();
        }
      }
    }
    if (failure) {
      std::lock_guard guard(run.failures_lock);
      run.failures.push_back(std::move(*failure));
    }
    // Counted for failures too, so the progress still reaches n.
    const std::uint64_t done = run.done.fetch_add(1) + 1;
    run.reporter->report_progress(done, n);
  }
}

std::vector<std::string> run_downloads(const PatchServer& server, const std::vector<DownloadItem>& items,
                                       ImportReporter& reporter) {
  DownloadRun run;
  run.server = &server;
  run.reporter = &reporter;
  for (const DownloadItem& item : items) {
    // The list is complete before any worker starts, so the workers can read it without a lock.
    if (needs_download(item)) run.items.push_back(item);
  }
  reporter.report_progress(0, run.items.size());
  {
    // Leaving this block destroys the jthreads, which joins them; only then is the failure list
    // free to be moved out.
    std::vector<std::jthread> workers;
    workers.reserve(DOWNLOAD_WORKERS);
    for (int w = 0; w < DOWNLOAD_WORKERS; ++w) workers.emplace_back([&run] { download_worker(run); });
  }
  return std::move(run.failures);
}

}  // namespace velk::sorpatcher
