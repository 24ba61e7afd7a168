#!/bin/sh
# velk-export end to end with Debian's ffmpeg: a demo and a recorded replay
# exported to .mp4 and .mkv at scales 1 and 2, each file checked by ffprobe
# (H.264 yuv420p at 60 fps of the right size and frame count, AAC stereo at
# 44100 Hz, a duration of frames/60 within a frame and the encoder's
# priming), and no temporary file left beside it.
# usage: export_check.sh VELK_MKGAME VELK_SESSION VELK_EXPORT, in an empty folder of its own
set -eu
mkgame=$1
session=$2
export=$3
dir=$PWD
"$mkgame" "$dir/game" >/dev/null
"$session" "$dir/game" --frames 300 --stage 1 --seed 3 --input "200:0 60:0x1 40:0x41" --replay-save 1 \
  --save-dir "$dir/save" 2>/dev/null
test -s "$dir/save/replay/vlk_01.rpy"

check() { # REPLAY OUT SCALE LAST, in a folder of its own
  o="$dir/$2.d"
  mkdir -p "$o/out"
  "$export" "$dir/game" "$1" "$o/out/$2" --scale "$3" --last "$4" >"$o/summary.txt" 2>"$o/log.txt" || {
    cat "$o/log.txt"; exit 1; }
  frames=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' "$o/summary.txt")
  test "$frames" -eq $(($4 + 1))
  grep -q "size=$((640 * $3))x$((480 * $3)) " "$o/summary.txt"
  grep -q "^velk-export: frame [0-9]* of about $frames " "$o/log.txt"
  v=$(ffprobe -v error -select_streams v:0 -count_frames \
    -show_entries stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames -of csv=p=0 "$o/out/$2")
  test "$v" = "h264,$((640 * $3)),$((480 * $3)),yuv420p,60/1,$frames" || { echo "$2: video $v"; exit 1; }
  a=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 \
    "$o/out/$2")
  test "$a" = "aac,44100,2" || { echo "$2: audio $a"; exit 1; }
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$o/out/$2")
  awk -v d="$d" -v f="$frames" 'BEGIN { e = d - f / 60; if (e < 0) e = -e; exit !(e <= 1 / 60 + 0.05) }' || {
    echo "$2: duration $d for $frames frames"; exit 1; }
  test "$(ls -A "$o/out")" = "$2" || { echo "left over:"; ls -A "$o/out"; exit 1; }
  rm -rf "$o/out"
}
# The four exports side by side; each one's failure fails the run.
check demo0 demo.mp4 1 59 &
p1=$!
check demo1 demo.mkv 2 29 &
p2=$!
check "$dir/save/replay/vlk_01.rpy" run.mkv 1 59 &
p3=$!
check "$dir/save/replay/vlk_01.rpy" run.MP4 2 29 &
p4=$!
failed=0
for p in "$p1" "$p2" "$p3" "$p4"; do wait "$p" || failed=1; done
test "$failed" -eq 0
# A usage error and a failure end as the tool says.
if "$export" "$dir/game" 2>/dev/null; then exit 1; else test $? -eq 2; fi
if "$export" "$dir/game" demo0 "$dir/x.avi" 2>"$dir/err.txt"; then exit 1; fi
grep -q "^velk-export: .*x.avi: the video file must end in .mp4 or .mkv" "$dir/err.txt"
echo ok
