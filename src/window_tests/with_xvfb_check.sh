#!/usr/bin/env bash
# Checks scripts/with-xvfb.sh against stand-in X servers on PATH: a server that
# names its display in two writes a while apart (as a loaded server may) gets
# the whole number; one that ends without naming it fails the run with its
# log and status; the command's exit status is the run's.
# Usage: with_xvfb_check.sh PATH/TO/with-xvfb.sh
set -uo pipefail
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
# The stand-in: -displayfd N as its first two arguments; FAKE_XVFB says what it does.
cat >"$dir/bin/Xvfb" <<'FAKE'
#!/usr/bin/env bash
fd=$2
case "$FAKE_XVFB" in
  split) printf '12' >&"$fd"; sleep 1.5; printf '\n' >&"$fd" ;;
  whole) printf '7\n' >&"$fd" ;;
  dies) echo "stand-in server: cannot open the screen" >&2; exit 7 ;;
esac
exec sleep 60
FAKE
chmod +x "$dir/bin/Xvfb"
failures=0
# mode | command | expected status | expected text in the output
cases=(
  'split|echo "display $DISPLAY"|0|display :12'
  'whole|exit 4|4|'
  'dies|echo command-ran|1|exit status 7'
  'dies|echo command-ran|1|stand-in server: cannot open the screen'
)
for c in "${cases[@]}"; do
  IFS='|' read -r mode cmd want_status want_text <<<"$c"
  out=$(FAKE_XVFB=$mode PATH="$dir/bin:$PATH" "$script" bash -c "$cmd" 2>&1)
  status=$?
  if [[ $status -ne $want_status ]] || [[ -n "$want_text" && "$out" != *"$want_text"* ]] ||
     [[ $mode == dies && "$out" == *command-ran* ]]; then
    echo "FAIL: server '$mode', command '$cmd': status $status (want $want_status), output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]] && echo "all cases passed"
exit $((failures > 0))
