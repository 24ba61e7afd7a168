#!/bin/sh
# The Replays tab from a shell: a synthetic game and save folder, the list in
# both orders (the damaged file last), and the tab drawn into a PNG.
# replays_check.sh MKGAME RECORDS LAUNCHER_SHOT, in an empty folder of its own
set -eu
mkgame=$1 records=$2 shot=$3 work=$PWD
"$mkgame" "$work/G" --save "$work/S" >/dev/null
"$records" replays "$work/S" > "$work/date.txt"
"$records" replays "$work/S" --by-score > "$work/score.txt"
test "$(head -n 1 "$work/date.txt")" = "Replays · 5"
sed -n 2p "$work/date.txt" | grep -q ' · practice  500,000$'
sed -n 2p "$work/score.txt" | grep -q '  98,765,430$'
tail -n 2 "$work/date.txt" | head -n 1 | grep -qx 'broken.rpy'
tail -n 2 "$work/score.txt" | head -n 1 | grep -qx 'broken.rpy'
grep -q '^?12 · ' "$work/date.txt"
! grep -q 'notes.txt' "$work/date.txt"
mkdir -p "$work/empty"
"$records" replays "$work/empty" | grep -q '^No replays in '
if "$records" replays 2>/dev/null; then exit 1; fi
VELK_SAVE_DIR="$work/S" "$shot" "$work/G" --tab replays --out "$work/r.png" 2>/dev/null
test -s "$work/r.png"
