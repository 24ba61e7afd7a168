#!/usr/bin/env bash
# Measures resident memory under an X server of its own on Mesa's software
# driver: the program playing stage 1 of the synthetic game folder, the
# launcher, and the floor beside them (a bare SDL window with a GL ES
# context). Prints one "name=kB" line per figure (the most each process held
# resident, VmHWM); where the play session's memory goes (its smaps_rollup
# and its largest mappings) goes to standard error.
#
#   scripts/measure-memory.sh [--no-build] [--seconds N] [--program PATH] [--heaptrack DIR]
#
# --seconds: play for N seconds (default 10). --program: measure another
# build of velk (a copy of an older one, to alternate old and new runs on a
# shared machine); the tools still come from build/default. --heaptrack: also run the play
# session and the launcher under heaptrack for 12 × N seconds each (reading
# the program's debug information first stalls it for most of a minute on a
# busy machine), writing DIR/play.zst and DIR/launcher.zst and printing each
# one's largest heap peaks to standard error. Those runs are ended with
# SIGKILL, so the peak is that of the running program, not of its close (which
# copies the World to save the score).
set -euo pipefail
source "$(dirname "$0")/bench-preamble.sh"
velk_under_xvfb VELK_MEMORY_DISPLAY_READY measure-memory.sh "$@"

build=1
seconds=10
heaptrack_dir=""
program=build/default/src/velk
usage() {
  echo "usage: scripts/measure-memory.sh [--no-build] [--seconds N] [--program PATH] [--heaptrack DIR]" >&2
  exit 2
}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-build) build=0 ;;
    --seconds)
      [[ $# -ge 2 ]] || usage
      seconds=$2
      shift
      ;;
    --program)
      [[ $# -ge 2 ]] || usage
      program=$2
      shift
      ;;
    --heaptrack)
      [[ $# -ge 2 ]] || usage
      heaptrack_dir=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "--seconds takes a whole number" >&2; exit 2; }
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 2; }
if [[ -n "$heaptrack_dir" ]]; then
  command -v heaptrack >/dev/null || { echo "--heaptrack needs heaptrack (apt-get install heaptrack)" >&2; exit 2; }
  mkdir -p "$heaptrack_dir"
fi

if [[ $build == 1 ]]; then velk_build velk velk-mkgame velk-bench-bare_window; fi

tmp=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
build/default/tools/velk-mkgame "$tmp/game" >/dev/null

# VmHWM of a process, in kB.
max_rss() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# Runs the program for a while in a home of its own and prints its VmHWM;
# with "detail", also where its memory went.
run_velk() {
  local wait_for=$1 detail=$2
  shift 2
  mkdir -p "$tmp/home"
  env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy "$program" "$@" "$tmp/game" >"$tmp/velk.log" 2>&1 &
  pid=$!
  sleep "$wait_for"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "velk ended early: $(tail -n 3 "$tmp/velk.log")" >&2
    pid=""
    return 1
  fi
  max_rss "$pid"
  if [[ $detail == detail ]]; then
    {
      echo "== smaps_rollup of the play session"
      grep -E '^(Rss|Pss_Anon|Pss_File|Anonymous|Swap):' "/proc/$pid/smaps_rollup"
      echo "== its largest mappings by resident kB (anonymous ones by kind)"
      awk '/^[0-9a-f]+-[0-9a-f]+ / {name = ($6 == "" ? "[anonymous]" : $6)} /^Rss:/ {rss[name] += $2}
           END {for (n in rss) if (rss[n] >= 1024) printf "%8d kB  %s\n", rss[n], n}' "/proc/$pid/smaps" | sort -rn | head -n 15
    } >&2
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Runs the program under heaptrack for a while, ends it with SIGKILL and
# prints the profile's largest peaks.
run_heaptrack() {
  local wait_for=$1 out=$2
  shift 2
  rm -f "$out.zst"
  env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy heaptrack -o "$out" "$program" "$@" "$tmp/game" \
    >"$tmp/heaptrack.log" 2>&1 &
  local tracker=$!
  sleep "$wait_for"
  # heaptrack's script starts the program below it: end that process only,
  # found by its file's name (a --program copy may be named otherwise; the
  # kernel keeps the first 15 bytes of it).
  local child name
  name=$(basename "$program")
  name=${name:0:15}
  for child in $(descendants "$tracker"); do
    [[ "$(cat "/proc/$child/comm" 2>/dev/null)" == "$name" ]] && kill -KILL "$child"
  done
  wait "$tracker" 2>/dev/null || true
  {
    echo "== heaptrack $out.zst: $*"
    heaptrack_print -f "$out.zst" --print-peaks 1 --print-allocators 0 --print-temporary 0 --print-leaks 0 \
      -n 12 2>/dev/null |
      awk '/^peak heap memory consumption/ {print} /peak memory consumed over/ {print; want = 1; next}
           want && /^(velk|Im|fluid|std::)/ && !/^std::(allocator|__new_allocator|_Vector|vector|__detail|_MakeUniq|make_unique|__cxx11)/ {print "    " $0; want = 0}'
  } >&2
}

play=$(run_velk "$seconds" detail --launcher=off --stage 1 --seed 7 --invuln)
echo "play_max_rss_kb=$play"
launcher=$(run_velk 5 brief --launcher=on)
echo "launcher_max_rss_kb=$launcher"
bare=$(LIBGL_ALWAYS_SOFTWARE=1 build/default/bench/velk-bench-bare_window --benchmark_format=json 2>/dev/null |
  python3 -c 'import json, sys; print(int(json.load(sys.stdin)["benchmarks"][0]["max_rss_kb"]))')
echo "bare_max_rss_kb=$bare"
if [[ -n "$heaptrack_dir" ]]; then
  run_heaptrack $((seconds * 12)) "$heaptrack_dir/play" --launcher=off --stage 1 --seed 7 --invuln
  run_heaptrack $((seconds * 12)) "$heaptrack_dir/launcher" --launcher=on
fi
