/*
 * Turns the build's fixed update settings into values the program can use: the host name as text,
 * the signing key decoded from hexadecimal, and the file name ending for a package kind.
 */
#include "update/build_settings.hpp"

// Set for this file alone by CMake (see src/CMakeLists.txt).
#ifndef VELK_RELEASE_HOST
#define VELK_RELEASE_HOST "api.releases.velk.invalid"
#endif
#ifndef VELK_RELEASE_SIGNING_KEY
#define VELK_RELEASE_SIGNING_KEY ""
#endif

namespace velk {

std::string_view installer_ending(PackageKind kind) {
  switch (kind) {
    case PackageKind::AndroidApk: return "-android-apk.apk";
    case PackageKind::WindowsNsis: return "-windows-nsis.exe";
    case PackageKind::WindowsExe: return "-windows-exe.exe";
    case PackageKind::LinuxAppImage: return "-linux-appimage.AppImage";
  }
  // Reached only by a value outside the named kinds.
  return "-linux-appimage.AppImage";
}

std::string_view release_host() { return VELK_RELEASE_HOST; }

std::optional<ReleaseKey> parse_release_key(std::string_view hex) {
  // The length is checked first, so the highest index read below, 2 * 31 + 1 = 63, is in range.
  if (hex.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  ReleaseKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63.
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::optional<ReleaseKey> release_signing_key() { return parse_release_key(VELK_RELEASE_SIGNING_KEY); }

}  // namespace velk
