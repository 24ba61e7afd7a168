#!/usr/bin/env bash
# Runs one command under a Wayland compositor of its own: a headless sway
# (software renderer, no input devices, one 1920×1080 output), started as the
# unprivileged user nobody when the caller is root, since sway refuses to run
# as root. The command gets the compositor's socket by its absolute path, a
# runtime folder of its own, SDL's Wayland driver and no X display; SWAYSOCK
# reaches sway's IPC (swaymsg). The compositor is ended by its pid when the command is done. A
# missing compositor, or one that does not come up, fails the run.
# Usage: [VELK_WAYLAND_SCALE=N] scripts/with-wayland.sh CMD ARGS...
set -euo pipefail
for tool in sway swaymsg setpriv; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-wayland: $tool is not installed (scripts/setup-deps.sh installs it)" >&2
    exit 1
  fi
done
scale=${VELK_WAYLAND_SCALE:-1}
if [[ ! "$scale" =~ ^[1-4]$ ]]; then
  echo "with-wayland: VELK_WAYLAND_SCALE must be 1 to 4, not '$scale'" >&2
  exit 1
fi
nobody_uid=65534
nobody_gid=65534
work_dir=$(mktemp -d /tmp/velk-wayland.XXXXXX)
sway_pid=""
stop() {
  if [[ -n "$sway_pid" ]]; then
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$work_dir"
}
trap stop EXIT
# The compositor's user reads its config and owns its runtime folder; the
# command's runtime folder stays the caller's. A caller who is not root runs
# sway as itself.
as_user=()
chmod 0755 "$work_dir"
server_dir=$work_dir/server
client_dir=$work_dir/client
mkdir -m 0700 "$server_dir" "$client_dir"
if [[ $(id -u) -eq 0 ]]; then
  chown "$nobody_uid:$nobody_gid" "$server_dir"
  as_user=(setpriv --reuid=$nobody_uid --regid=$nobody_gid --clear-groups)
fi
config=$work_dir/sway.conf
# Floating windows keep the size they ask for; no bar, no borders, no X server.
cat >"$config" <<EOF
output HEADLESS-1 mode 1920x1080 position 0 0 scale $scale
for_window [app_id="."] floating enable
default_border none
default_floating_border none
focus_follows_mouse no
xwayland disable
EOF
chmod 0644 "$config"
ipc_socket=$server_dir/ipc.sock
env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET \
  XDG_RUNTIME_DIR="$server_dir" SWAYSOCK="$ipc_socket" HOME="$server_dir" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
  "${as_user[@]}" sway -c "$config" >"$work_dir/sway.log" 2>&1 &
sway_pid=$!
# Ready once its IPC answers with the output in place: the Wayland socket is
# listening by then. A loaded machine may take many seconds.
socket=""
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  kill -0 "$sway_pid" 2>/dev/null || break
  if [[ -S "$ipc_socket" ]] && SWAYSOCK=$ipc_socket swaymsg -t get_outputs 2>/dev/null | grep -q HEADLESS-1; then
    for s in "$server_dir"/wayland-*; do
      [[ -S "$s" ]] && socket=$s && break
    done
    [[ -n "$socket" ]] && break
  fi
  sleep 0.1
done
if [[ -z "$socket" ]]; then
  state="still running"
  if ! kill -0 "$sway_pid" 2>/dev/null; then
    code=0
    wait "$sway_pid" || code=$?
    state="exit status $code"
    sway_pid=""
  fi
  echo "with-wayland: the compositor did not start ($state):" >&2
  cat "$work_dir/sway.log" >&2
  exit 1
fi
unset DISPLAY WAYLAND_SOCKET
export WAYLAND_DISPLAY=$socket XDG_RUNTIME_DIR=$client_dir SWAYSOCK=$ipc_socket SDL_VIDEODRIVER=wayland
set +e
"$@"
status=$?
set -e
exit "$status"
