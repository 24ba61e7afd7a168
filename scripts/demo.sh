#!/usr/bin/env bash
# A first look at velk for a newcomer: installs what the build needs, builds
# the program, writes the synthetic game folder (velk carries no game content,
# so this stand-in folder is what it plays) and opens the window on it. Its
# configuration and saves stay under build/demo/. Without a display it runs
# under a private X server instead and writes one frame as a picture.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build build/default -j3 --target velk velk-mkgame

demo=build/demo
rm -rf "$demo/game"
mkdir -p "$demo/config" "$demo/data"
build/default/tools/velk-mkgame "$demo/game" >/dev/null
export XDG_CONFIG_HOME="$PWD/$demo/config" XDG_DATA_HOME="$PWD/$demo/data"

if [[ -n "${DISPLAY:-}" ]]; then
  echo "Opening the window on the synthetic game folder ($demo/game)."
  echo "It shows the game's start on stand-in pictures: mostly black with a few plain shapes,"
  echo "since the synthetic folder holds no real artwork. F11 toggles fullscreen, F12 saves a"
  echo "screenshot under $demo/data, F3 shows hitboxes; close the window to quit."
  build/default/src/velk --no-launcher "$demo/game"
else
  echo "No display: running under a private X server and writing frame 120 as a picture."
  SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} scripts/with-xvfb.sh build/default/src/velk --no-launcher --shot 120 --turbo 4 "$demo/game"
  cp /tmp/velk_shot.png "$demo/shot.png"
  echo "Wrote $demo/shot.png (the game's start on the synthetic folder's stand-in pictures)."
fi
