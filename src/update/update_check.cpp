/*
 * Finds out whether a release newer than the running version exists and hands it to a shared slot.
 * The reply comes from an override file, from a cache that is still fresh, or from a request whose
 * outcome is written back to the cache. Whatever the source, parse_release and the version
 * comparison then decide. update_check_thread runs this on a worker and publishes the result.
 */
#include "update/update_check.hpp"

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/version.hpp"
#include "update/json_capped.hpp"
#include "update/semver.hpp"
#include "update/update_http.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace {

using nlohmann::json;

constexpr std::string_view CHECK_LOG = "velk::update";
// The cache holds the reply as a JSON string, which may be six times its
// size when escaped.
constexpr std::uint64_t CACHE_FILE_CAP = 6 * RELEASE_REPLY_CAP + 64;

// The two fields stand alone: a reply without a usable time is still a fallback, and a time
// without a reply records a check that brought none.
struct Cache {
  std::optional<std::int64_t> checked;
  std::optional<std::string> reply;
};

const std::string* string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Cache read_cache(const std::filesystem::path& file) {
  Cache c;
  auto bytes = base::read_regular_file(file, CACHE_FILE_CAP);
  if (!bytes) return c;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!base::is_utf8(text)) return c;
  const auto v = parse_json_capped(text);
  if (!v || !v->is_object()) return c;
  // Negative, fractional or oversized times leave the field unset, and the check is then treated
  // as due.
  if (const auto it = v->find("checked"); it != v->end() && it->is_number_unsigned()) {
    const std::uint64_t t = it->get<std::uint64_t>();
    if (t <= static_cast<std::uint64_t>(INT64_MAX)) c.checked = static_cast<std::int64_t>(t);
  }
  if (const std::string* r = string_member(*v, "reply")) c.reply = *r;
  return c;
}

}  // namespace

void UpdateCheckSlot::put(ReleaseInfo release) {
  std::lock_guard g(lock_);
  release_ = std::move(release);
}

std::optional<ReleaseInfo> UpdateCheckSlot::copy() const {
  std::lock_guard g(lock_);
  return release_;
}

UpdateCheck update_check_for_process() {
  UpdateCheck c;
  c.built_in = std::string(program_version());
  if (const char* f = std::getenv("VELK_UPDATE_JSON")) c.override_file = std::filesystem::path(f);
  c.now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  c.fetch = release_service_fetch();
  c.debug = [](const std::string& line) { base::log::debug(CHECK_LOG, "{}", line); };
  return c;
}

std::optional<ReleaseInfo> check_for_update(const std::optional<std::filesystem::path>& config_dir,
                                            const UpdateCheck& check, std::stop_token stop) {
  auto debug = [&](const std::string& line) {
    if (check.debug) check.debug(line);
  };
  std::optional<std::string> reply;
  if (check.override_file) {
    // A local stand-in for the service: no cache, no request. A FIFO or a
    // device is refused rather than waited on.
    auto bytes = base::read_regular_file(*check.override_file, RELEASE_REPLY_CAP);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!base::is_utf8(text)) return std::nullopt;
    reply = std::move(text);
  } else {
    if (!config_dir) return std::nullopt;
    // Held at 0 or above because read_cache accepts unsigned times only.
    const std::int64_t now = std::max<std::int64_t>(0, check.now ? check.now() : 0);
    const std::filesystem::path file = *config_dir / UPDATE_CHECK_FILE;
    Cache cache = read_cache(file);
    // A stored time later than now is not fresh, so a clock that was set back does not hold off
    // checks: with 1000 stored and 900 now, a request is made.
    if (cache.checked && *cache.checked <= now && now - *cache.checked < UPDATE_CHECK_INTERVAL) {
      reply = std::move(cache.reply);  // fresh: a failed check is not repeated either
    } else {
      // The old reply stays in hand as a fallback, replaced only if the request brings UTF-8 text.
      reply = std::move(cache.reply);
      if (check.fetch) {
        auto got = check.fetch(stop);
        if (!got) {
          debug("update check: " + got.error());
        } else if (base::is_utf8(*got)) {
          reply = std::move(*got);
        }
      }
      std::string out = "{\"checked\":" + std::to_string(now) + ",\"reply\":";
      // A missing reply is written as null, which read_cache takes as none while still reading the
      // time.
      out += reply ? json(*reply).dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
      out += "}";
      // A failed write costs only the cache; the reply in hand is still used.
      if (auto w = base::write_file_synced(file, std::string_view(out)); !w)
        debug("update check state: " + w.error().display());
    }
  }
  if (!reply) return std::nullopt;
  auto release = parse_release(*reply, check.kind);
  // Cached replies are compared again on each run, so a release is no longer offered once the
  // running version has caught up with it.
  if (!release || !is_newer_version(release->version, check.built_in)) return std::nullopt;
  return release;
}

void update_check_thread(UpdateCheckJob job, std::stop_token stop) {
  auto release = check_for_update(job.config_dir, job.check, stop);
  // A stop that arrives during the check drops the result, so neither the slot nor repaint is
  // touched.
  if (!release || stop.stop_requested()) return;
  // Stored before the repaint is asked for, so the repaint can find it.
  job.slot->put(std::move(*release));
  if (job.repaint) job.repaint();
}

}  // namespace velk
