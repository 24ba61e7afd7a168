#!/usr/bin/env bash
# Measures resident memory under an X server of its own on Mesa's software
# driver: the program playing stage 1 of the synthetic game folder, the
# launcher, and the floor beside them (a bare SDL window with a GL ES
# context). Prints one "name=kB" line per figure (the most each process held
# resident, VmHWM); where the play session's memory goes (its smaps_rollup
# and its largest mappings) goes to standard error.
#
#   scripts/measure-memory.sh [--no-build] [--seconds N]   (play for N seconds, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ -z "${VELK_MEMORY_DISPLAY_READY:-}" ]]; then
  export VELK_MEMORY_DISPLAY_READY=1
  exec "$root/scripts/with-xvfb.sh" "$root/scripts/measure-memory.sh" "$@"
fi

build=1
seconds=10
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-build) build=0 ;;
    --seconds)
      seconds=$2
      shift
      ;;
    *)
      echo "usage: scripts/measure-memory.sh [--no-build] [--seconds N]" >&2
      exit 2
      ;;
  esac
  shift
done
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "--seconds takes a whole number" >&2; exit 2; }

if [[ $build == 1 ]]; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velk-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  cmake --preset default >/dev/null
  cmake --build --preset default -j "${VELK_BENCH_JOBS:-2}" --target velk velk-mkgame velk-bench-bare_window >/dev/null
fi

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
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy build/default/src/velk "$@" "$tmp/game" >"$tmp/velk.log" 2>&1 &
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

play=$(run_velk "$seconds" detail --launcher=off --stage 1 --seed 7 --invuln)
echo "play_max_rss_kb=$play"
launcher=$(run_velk 5 brief --launcher=on)
echo "launcher_max_rss_kb=$launcher"
bare=$(LIBGL_ALWAYS_SOFTWARE=1 build/default/bench/velk-bench-bare_window --benchmark_format=json 2>/dev/null |
  python3 -c 'import json, sys; print(int(json.load(sys.stdin)["benchmarks"][0]["max_rss_kb"]))')
echo "bare_max_rss_kb=$bare"
