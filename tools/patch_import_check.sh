#!/bin/sh
# The patch importer from a shell, as a new user would try it: a game folder
# with its patch repository, the loopback patch server, the language list and
# the fetch of the German stack, twice: the second fetch requests no file;
# then its tables and the pack build.
# Usage: patch_import_check.sh VELK-MKGAME VELK-PATCHSERVER VELK-IMPORT WORKDIR
set -eu
mkgame=$1 patchserver=$2 import=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
"$mkgame" "$work/G" --patch-repo "$work/R" >/dev/null
"$patchserver" "$work/R" >"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ "$(wc -l <"$work/server.log")" -ge 2 ] && break
  sleep 0.1
done
url=$(sed -n 1p "$work/server.log")
pem=$(sed -n 2p "$work/server.log")
case "$url" in https://127.0.0.1:*/) ;; *) echo "no base URL: $url"; exit 1 ;; esac
test -s "$pem"

"$import" list "$work/C" --server "$url" --trust "$pem" >"$work/list.txt"
cut -f1 "$work/list.txt" | tr '\n' ' ' | grep -qx 'lang_base lang_de lang_fr '
grep -q "^lang_de	Deutsch	lang_base	" "$work/list.txt"

"$import" fetch de "$work/C" --server "$url" --trust "$pem" >"$work/fetch1.txt"
rev=$(tail -n 1 "$work/fetch1.txt")
case "$rev" in "$work/C/sorpatcher/lang_de/"????????????????) ;; *) echo "revision folder: $rev"; exit 1 ;; esac
test -s "$rev/SOURCE.txt"
grep -q "^lang_de revision .*: 15 files (" "$work/fetch1.txt"
grep -q "^GET /lang_de/Fancy%20Font.TTF 200$" "$work/server.log"

before=$(wc -l <"$work/server.log")
"$import" fetch de "$work/C" --server "$url" --trust "$pem" >"$work/fetch2.txt"
test "$(tail -n 1 "$work/fetch2.txt")" = "$rev"
tail -n +"$((before + 1))" "$work/server.log" >"$work/again.log"
if grep -v -e '/patch.js 200$' -e '/files.js 200$' -e 'repo.js 200$' -e '/missing_patch/patch.js 404$' "$work/again.log"; then
  echo "the second fetch requested files"
  exit 1
fi

# The tables of the fetched stack, printed only.
"$import" tables "$rev/base/lang_base" "$rev" --game "$work/G" >"$work/tables.txt"
grep -q '^== text/msg.json$' "$work/tables.txt"
grep -q '^  "msg/msg1a.dat/0/0": "Wer ist da?",$' "$work/tables.txt"
grep -q '^  all  ' "$work/tables.txt"

# The pack build into the game folder's packs.
"$import" build de "$work/G" --game "$work/G" --server "$url" --trust "$pem" >"$work/build.txt"
grep -q "^installed $work/G/packs/lang_de (" "$work/build.txt"
grep -q "^source .*CC BY-SA 4.0" "$work/build.txt"
test "$(head -n 1 "$work/G/packs/lang_de/README.import.txt")" = "coverage of the vanilla slots:"
grep -q '^coverage = [0-9]*\.[0-9]$' "$work/G/packs/lang_de/pack.toml"
test -s "$work/G/packs/lang_de/text/msg.json"

# A failure prints its error chain and ends with status 1.
if "$import" fetch xx "$work/C" --server "$url" --trust "$pem" 2>"$work/err.txt"; then exit 1; fi
grep -q "GET ${url}lang_xx/patch.js: HTTP status 404" "$work/err.txt"

kill -TERM "$server"
wait "$server"
trap - EXIT
