#!/usr/bin/env bash
# Installs what is missing, builds velk (normal, sanitizer and fuzz builds,
# all through ccache) and runs every test: the sanitizer build's unit tests, a
# short libFuzzer run of every fuzz target, then all tests of the normal build,
# whose ctest summary is the last thing printed.
#
#   VELK_FUZZ_SECONDS   seconds each fuzz target runs (default 10; 0 skips fuzzing)
#   VELK_SKIP_SANITIZE  set to 1 to skip the sanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velk-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Hits across checkouts in different folders (CI builds a fresh clone elsewhere).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fuzz_seconds=${VELK_FUZZ_SECONDS:-10}

echo "== build: default"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

if [[ "${VELK_SKIP_SANITIZE:-0}" != 1 ]]; then
  echo "== build and test: sanitize"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset sanitize -j "$jobs" --no-tests=error
fi

if [[ "$fuzz_seconds" != 0 ]]; then
  echo "== build and run: fuzz (${fuzz_seconds}s per target)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  shopt -s nullglob
  for exe in build/fuzz/fuzz/velk-fuzz-*; do
    name=$(basename "$exe")
    corpus="build/fuzz/corpus/$name"
    rm -rf "$corpus" && mkdir -p "$corpus"
    VELK_FUZZ_WRITE_SEEDS="$corpus" "$exe"
    echo "-- $name"
    "$exe" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
      -artifact_prefix="build/fuzz/" "$corpus" 2> "build/fuzz/$name.log" \
      || { tail -n 60 "build/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
    grep -E '^(#[0-9]+ *DONE|Done)' "build/fuzz/$name.log" | tail -n 1 || true
  done
fi

echo "== test: default"
ctest --preset default -j "$jobs" --no-tests=error
