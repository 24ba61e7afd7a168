#!/usr/bin/env bash
# A fuzz campaign on demand: builds the named libFuzzer targets of the
# sanitizer build (all of them when none is named), runs them side by side for
# SECONDS each and prints one line per target: inputs run, inputs a second,
# coverage at the end and crashes. Corpora grow across campaigns under
# build/fuzz/corpus/<target>/ (the target's seeds are written there first);
# logs and any crashing inputs go to build/fuzz/runs/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    e.g. scripts/fuzz.sh 600 eclvm content
#
#   VELK_FUZZ_JOBS   targets run at once (default: half the cores)
#   VELK_JOBS        build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
shift || true
jobs=${VELK_FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
build_jobs=${VELK_JOBS:-2}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velk-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

cmake --preset sanitize >/dev/null
names=()
if (($#)); then
  for t in "$@"; do
    t=${t#velk-fuzz-}
    [[ -f fuzz/${t}_fuzz.cpp ]] || { echo "no fuzz target $t (fuzz/${t}_fuzz.cpp)" >&2; exit 2; }
    names+=("$t")
  done
else
  for f in fuzz/*_fuzz.cpp; do
    t=$(basename "$f" _fuzz.cpp)
    names+=("$t")
  done
fi
targets=()
for t in "${names[@]}"; do targets+=("velk-fuzz-$t"); done
cmake --build --preset sanitize -j "$build_jobs" --target "${targets[@]}"

# The dictionary of a target's input family, kept beside the targets.
dict_of() {
  case "$1" in
    ecl | eclvm | enemy_timeline) echo fuzz/ecl.dict ;;
    anm | anm_manager) echo fuzz/anm.dict ;;
    midi | audio_sequencer) echo fuzz/midi.dict ;;
    archive | pack | content) echo fuzz/data.dict ;;
  esac
}

root=build/fuzz
runs=$root/runs
mkdir -p "$runs"
declare -A running=()
summary() {
  local name=$1 status=$2 log=$runs/$1.log
  local inputs rate cov crashes
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  crashes=$(find "$runs" -maxdepth 1 -name "$name-*" -type f | wc -l)
  printf '%-28s inputs %10s  %7s/s  cov %6s  crashes %s%s\n' "$name" "${inputs:-?}" "${rate:-?}" "${cov:-?}" "$crashes" \
    "$( ((status != 0)) && echo "  (exit $status, log $log)")"
}
reap() {
  local pid="" status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  summary "$name" "$status"
  ((status == 0)) || failed=1
}

failed=0
echo "== fuzz: ${seconds}s per target, $jobs at a time (${#names[@]} targets)"
for t in "${names[@]}"; do
  while ((${#running[@]} >= jobs)); do reap; done
  exe=build/sanitize/fuzz/velk-fuzz-$t
  name=velk-fuzz-$t
  corpus=$root/corpus/$name
  mkdir -p "$corpus"
  rm -f "$runs/$name"-*
  args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$runs/$name-")
  dict=$(dict_of "$t")
  [[ -n "$dict" ]] && args+=(-dict="$dict")
  (
    VELK_FUZZ_WRITE_SEEDS="$corpus" "$exe" 2> "$runs/$name.log"
    exec "$exe" "${args[@]}" "$corpus" 2>> "$runs/$name.log"
  ) &
  running[$!]=$name
done
while ((${#running[@]})); do reap; done
exit "$failed"
