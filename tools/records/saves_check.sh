#!/bin/sh
# The saves round trip from a shell: export a made-up save folder, import it
# into an empty one, import it again over the result.
# usage: saves_check.sh VELK_MKGAME VELK_RECORDS, in an empty folder of its own
set -eu
mkgame=$1
records=$2
work=$PWD
"$mkgame" "$work/game" --save "$work/s" >/dev/null
out=$("$records" saves-export "$work/s" "$work/out.zip")
n=${out%% *}
test "$out" = "$n files saved to $work/out.zip"
test "$n" -ge 1
unzip -tq "$work/out.zip" >/dev/null
# Every file but the manifest, and nothing else.
test "$(unzip -Z1 "$work/out.zip" | grep -vc '^manifest.json$')" -eq "$n"
out=$("$records" saves-import "$work/s2" "$work/out.zip")
test "$out" = "$n files imported"
for f in $(unzip -Z1 "$work/out.zip" | grep -v '^manifest.json$'); do cmp "$work/s/$f" "$work/s2/$f"; done
test "$(find "$work/s2" -type f | wc -l)" -eq "$n"
out=$("$records" saves-import "$work/s2" "$work/out.zip")
test "$out" = "$n files imported; the previous files are in $work/s2/velk-saves-backup-2024-01-01_120000.zip"
# A file that is no zip changes nothing and fails.
printf 'no zip' > "$work/bad.zip"
if "$records" saves-import "$work/s2" "$work/bad.zip" 2>"$work/err.txt"; then exit 1; fi
grep -q '^Import failed, nothing changed: not a zip: ' "$work/err.txt"
test "$(find "$work/s2" -type f | wc -l)" -eq "$((n + 1))"
