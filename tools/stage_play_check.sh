#!/bin/sh
# Each shot type plays one stage slot from its start without cheats: the
# player stays where the stage puts it, holds the shot and the dialogue key
# and lets go of the shot for two frames in every sixty (the presses that
# page a dialogue and leave a clear). Every run must reach the boss's spell
# card and the stage's end (the clear and the next stage's start, or, after
# a final stage, the ending or the result screen) with no player death, no
# score below zero and no warning or error line.
# usage: stage_play_check.sh VELK_MKGAME VELK_SESSION STAGE_INDEX, in an empty folder of its own
set -eu
mkgame=$1
session=$2
stage=$3
dir=$PWD
"$mkgame" "$dir/game" >/dev/null
# Enough frames for a boss whose every phase runs to its time-out.
case $stage in
  0) frames=1600 end='scene 2 -> 3' ;;
  [1-5]) frames=2400 end='scene 2 -> 3' ;;
  [67]) frames=3300 end='scene 2 -> 9' ;;
  8) frames=3300 end='scene 2 -> 6' ;;
  *) echo "no stage $stage"; exit 2 ;;
esac
input=
i=0
while [ $i -le $((frames / 60)) ]; do
  input="${input}58:0x101,2:0x100,"
  i=$((i + 1))
done
status=0
for shot in 0 1 2 3 4 5 6 7 8 9 10 11; do
  log="$dir/log-$shot.txt"
  "$session" "$dir/game" --frames $frames --stage "idx:$stage" --player $shot --input "$input" 2> "$log"
  for want in "stage $stage start at frame 0: shot $shot" "spell card" "$end"; do
    if ! grep -q "$want" "$log"; then
      echo "shot type $shot: no \"$want\" in $frames frames"
      status=1
    fi
  done
  if [ $stage -le 5 ] && ! grep -q "stage clear" "$log"; then
    echo "shot type $shot: no stage clear"
    status=1
  fi
  if grep -E "player death| warn\]| error\]|score -" "$log"; then
    echo "shot type $shot: the run above was not clean"
    status=1
  fi
done
exit $status
