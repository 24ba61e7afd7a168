// The daily update check: at most once in 86,400 seconds the launcher asks
// the release-information service for the latest release, keeps the reply
// in "update_check.json" in the config folder, and reads it into a
// ReleaseInfo when the release is newer than the running build. Nothing of
// it reaches the user but the dialog of a newer release.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "update/build_settings.hpp"
#include "velk/base/expected.hpp"

namespace velk {

// A newer release as the launcher sees it.
struct ReleaseInfo {
  std::string version;       // the tag without its leading "v"s (not otherwise trimmed)
  std::string html_url;      // the release's page (its notes)
  std::string download_url;  // the installer asset's address, else html_url
  std::optional<std::string> installer_name;
  std::optional<std::string> sums_url;      // the "SHA256SUMS" asset
  std::optional<std::string> sums_sig_url;  // the "SHA256SUMS.sig" asset: its Ed25519 signature
  bool operator==(const ReleaseInfo&) const = default;
};

// The hand-over from the check's worker to the launcher: filled at most
// once, read every frame.
class UpdateCheckSlot {
 public:
  void put(ReleaseInfo release);
  std::optional<ReleaseInfo> copy() const;

 private:
  mutable std::mutex lock_;
  std::optional<ReleaseInfo> release_;
};

// Exactly "SHA256SUMS" / "SHA256SUMS.sig" (case-sensitive).
bool is_sums_asset(std::string_view name);
bool is_sums_sig_asset(std::string_view name);
// The name ends with the kind's installer ending (byte for byte).
bool is_installer_asset(PackageKind kind, std::string_view name);

// The reply of the latest-release request as a ReleaseInfo: none for text
// that is not JSON (or nested deeper than 512), a draft or a pre-release, a
// missing "tag_name" or "html_url", or a tag that is not a semantic version.
std::optional<ReleaseInfo> parse_release(std::string_view text, PackageKind kind = BUILD_PACKAGE_KIND);

// The latest-release request: the body's bytes, or the client's error text.
using ReleaseFetch = std::function<Expected<std::string, std::string>(std::stop_token)>;

// The largest reply the check reads, and the name of its cache file.
inline constexpr std::size_t RELEASE_REPLY_CAP = 4 * 1024 * 1024;
inline constexpr std::string_view UPDATE_CHECK_FILE = "update_check.json";
inline constexpr std::int64_t UPDATE_CHECK_INTERVAL = 86'400;  // seconds

// What the check works with; the process's own by update_check_for_process.
struct UpdateCheck {
  PackageKind kind = BUILD_PACKAGE_KIND;
  std::string built_in;                                // the running build's version
  std::optional<std::filesystem::path> override_file;  // VELK_UPDATE_JSON: the reply from a file
  std::function<std::int64_t()> now;                   // the wall clock, seconds since 1970 (may be negative)
  ReleaseFetch fetch;
  std::function<void(const std::string&)> debug;  // the check's debug lines
};

// The running build (program_version()), VELK_UPDATE_JSON, the system clock,
// the service at the build's release host over HTTPS (10 s in all), debug
// lines on velk::update.
UpdateCheck update_check_for_process();

// The whole check: the override file, else the cache when it is fresh, else
// one request, the cache rewritten; a newer release or none. Blocking.
std::optional<ReleaseInfo> check_for_update(const std::optional<std::filesystem::path>& config_dir,
                                            const UpdateCheck& check, std::stop_token stop = {});

// The check's worker: runs it once and, with a newer release, fills the slot
// and asks for a repaint.
struct UpdateCheckJob {
  std::optional<std::filesystem::path> config_dir;
  std::shared_ptr<UpdateCheckSlot> slot;
  std::function<void()> repaint;
  UpdateCheck check;
};
void update_check_thread(UpdateCheckJob job, std::stop_token stop);

// Whether the text's brackets nest at most `cap` deep (strings skipped); the
// readers check it before parsing.
bool json_nesting_within(std::string_view text, std::size_t cap);

}  // namespace velk
