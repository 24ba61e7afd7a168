# What scripts/bench.sh and scripts/measure-memory.sh share, sourced by each
# right after `set -euo pipefail`: the repository's root as the working folder
# ($root), a run of the calling script again under an X server of its own, and
# the build of the programs it runs in the default build tree.

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD

# velk_under_xvfb READY_VARIABLE SCRIPT ARGS...: runs scripts/SCRIPT again
# under scripts/with-xvfb.sh, unless READY_VARIABLE says this is that run.
velk_under_xvfb() {
  local ready=$1 script=$2
  shift 2
  if [[ -z "${!ready:-}" ]]; then
    export "$ready=1"
    exec "$root/scripts/with-xvfb.sh" "$root/scripts/$script" "$@"
  fi
}

# velk_build TARGET...: builds the targets in build/default through the
# shared compiler cache, with VELK_BENCH_JOBS jobs (default 2).
velk_build() {
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velk-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  cmake --preset default >/dev/null
  cmake --build --preset default -j "${VELK_BENCH_JOBS:-2}" --target "$@" >/dev/null
}
