#!/bin/sh
# The installed velk as a player's system has it: the build installed into
# DIR/usr (a program bundle), its desktop entry and metadata validated and its
# icon at every size; from another folder, velk --help and the manual page
# listing each of its options and variables; a shot of a game folder placed
# in the bundle, found through APPDIR; and the declarative menu's module
# opened from the installed library folder, in a window of class "velk".
# usage: install_check.sh CMAKE BUILD_DIR APP_ID LIBRARY_DIR, in an empty folder
# of its own, under an X server of its own (scripts/with-xvfb.sh)
set -eu
cmake=$1
build=$2
app=$3
libdir=$4
dir=$PWD
root=$dir/bundle
usr=$root/usr
for component in program desktop; do
  DESTDIR=$root "$cmake" --install "$build" --prefix /usr --component "$component" >/dev/null
done

desktop-file-validate "$usr/share/applications/$app.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" >validate.txt || {
  cat validate.txt; exit 1; }
for size in 16 24 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x$size/apps/$app.png
  file "$icon" | grep -q "PNG image data, $size x $size," || { echo "icon: $(file "$icon")"; exit 1; }
done
test -f "$usr/$libdir/velk-markupui.so"
test ! -e "$usr/bin/velk-markupui.so"

# A new user's environment, started from a folder that holds nothing of velk.
mkdir -p home elsewhere
cd elsewhere
# exec: a run in the background is the program itself, whose id $! names.
run() { exec env -i HOME="$dir/home" DISPLAY="$DISPLAY" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy SPDLOG_LEVEL=info "$@"; }

(run "$usr/bin/velk" --help) >"$dir/help.txt"
LC_ALL=C.UTF-8 MANWIDTH=250 man -P cat -l "$usr/share/man/man6/velk.6.gz" 2>"$dir/man-errors.txt" >"$dir/man.txt"
test ! -s "$dir/man-errors.txt" || { cat "$dir/man-errors.txt"; exit 1; }
options=$(sed -n 's/^\(  -h, \|      \)\(--[a-z0-9-]*\).*/\2/p' "$dir/help.txt")
test "$(echo "$options" | wc -l)" -gt 50
variables=$(grep -o 'VELK_[A-Z0-9_]*' "$dir/help.txt" | sort -u)
# Whole words: --anm-int does not stand for --anm.
for word in $options $variables "port.cfg" "velk.log" "last_error.txt" "save folder" "101"; do
  grep -qE -- "(^|[^a-zA-Z0-9_-])$word([^a-zA-Z0-9_-]|\$)" "$dir/man.txt" || { echo "the manual page lacks $word"; exit 1; }
done

# The bundle's game folder, written by the installed tool, found through APPDIR.
"$usr/bin/velk-mkgame" "$usr/share/velk/game" >/dev/null
(run APPDIR="$root" VELK_SHOT_FILE="$dir/shot.png" "$usr/bin/velk" --no-launcher --shot 30) >"$dir/shot.txt" 2>&1 || {
  cat "$dir/shot.txt"; exit 1; }
grep -qF "bundled game folder: $usr/share/velk/game" "$dir/shot.txt" || { cat "$dir/shot.txt"; exit 1; }
file "$dir/shot.png" | grep -q "PNG image data" || { cat "$dir/shot.txt"; exit 1; }

# The declarative menu: F1 opens it, which opens the module of the install.
run APPDIR="$root" VELK_MARKUP_UI=true "$usr/bin/velk" --no-launcher >"$dir/window.txt" 2>&1 &
pid=$!
window=$(timeout 60 xdotool search --sync --class '^velk$' 2>/dev/null | head -n 1) || true
test -n "$window" || { kill "$pid"; echo "no window of class velk"; cat "$dir/window.txt"; exit 1; }
opened="markupui module: $usr/$libdir/velk-markupui.so opened"
tries=0
until grep -qF "$opened" "$dir/window.txt"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 60 ] || ! kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    echo "the module was not opened"
    cat "$dir/window.txt"
    exit 1
  fi
  # The game's first scene shown, F1 opens the menu; a press before it is lost.
  if grep -qF "scene 0 -> 1" "$dir/window.txt"; then
    xdotool windowfocus --sync "$window" key F1 2>/dev/null || true
  fi
  sleep 1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
test "$status" -eq 0 || { echo "status $status"; cat "$dir/window.txt"; exit 1; }
! grep -q "falling back to immui" "$dir/window.txt" || { cat "$dir/window.txt"; exit 1; }
