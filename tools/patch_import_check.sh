#!/bin/sh
# The patch importer from a shell, as a new user would try it: a game folder
# with its patch repository, the loopback patch server, the language list and
# the fetch of the German stack, twice: the second fetch requests no file;
# then its tables and the pack build. Given the program and the script that
# runs a command under an X server of its own, the game then shows the built
# pack's German line in its first conversation where the original shows the
# Japanese one, and nothing else of the frame changes. The runs that request
# a missing file wait out the importer's retry pauses, so the second fetch,
# the pack build and a failing fetch go side by side, the last two on a second
# server over the same repository: the first server's log then shows the
# second fetch's requests alone.
# Usage: patch_import_check.sh VELK-MKGAME VELK-PATCHSERVER VELK-IMPORT [VELK WITH-XVFB], in an empty
# folder of its own
set -eu
mkgame=$1 patchserver=$2 import=$3 work=$PWD velk=${4:-} with_xvfb=${5:-}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
"$mkgame" "$work/G" --patch-repo "$work/R" >/dev/null
"$patchserver" "$work/R" >"$work/server.log" &
server=$!
"$patchserver" "$work/R" >"$work/server2.log" &
server2=$!
trap 'kill "$server" "$server2" 2>/dev/null || true' EXIT
for log in server server2; do
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/$log.log")" -ge 2 ] && break
    sleep 0.1
  done
done
url=$(sed -n 1p "$work/server.log")
pem=$(sed -n 2p "$work/server.log")
url2=$(sed -n 1p "$work/server2.log")
pem2=$(sed -n 2p "$work/server2.log")
for u in "$url" "$url2"; do
  case "$u" in https://127.0.0.1:*/) ;; *) echo "no base URL: $u"; exit 1 ;; esac
done
test -s "$pem"
test -s "$pem2"

"$import" list "$work/C" --server "$url" --trust "$pem" >"$work/list.txt"
cut -f1 "$work/list.txt" | tr '\n' ' ' | grep -qx 'lang_base lang_de lang_fr '
grep -q "^lang_de	Deutsch	lang_base	" "$work/list.txt"

"$import" fetch de "$work/C" --server "$url" --trust "$pem" >"$work/fetch1.txt"
rev=$(tail -n 1 "$work/fetch1.txt")
case "$rev" in "$work/C/sorpatcher/lang_de/"????????????????) ;; *) echo "revision folder: $rev"; exit 1 ;; esac
test -s "$rev/SOURCE.txt"
grep -q "^lang_de revision .*: 15 files (" "$work/fetch1.txt"
grep -q "^GET /lang_de/Fancy%20Font.TTF 200$" "$work/server.log"

# The tables of the fetched stack, printed only.
"$import" tables "$rev/base/lang_base" "$rev" --game "$work/G" >"$work/tables.txt"
grep -q '^== text/msg.json$' "$work/tables.txt"
grep -q '^  "msg/msg1a.dat/0/0": "Wer ist da?",$' "$work/tables.txt"
grep -q '^  all  ' "$work/tables.txt"

# The second fetch, alone on the first server.
(
  before=$(wc -l <"$work/server.log")
  "$import" fetch de "$work/C" --server "$url" --trust "$pem" >"$work/fetch2.txt"
  test "$(tail -n 1 "$work/fetch2.txt")" = "$rev"
  tail -n +"$((before + 1))" "$work/server.log" >"$work/again.log"
  if grep -v -e '/patch.js 200$' -e '/files.js 200$' -e 'repo.js 200$' -e '/missing_patch/patch.js 404$' "$work/again.log"; then
    echo "the second fetch requested files"
    exit 1
  fi
) &
again=$!

# A failure prints its error chain and ends with status 1.
(
  if "$import" fetch xx "$work/C2" --server "$url2" --trust "$pem2" 2>"$work/err.txt"; then exit 1; fi
  grep -q "GET ${url2}lang_xx/patch.js: HTTP status 404" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
) &
missing=$!

# The pack build into the game folder's packs.
"$import" build de "$work/G" --game "$work/G" --server "$url2" --trust "$pem2" >"$work/build.txt"
grep -q "^installed $work/G/packs/lang_de (" "$work/build.txt"
grep -q "^source .*CC BY-SA 4.0" "$work/build.txt"
test "$(head -n 1 "$work/G/packs/lang_de/README.import.txt")" = "coverage of the vanilla slots:"
grep -q '^coverage = [0-9]*\.[0-9]$' "$work/G/packs/lang_de/pack.toml"
test -s "$work/G/packs/lang_de/text/msg.json"

wait "$again" || { echo "the second fetch failed"; exit 1; }
wait "$missing" || { echo "the fetch of a missing language did not fail as it should"; exit 1; }

kill -TERM "$server" "$server2"
wait "$server"
wait "$server2"
trap - EXIT

[ -n "$velk" ] || exit 0
# Stage 1 started directly opens its conversation; frame 420 is the first
# line's. The two --shot runs go side by side, each with a HOME of its own,
# at eight frames a draw (both alike, so only the text tells them apart), and
# write their shots into the work folder.
shot() { # TEXT
  mkdir -p "$work/home-$1"
  "$with_xvfb" env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home-$1" LIBGL_ALWAYS_SOFTWARE=1 \
    SDL_AUDIODRIVER=dummy SPDLOG_LEVEL=velk::packs=info VELK_SHOT_FILE="$work/shot-$1.png" \
    "$velk" --no-launcher --stage 1 --invuln --game-text "$1" --turbo 8 --shot 420 "$work/G" >"$work/shot-$1.log" 2>&1
}
shot_done() { # TEXT PID
  wait "$2" && test -s "$work/shot-$1.png" || { echo "the shot run with the $1 text failed:"; cat "$work/shot-$1.log"; exit 1; }
}
shot de &
de=$!
shot ja &
shot_done ja $!
shot_done de "$de"
grep -q "pack lang_de (de) mounted: " "$work/shot-de.log"
if grep -q "pack lang_de (de) mounted: " "$work/shot-ja.log"; then echo "the original text mounted the pack"; exit 1; fi
# The frame cut into three bands of rows: above the first line, the line
# (rows 392 to 407), below it; only the line differs.
band() { ffmpeg -v error -y -i "$work/shot-$1.png" -vf "crop=640:$3:0:$2" -f rawvideo -pix_fmt rgb24 "$work/$1-$2.raw"; }
bands() { band "$1" 0 392 && band "$1" 392 16 && band "$1" 408 72; }
bands de &
de=$!
bands ja
wait "$de"
cmp -s "$work/de-0.raw" "$work/ja-0.raw" || { echo "the pack changed the frame above the line"; exit 1; }
cmp -s "$work/de-408.raw" "$work/ja-408.raw" || { echo "the pack changed the frame below the line"; exit 1; }
if cmp -s "$work/de-392.raw" "$work/ja-392.raw"; then echo "the pack's line is not drawn"; exit 1; fi
