#!/usr/bin/env bash
# Checks scripts/with-wayland.sh against a stand-in compositor on PATH: one
# that comes up gets the command run with its socket, SDL's Wayland driver
# and no X display, the command's exit status is the run's, and the
# compositor is gone afterwards; one that refuses to start fails the run with
# its log and status, without running the command.
# Usage: with_wayland_check.sh PATH/TO/with-wayland.sh
set -uo pipefail
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 0755 "$dir/bin"
# The stand-in runs as nobody; FAKE_SWAY (kept in a file it can read) says what it does.
cat >"$dir/bin/sway" <<'FAKE'
#!/usr/bin/env bash
mode=$(cat "$(dirname "$0")/mode")
echo $$ >"$(dirname "$0")/../pid" 2>/dev/null
case "$mode" in
  refuses) echo "stand-in: Unable to drop root, refusing to start" >&2; exit 3 ;;
  works)
    exec python3 -c '
import os, socket, time
for path in (os.environ["XDG_RUNTIME_DIR"] + "/wayland-1", os.environ["SWAYSOCK"]):
    s = socket.socket(socket.AF_UNIX); s.bind(path); s.listen(1); globals()[path] = s
time.sleep(60)' ;;
esac
FAKE
cat >"$dir/bin/swaymsg" <<'FAKE'
#!/usr/bin/env bash
echo '[{"name": "HEADLESS-1"}]'
FAKE
chmod 0755 "$dir/bin/sway" "$dir/bin/swaymsg"
chmod 0777 "$dir"
failures=0
# mode | command | expected status | expected text in the output
cases=(
  'works|echo "on ${WAYLAND_DISPLAY##*/} driver $SDL_VIDEODRIVER display ${DISPLAY-none}"|0|on wayland-1 driver wayland display none'
  'works|exit 4|4|'
  'refuses|echo command-ran|1|exit status 3'
  'refuses|echo command-ran|1|stand-in: Unable to drop root'
)
for c in "${cases[@]}"; do
  IFS='|' read -r mode cmd want_status want_text <<<"$c"
  echo "$mode" >"$dir/bin/mode"
  rm -f "$dir/pid"
  out=$(DISPLAY=:99 PATH="$dir/bin:$PATH" "$script" bash -c "$cmd" 2>&1)
  status=$?
  left=""
  if [[ -s "$dir/pid" ]] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then left="the compositor still runs"; fi
  if [[ $status -ne $want_status ]] || [[ -n "$want_text" && "$out" != *"$want_text"* ]] ||
     [[ $mode == refuses && "$out" == *command-ran* ]] || [[ -n "$left" ]]; then
    echo "FAIL: compositor '$mode', command '$cmd': status $status (want $want_status) $left, output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]] && echo "all cases passed"
exit $((failures > 0))
