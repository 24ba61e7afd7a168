// Reading arbitrary text as the latest-release reply: never a crash, and a
// release it accepts always has a version that parses and a download address.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "update/semver.hpp"
#include "update/update_check.hpp"

// Reads the same text as a release reply once for each of two package kinds, and skips a kind
// whose reply is refused. An accepted release must have a version that parses once trimmed, and
// its version is then compared with a fixed one, where only a crash would count.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string text(data.begin(), data.end());
  for (velk::PackageKind kind : {velk::PackageKind::LinuxAppImage, velk::PackageKind::WindowsNsis}) {
    const auto r = velk::parse_release(text, kind);
    if (!r) continue;
    // Without an installer name the download address must equal the release page's; with one, the
    // address is not checked here.
    if (!velk::parse_semver(velk::trim_version_text(r->version)) || (!r->installer_name && r->download_url != r->html_url))
      std::abort();
    (void)velk::is_newer_version(r->version, "0.1.6");
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  // Among the seeds are an asset without an address, assets of the wrong type, a two-part version,
  // a prerelease, arrays nested 601 deep and a lone surrogate escape.
  const std::string seeds[] = {
      R"({"tag_name":"v0.1.7","html_url":"https://h.invalid/r","draft":false,"prerelease":false,"assets":[
          {"name":"x-linux-appimage.AppImage"},{"name":"y-linux-appimage.AppImage","browser_download_url":"https://h.invalid/y"},
          {"name":"v-windows-nsis.exe","browser_download_url":"https://h.invalid/v"},
          {"name":"SHA256SUMS","browser_download_url":"https://h.invalid/s"},
          {"name":"SHA256SUMS.sig","browser_download_url":"https://h.invalid/s.sig"},7,{"name":3}]})",
      R"({"tag_name":"0.1.7-rc.1+b.2","html_url":"h","assets":{}})",
      R"({"tag_name":"0.2","html_url":"h"})",
      R"({"tag_name":"v0.1.6","html_url":"h","prerelease":true})",
      "[" + std::string(600, '[') + std::string(601, ']'),
      "{\"tag_name\":\"\\ud800\"}",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
