#!/usr/bin/env bash
# Installs the Debian packages velk builds and tests with. Idempotent and quiet
# when everything is present; run by scripts/test.sh and scripts/demo.sh.
set -euo pipefail

packages=(
  # build, test, bench, fuzz
  cmake ninja-build g++ ccache libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev lld
  # llvm-dwp packs the program's split debug information (binutils' dwp, slower, is the fallback)
  llvm-14
  # base libraries
  libexpected-dev libfmt-dev libspdlog-dev libicu-dev
  # formats: zstd frames, SHA-256, CRC-32 and deflate
  libzstd-dev libssl-dev zlib1g-dev
  # settings, UI texts, packs
  libtomlplusplus-dev nlohmann-json3-dev
  # saves and translation packs: zips in memory; the zip tools cross-check ours
  libzip-dev zip unzip
  # HTTPS to the patch server and the update check; the system's trusted roots
  libcurl4-openssl-dev ca-certificates
  # images and the GPU layer on Mesa's software drivers
  libspng-dev libturbojpeg0-dev libstb-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # window, input and audio stream
  libsdl2-dev libx11-dev xvfb xauth
  # fonts, text rasterising, the immediate-mode UI, the Japanese phrase model's fetch
  libfreetype-dev fonts-noto-cjk fonts-dejavu-core libharfbuzz-bin libimgui-dev nodejs
  # the declarative port menu: Qt Quick, its QML modules and the offscreen platform
  qt6-declarative-dev qt6-declarative-dev-tools qml6-module-qtquick qml6-module-qtquick-layouts
  qml6-module-qtquick-shapes qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qttest
  qt6-qpa-plugins
  # the menu's text elements derive from Qt Quick's own text element (its private headers)
  qt6-declarative-private-dev
  # audio: WAV, Ogg Vorbis, SoundFont synthesis and a small General MIDI SoundFont
  libsndfile1-dev libvorbis-dev libogg-dev libfluidsynth-dev timgm6mb-soundfont
  # peer tools that tests cross-check against; xdotool types into windows under Xvfb
  zstd midicsv abcmidi sox xdotool
  # video export: the encoder the export runs (ffprobe checks its files in tests)
  ffmpeg
  # the include-layer check (tools/check_layers.py reads its table with tomllib)
  python3
  # installing: the validators of the desktop entry and the AppStream metadata, the Debian
  # package's dependency list (dpkg-shlibdeps, and file, which CPack runs) and man for the manual page
  desktop-file-utils appstream dpkg-dev file man-db
  # the window on Wayland: the client and EGL-window libraries, the in-process
  # stand-in compositor's server library; window tests under a headless sway,
  # its screenshots (grim) and typed keys (wtype)
  libwayland-dev sway grim wtype
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup-deps: installing ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Japanese phrase model's data (npm, pinned and integrity-checked).
"$(dirname "${BASH_SOURCE[0]}")/fetch-budoux.sh"
