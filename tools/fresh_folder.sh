#!/bin/sh
# Runs a command in a folder made for this run alone (NAME.XXXXXX beside NAME):
# two runs of one build folder at once, or a run after one that was stopped,
# never share, remove or read each other's files. The folder is removed when
# the command passes and kept, with its name printed, when it fails.
# Usage: fresh_folder.sh NAME CMD ARGS...
set -eu
name=$1
shift
mkdir -p "$(dirname "$name")"
dir=$(mktemp -d "$name.XXXXXX")
cd "$dir"
status=0
"$@" || status=$?
if [ "$status" -eq 0 ]; then
  cd / && rm -rf "$dir"
else
  echo "fresh_folder: the failed run's files are kept in $dir" >&2
fi
exit "$status"
