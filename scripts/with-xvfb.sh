#!/usr/bin/env bash
# Runs one command under its own X server: Xvfb picks a free display number
# itself (-displayfd), and the server is ended when the command is done.
# Usage: scripts/with-xvfb.sh CMD ARGS...
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is not installed (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi
work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT
# The server writes its display number and then, in a second write, the line's
# end. It writes into a plain file that is read only once the line is whole: a
# timed read from a pipe could stop between the two writes, keep a part of the
# number and lose it (an empty or wrong display for a server that had started).
display_file=$work_dir/display
: >"$display_file"
# Starts are taken one at a time, each until its server is listening.
start_lock=/tmp/velk-xvfb-start.lock
[[ -e "$start_lock" ]] || : >"$start_lock"
exec 5<"$start_lock"
if ! flock -w 150 5; then
  echo "with-xvfb: another X server's start held $start_lock for 150 s" >&2
  exit 1
fi
# -r: no key repeats made by the server. xdotool's keys reach a focused window
# as real presses and releases, and on a loaded machine the release of a tap
# can come after the repeat delay: the tap would become two or more presses.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -r 3>"$display_file" 5<&- >"$work_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
stop() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$work_dir"; }
trap stop EXIT
# The server names its display once it is ready; on a loaded machine that may
# take many seconds, so the wait lasts while the server is alive (at most two
# minutes), not a fixed time.
display=""
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  # read succeeds only on a whole line.
  if read -r display <"$display_file"; then break; fi
  display=""
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! "$display" =~ ^[0-9]+$ ]]; then
  state="still running"
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    code=0
    wait "$xvfb_pid" || code=$?
    state="exit status $code"
  fi
  echo "with-xvfb: the X server did not start ($state; it named the display '$display'):" >&2
  cat "$work_dir/xvfb.log" >&2
  exit 1
fi
flock -u 5
exec 5<&-
export DISPLAY=":$display"
unset WAYLAND_DISPLAY WAYLAND_SOCKET SDL_VIDEODRIVER
set +e
"$@"
status=$?
set -e
exit "$status"
