#!/usr/bin/env bash
# Runs one command under its own X server: Xvfb picks a free display number
# itself (-displayfd), so parallel runs never race for the same one, and the
# server is ended when the command is done. Usage: scripts/with-xvfb.sh CMD ARGS...
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb_pid=$!
stop() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"; }
trap stop EXIT
display=""
read -r -t 20 display <"$fifo_dir/fd" || true
if [[ -z "$display" ]]; then
  echo "with-xvfb: the X server did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY WAYLAND_SOCKET
set +e
"$@"
status=$?
set -e
exit "$status"
