#!/usr/bin/env bash
# Installs what is missing, builds velk (the normal g++ build and the clang
# sanitizer build, both through ccache) and runs every test: the sanitizer
# build's unit tests, a libFuzzer run of every fuzz target (nproc at a time),
# then all tests of the normal build. Each stage's time is printed at the end,
# just before ctest's summary line, which is the last line printed.
#
#   scripts/test.sh           the full run (what CI runs)
#   scripts/test.sh --quick   the normal build's unit tests only (and the programs they run)
#
#   VELK_FUZZ_SECONDS   seconds each fuzz target runs (default 10; 0 skips fuzzing)
#   VELK_SKIP_SANITIZE  set to 1 to skip the sanitizer build (and so fuzzing)
#   VELK_JOBS           parallel jobs for builds, tests and fuzzing (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

scripts/setup-deps.sh

jobs=${VELK_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velk-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Hits across checkouts in different folders (CI builds a fresh clone elsewhere).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Depend mode: on a miss ccache runs only the compiler and keys the result on
# the headers of the compiler's own -MD list, instead of running the
# preprocessor first as well (about 2 CPU-minutes of a cold run's two builds).
# Hits are as before: the direct mode's entries are the same in both modes.
# CCACHE_NODEPEND=1 turns it off.
if [[ -z "${CCACHE_NODEPEND+set}" ]]; then
  export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
fi
fuzz_seconds=${VELK_FUZZ_SECONDS:-10}
# The compilers, linkers and test programs back their heaps (glibc's malloc)
# with transparent huge pages where the kernel gives them on request: fewer
# page faults and TLB misses, about a tenth less CPU time for a large compile
# and the normal build's tests on the machine this was measured on. Where the
# kernel gives none, or glibc does not know the setting, nothing changes. The
# caller's own GLIBC_TUNABLES are kept as they are.
export GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1}

# Stage timing: `stage NAME` ends the running stage and starts NAME. Each
# stage's wall time and the CPU time (user and system) of the processes it
# ran, which the shell's `times` counts once they have been waited for.
stage_names=()
stage_seconds=()
stage_cpu=()
stage_start=$SECONDS
run_start=$SECONDS
# Sets cpu_now to the CPU seconds of all children waited for so far (user +
# system); in this shell, not a subshell, whose `times` would count only its
# own children.
children_cpu() {
  local times_file=${TMPDIR:-/tmp}/velk-test-times.$$
  times > "$times_file"
  local user sys
  { read -r _ _; read -r user sys; } < "$times_file"
  rm -f "$times_file"
  # "1m2.345s" -> 62
  local total=0 t
  for t in "$user" "$sys"; do
    local minutes=${t%%m*} rest=${t#*m}
    total=$((total + minutes * 60 + ${rest%%.*}))
  done
  cpu_now=$total
}
children_cpu
stage_cpu_start=$cpu_now
run_cpu_start=$cpu_now
stage() {
  local now=$SECONDS cpu
  children_cpu
  cpu=$cpu_now
  if ((${#stage_names[@]})); then
    stage_seconds+=($((now - stage_start)))
    stage_cpu+=($((cpu - stage_cpu_start)))
  fi
  stage_start=$now
  stage_cpu_start=$cpu
  [[ -n "${1:-}" ]] && stage_names+=("$1")
  return 0
}
print_times() {
  echo "== time per stage (wall, and CPU time of what it ran)"
  local i
  for i in "${!stage_names[@]}"; do
    local tenths=$(((stage_cpu[i] * 10 + 30) / 60))
    printf '   %-22s %3dm%02ds   %3d.%d CPU-min\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      $((tenths / 10)) $((tenths % 10))
  done
  local total=$((SECONDS - run_start)) cpu
  children_cpu
  cpu=$((cpu_now - run_cpu_start))
  local tenths=$(((cpu * 10 + 30) / 60))
  printf '   %-22s %3dm%02ds   %3d.%d CPU-min\n' "total" $((total / 60)) $((total % 60)) $((tenths / 10)) $((tenths % 10))
}

# How many gtest cases the last ctest run in build folder $1 ran and how each
# ended (from ctest's log of the whole output), kept for the end; the failed
# ones are named (a test of ctest's runs several cases).
case_lines=()
count_cases() {
  local log=$1/Testing/Temporary/LastTest.log
  [[ -f "$log" ]] || return 0
  case_lines+=("$(awk -v stage="$2" '
    /^\[ RUN      \] / { ran++ }
    /^\[       OK \] / { passed++ }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { skipped++ }
    /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++; sub(/^\[  FAILED  \] /, ""); sub(/ \([0-9]+ ms\)$/, ""); names = names "\n     failed: " $0 }
    END {
      printf "   %-22s %5d ran, %d passed, %d skipped, %d failed", stage, ran, passed, skipped, failed
      if (ran > passed + skipped + failed) printf ", %d did not end", ran - passed - skipped - failed
      printf "%s\n", names
    }' "$log")")
}
print_cases() {
  ((${#case_lines[@]})) || return 0
  echo "== gtest cases per stage"
  printf '%s\n' "${case_lines[@]}"
}

# Runs the normal build's ctest with its summary line held back; prints the
# cases and the stage times, then the summary line last, and exits with
# ctest's status.
final_ctest() {
  local summary=build/default/ctest-summary.txt
  rm -f "$summary"
  local status=0
  ctest "$@" 2>&1 | awk -v out="$summary" '/^[0-9]+% tests passed/ { print > out; next } { print; fflush() }' \
    || status=$?
  stage ""
  count_cases build/default "$final_stage"
  print_cases
  print_times
  if [[ -f "$summary" ]]; then cat "$summary"; fi
  exit "$status"
}

stage "build default"
echo "== build: default"
cmake --preset default >/dev/null
if ((quick)); then
  # Only the programs the unit tests run (no benchmarks, tools, or programs
  # of the GPU, window and declarative UI tests).
  cmake --build --preset default -j "$jobs" --target velk-unit
else
  cmake --build --preset default -j "$jobs"
fi

if ((quick)); then
  stage "unit tests"
  final_stage="unit tests"
  echo "== test: default, unit"
  final_ctest --preset default -j "$jobs" --no-tests=error -L unit
fi

if [[ "${VELK_SKIP_SANITIZE:-0}" != 1 ]]; then
  stage "build sanitize"
  echo "== build: sanitize (clang, ASan, UBSan, libFuzzer)"
  cmake --preset sanitize >/dev/null
  # Only what its tests run: the unit label's programs, the fuzz targets among them.
  cmake --build --preset sanitize -j "$jobs" --target velk-unit

  stage "sanitizer tests"
  echo "== test: sanitize, unit"
  # Mesa's software driver draws on the calling thread (LP_NUM_THREADS=0):
  # its rasteriser and compute pools would run about 30 threads in each of
  # the GL test processes side by side, which oversubscribes the cores; the
  # stage takes about a third of the time. The normal build's tests keep the
  # driver's threads.
  # The driver's LLVM library is loaded with each process rather than when
  # the driver is first opened, so that its thread-local block is part of the
  # static TLS: clang 14's leak checker takes the bounds of a dynamically made
  # TLS block that starts 16 bytes past a page boundary from the 16 bytes
  # before it (an old C library's layout); on a heap block those are the
  # allocator's own header, its tracer then scans from near address 0 and
  # dies at the process's exit, whenever the heap's layout puts the block
  # there (the same binary every time, as a program's path changes it).
  sanitize_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
                LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp LP_NUM_THREADS=0)
  gl_llvm=$(ldd "/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so" 2>/dev/null | awk '/libLLVM/ { print $3; exit }' || true)
  if [[ -n "$gl_llvm" && -f "$gl_llvm" ]]; then
    sanitize_env+=("LD_PRELOAD=$gl_llvm")
  fi
  status=0
  env "${sanitize_env[@]}" ctest --preset sanitize -j "$jobs" --no-tests=error || status=$?
  count_cases build/sanitize "sanitizer tests"
  if ((status != 0)); then
    # LeakSanitizer's tracer now and then crashes at a process's exit, after
    # every case passed; the leak check never ran there, so those tests (and
    # only when they are the only failures) run again, at most three times,
    # until they pass. Any other failure on the way fails the run.
    for attempt in 1 2 3; do
      crashed=$(scripts/lsan-tracer-crashes.sh build/sanitize) || exit "$status"
      echo "== LeakSanitizer's tracer crashed at the exit of:" $crashed
      echo "   (all their cases had passed; the leak check did not run): again ($attempt of 3)"
      status=0
      env "${sanitize_env[@]}" ctest --preset sanitize --rerun-failed --no-tests=error || status=$?
      ((status == 0)) && break
    done
    ((status == 0)) || exit "$status"
  fi

  if [[ "$fuzz_seconds" != 0 ]]; then
    stage "fuzz"
    echo "== fuzz: ${fuzz_seconds}s per target, $jobs at a time"
    runs=build/sanitize/fuzz-runs
    rm -rf "$runs" && mkdir -p "$runs"
    shopt -s nullglob
    declare -A running=()
    # Waits for one fuzz run to end; on a failure ends the others and prints its log.
    reap() {
      local pid="" status=0
      wait -n -p pid "${!running[@]}" || status=$?
      local name=${running[$pid]}
      unset "running[$pid]"
      if ((status != 0)); then
        local other
        for other in "${!running[@]}"; do kill "$other" 2>/dev/null || true; done
        for other in "${!running[@]}"; do wait "$other" 2>/dev/null || true; done
        tail -n 60 "$runs/$name.log"
        echo "fuzz target $name failed (log: $runs/$name.log)"
        exit 1
      fi
      echo "-- $name: $(grep -E '^(#[0-9]+ *DONE|Done)' "$runs/$name.log" | tail -n 1 || true)"
    }
    # The targets are the fuzz/*_fuzz.cpp sources (velk-fuzz-tests, the reset
    # tests' gtest program, is not one).
    for src in fuzz/*_fuzz.cpp; do
      exe=build/sanitize/fuzz/velk-fuzz-$(basename "$src" _fuzz.cpp)
      [[ -x "$exe" ]] || { echo "fuzz target $exe was not built" >&2; exit 1; }
      while ((${#running[@]} >= jobs)); do reap; done
      name=$(basename "$exe")
      corpus="$runs/corpus/$name"
      mkdir -p "$corpus"
      # Each target on its own corpus, its seeds written first (their fixtures
      # from the cache the seed tests of this build filled); exec keeps the
      # job's pid the fuzzer's own.
      (
        VELK_TEST_CACHE="$PWD/build/sanitize/test-cache" VELK_FUZZ_WRITE_SEEDS="$corpus" "$exe" 2> "$runs/$name.log"
        exec "$exe" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
          -artifact_prefix="$runs/$name-" "$corpus" 2>> "$runs/$name.log"
      ) &
      running[$!]=$name
    done
    while ((${#running[@]})); do reap; done
  fi
fi

stage "tests"
final_stage="tests"
echo "== test: default"
final_ctest --preset default -j "$jobs" --no-tests=error
