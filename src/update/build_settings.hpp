// What the build fixes about updates: the form the program is distributed
// in, the release-information service it asks, whether the launcher offers
// to install a release itself, and the public key that signs a release's
// checksum list. A packager sets the host and the key at configure time
// (VELK_RELEASE_HOST, VELK_RELEASE_SIGNING_KEY); a default build names no
// real host and has no key, so it never starts a downloaded installer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk {

// The distribution form; it picks a release's installer asset by the ending
// of the asset's name.
enum class PackageKind : std::uint8_t { AndroidApk = 0, WindowsNsis = 1, WindowsExe = 2, LinuxAppImage = 3 };

// "-android-apk.apk", "-windows-nsis.exe", "-windows-exe.exe", "-linux-appimage.AppImage".
std::string_view installer_ending(PackageKind kind);

// This build: the Linux desktop program.
inline constexpr PackageKind BUILD_PACKAGE_KIND = PackageKind::LinuxAppImage;

// Whether a build of the kind offers the self-update: the Windows installers
// only (the self-update itself accepts nothing but an ".exe").
constexpr bool self_update_enabled(PackageKind kind) {
  return kind == PackageKind::WindowsNsis || kind == PackageKind::WindowsExe;
}

// The latest-release request: "https://" + host, then the path.
inline constexpr std::string_view RELEASE_LATEST_PATH = "/repos/tarn-owl/velk-port/releases/latest";
std::string_view release_host();  // default "api.releases.velk.invalid"

using ReleaseKey = std::array<std::uint8_t, 32>;  // a raw Ed25519 public key

// The key built into the program; none by default.
std::optional<ReleaseKey> release_signing_key();

// 64 hexadecimal digits (either case) as a key; none for anything else.
std::optional<ReleaseKey> parse_release_key(std::string_view hex);

}  // namespace velk
