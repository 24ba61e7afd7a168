#!/bin/sh
# velk-scoretxt end to end: a synthetic folder and save from velk-mkgame, the
# dump decoded by iconv as CP932, and every line ended by CR LF.
# Usage: scoretxt_check.sh VELK_MKGAME VELK_SCORETXT, in an empty folder of its own
set -eu
mkgame=$1
scoretxt=$2
dir=$PWD
"$mkgame" "$dir/game" --save "$dir/save" >/dev/null
"$scoretxt" "$dir/game" "$dir/save/score.dat" "$dir/score.txt" --date '24/03/07 09:05:01'
iconv -f CP932 -t UTF-8 "$dir/score.txt" >"$dir/score.utf8.txt"
grep -q '^難易度 Normal' "$dir/score.utf8.txt"
grep -q 'Time-stamp: <24/03/07 09:05:01>' "$dir/score.utf8.txt"
grep -q '得点  12345670' "$dir/score.utf8.txt"
cr=$(printf '\r')
# Every line ends with CR before its LF, and the file ends with a line end.
test "$(grep -c "$cr\$" "$dir/score.txt")" -eq "$(wc -l <"$dir/score.txt")"
test "$(tail -c 2 "$dir/score.txt" | od -An -tx1 | tr -d ' \n')" = "0d0a"
