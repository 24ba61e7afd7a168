#!/bin/sh
# velk-session end to end with a replay: a first stage recorded from an input
# script is saved into slot 1 of a save folder, played back from that file,
# and the two traces agree on every line of equal game frame (the live input,
# the draw count since start and the mode flags differ by design).
# usage: session_replay_check.sh VELK_MKGAME VELK_SESSION, in an empty folder of its own
set -eu
mkgame=$1
session=$2
dir=$PWD
"$mkgame" "$dir/game" >/dev/null
script="200:0 60:0x1 40:0x41 40:0x81 30:0x5 30:0x45 20:0x11 20:0x21 4:0x3 60:0x1 40:0x81 40:0x41 200:0x1"
"$session" "$dir/game" --frames 900 --stage 1 --seed 3 --input "$script" --replay-save 1 \
  --save-dir "$dir/save" --trace "$dir/a.txt" 2>/dev/null
test -s "$dir/save/replay/vlk_01.rpy"
"$session" "$dir/game" --frames 900 --replay "$dir/save/replay/vlk_01.rpy" --trace "$dir/b.txt" 2>/dev/null
awk '
  {
    gf = $2
    line = ""
    for (i = 2; i <= NF; i++) if ($i !~ /^(input|draws|flags)=/) line = line " " $i
    if (FNR == NR) a[gf] = line; else b[gf] = line
  }
  END {
    n = 0
    for (k in a) {
      if (k == "game_frame=0" || !(k in b)) continue
      if (a[k] != b[k]) { print "differs at " k ":" a[k] " /" b[k]; exit 1 }
      n++
    }
    if (n < 300) { print "only " n " game frames in common"; exit 1 }
  }' "$dir/a.txt" "$dir/b.txt"
