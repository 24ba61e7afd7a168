#!/usr/bin/env bash
# Every symbol the declarative UI's module needs is defined by the program
# that opens it or by a library the two load, so that opening it (all its
# symbols bound at once) does not fail on a symbol the program's link left
# out; and the program itself loads none of Qt, libcurl and FluidSynth at its
# start (it opens them when used). Prints what is wrong and fails when anything is.
#
#   module_symbols_check.sh PROGRAM MODULE
set -euo pipefail
program=$1 module=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Strong undefined symbols of the module (weak ones may stay unbound).
nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u >"$tmp/needed"
[[ -s "$tmp/needed" ]] || { echo "no undefined symbols read from $module" >&2; exit 1; }

# The libraries ldd lists (the dynamic loader without an arrow).
libraries() { ldd "$1" | awk '/=> \// {print $3} /^[[:space:]]*\/[^ ]*ld-linux/ {print $1}'; }

if libraries "$program" | grep -E '/lib(Qt6|curl|fluidsynth)[^/]*$' >"$tmp/loaded"; then
  echo "$program loads at its start what it should open only when used:" >&2
  cat "$tmp/loaded" >&2
  exit 1
fi
{
  echo "$program"
  libraries "$program"
  libraries "$module"
} | sort -u >"$tmp/objects"
xargs nm -D --defined-only <"$tmp/objects" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u >"$tmp/defined"

comm -23 "$tmp/needed" "$tmp/defined" >"$tmp/missing"
if [[ -s "$tmp/missing" ]]; then
  echo "$module needs symbols that neither $program nor the libraries define:" >&2
  c++filt <"$tmp/missing" >&2
  exit 1
fi
echo "$(wc -l <"$tmp/needed") symbols of $module are all defined"
