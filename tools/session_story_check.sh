#!/bin/sh
# velk-session from the title through a whole game: an input script that
# holds the shot and the page key and lets the shot go one frame in thirty
# (each let-go is a fresh press: it confirms the menus' Start, difficulty and
# team, pages the conversations, confirms the stage clears, shortens the
# ending's waits, types the name and answers the replay question) plays the
# first team's game, and the tool prints the road it took: the scenes, the six
# stages of the team's route, its ending and the staff roll, the result
# screen and the title again.
# usage: session_story_check.sh VELK_MKGAME VELK_SESSION, in an empty folder of its own
set -eu
mkgame=$1
session=$2
"$mkgame" game >/dev/null 2>&1
{
  printf '200:0'
  for _ in $(seq 1500); do printf ' 29:0x101 1:0x100'; done
  printf '\n'
} >story.txt
"$session" game --frames 18000 --input story.txt >road.txt 2>log.txt
# The road up to the title after the game, without the frame numbers.
sed -e 's/^frame [0-9]*: //' road.txt | awk '{ print } /\(title\)$/ && ++n == 2 { exit }' >got.txt
cat >want.txt <<'ROAD'
scene 0 -> 1 (title)
scene 1 -> 2 (game)
stage 1 (shot 0, difficulty 1)
stage 2 (shot 0, difficulty 1)
stage 3 (shot 0, difficulty 1)
stage 4B (shot 0, difficulty 1)
stage 5 (shot 0, difficulty 1)
stage 6A (shot 0, difficulty 1)
scene 2 -> 9 (ending)
ending script end00b.end
ending script staff00.end
scene 9 -> 6 (game result)
scene 6 -> 1 (title)
ROAD
if ! diff -u want.txt got.txt; then
  echo "the road differs (road.txt, log.txt)"
  exit 1
fi
if grep -q 'error' log.txt; then
  grep 'error' log.txt
  exit 1
fi
