#!/usr/bin/env bash
# Runs one command under its own X server: Xvfb picks a free display number
# itself (-displayfd), and the server is ended when the command is done.
# Usage: scripts/with-xvfb.sh CMD ARGS...
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/fd"
# Two servers starting at the same moment can both find a number free and
# then both fail to listen on it ("server already running"), and the loser
# exits: starts are taken one at a time, each until its server is listening.
start_lock=/tmp/velk-xvfb-start.lock
[[ -e "$start_lock" ]] || : >"$start_lock"
exec 5<"$start_lock"
if ! flock -w 150 5; then
  echo "with-xvfb: another X server's start held $start_lock for 150 s" >&2
  exit 1
fi
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/fd" 5<&- >"$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
stop() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"; }
trap stop EXIT
# The server names its display once it is ready; on a loaded machine that may
# take many seconds, so the wait lasts while the server is alive (at most two
# minutes), not a fixed time.
display=""
exec 4<"$fifo_dir/fd"
for _ in $(seq 120); do
  if read -r -t 1 -u 4 display; then break; fi
  display=""
  kill -0 "$xvfb_pid" 2>/dev/null || break
done
exec 4<&-
flock -u 5
exec 5<&-
if [[ -z "$display" ]]; then
  state="still running"
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    code=0
    wait "$xvfb_pid" || code=$?
    state="exit status $code"
  fi
  echo "with-xvfb: the X server did not start ($state):" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY WAYLAND_SOCKET
set +e
"$@"
status=$?
set -e
exit "$status"
