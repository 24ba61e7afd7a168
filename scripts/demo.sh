#!/usr/bin/env bash
# A first look at velk for a newcomer: installs what the build needs, builds
# the program, writes the synthetic game folder (velk carries no game content,
# so this small demo folder is what it plays) and opens the window on it. Its
# configuration and saves stay under build/demo/. Without a display it plays a
# scripted run under a private X server instead and writes a contact sheet of
# six moments and the first 20 seconds of its sound, then a whole game of one
# team (story.png: a moment of each of its six stages, its ending and the
# staff roll).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build build/default -j3 --target velk velk-mkgame velk-session

demo=build/demo
rm -rf "$demo/game" "$demo/moments"
mkdir -p "$demo/config" "$demo/data" "$demo/moments"
build/default/tools/velk-mkgame "$demo/game" >/dev/null
export XDG_CONFIG_HOME="$PWD/$demo/config" XDG_DATA_HOME="$PWD/$demo/data"

if [[ -n "${DISPLAY:-}" ]]; then
  echo "Opening the window on the synthetic game folder ($demo/game)."
  echo "Arrow keys move, Z shoots and confirms, X bombs and cancels, Shift focuses (the hitbox dot"
  echo "shows), Escape pauses. Stage 1 has a conversation, a boss with a spell card and its result"
  echo "screen (Practice Start plays it alone). F11 toggles fullscreen, F12 saves a screenshot under"
  echo "$demo/data, F3 shows hitboxes; close the window to quit."
  build/default/src/velk --no-launcher "$demo/game"
  exit 0
fi

# The scripted run: from the title down to "Practice Start", through the
# difficulty, character and stage choices, then stage 1 with the shot tapped
# (a held key would not page the conversation), the last tap held on from
# before the result screen opens, so that the screen stays (a press there
# would leave it for the title).
input="$demo/input.txt"
{
  printf '200:0,1:32,10:0,1:32,10:0,1:32,10:0,'
  for _ in 1 2 3 4 5 6; do printf '1:1,40:0,'; done
  for _ in $(seq 53); do printf '30:1,1:0,'; done
  printf '100000:1\n'
} >"$input"
# The menu moment is a page of its own: the title's Option page, seven
# entries down.
option_input="$demo/option-input.txt"
{
  printf '200:0,'
  for _ in 1 2 3 4 5 6 7; do printf '1:32,10:0,'; done
  printf '1:1,100000:0\n'
} >"$option_input"
run=(build/default/src/velk --no-launcher --unlock --invuln)

# Logic frames of the six moments (the menu's of its own run; the result is
# the stage's clear tally with its score rows); the moments in play go by at
# eight frames a draw, the menu, the conversation and the result at their pace.
names=(title menu stage conversation "spell card" result)
frames=(120 400 660 730 1250 2040)
turbo=(8 0 8 0 8 0)
inputs_of=("$input" "$option_input" "$input" "$input" "$input" "$input")
echo "No display: playing a scripted run under a private X server (about two minutes)."
for i in "${!frames[@]}"; do
  SDL_AUDIODRIVER=dummy VELK_SHOT_FILE="$demo/moments/$i.png" scripts/with-xvfb.sh "${run[@]}" \
    --input "${inputs_of[$i]}" --shot "${frames[$i]}" --turbo "${turbo[$i]}" "$demo/game" >/dev/null 2>&1
done

# One sheet, three moments a row at half size, each named with its frame.
label_font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
inputs=() filters=""
for i in "${!frames[@]}"; do
  inputs+=(-i "$demo/moments/$i.png")
  filters+="[$i:v]scale=320:240,pad=320:264:0:0:color=0x202020,drawtext=fontfile=$label_font:text='${names[$i]}  frame ${frames[$i]}':x=8:y=244:fontsize=16:fontcolor=white[m$i];"
done
filters+="[m0][m1][m2][m3][m4][m5]xstack=inputs=6:layout=0_0|320_0|640_0|0_264|320_264|640_264[out]"
ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" -filter_complex "$filters" -map "[out]" -frames:v 1 \
  "$demo/contact.png"

# The sound: SDL's file-writing audio driver records what the game plays,
# 32-bit float stereo at 44.1 kHz, while the same run goes by at its real pace.
raw="$demo/sound.raw"
rm -f "$raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/$raw" VELK_SHOT_FILE="$demo/sound-end.png" scripts/with-xvfb.sh \
  "${run[@]}" --input "$input" --audio-buffer 1024 --shot 1260 "$demo/game" >/dev/null 2>&1
rm -f "$demo/sound-end.png"
# The game's mix is quiet next to other recordings: the file is normalised.
sox -t raw -r 44100 -e floating-point -b 32 -c 2 "$raw" -b 16 "$demo/sound.wav" trim 0 20 gain -n -1
rm -f "$raw"

# The whole game of the first team: Start, the difficulty and the team
# confirmed, then every stage with the shot and the page key (0x100) held and
# the shot let go one frame in thirty (which also confirms each stage clear,
# shortens the ending's waits and, at the name entry, types the name). The
# headless session tool plays it first and prints the frame of each stage
# start and ending script; each moment is then shot from the same run in the
# window, a little after its start.
story_input="$demo/story.txt"
{
  printf '200:0'
  for _ in $(seq 1500); do printf ' 29:0x101 1:0x100'; done
  printf '\n'
} >"$story_input"
story_run=(--invuln --input "$story_input")
echo "Playing one team's whole game headless, then shooting eight moments of it."
build/default/tools/velk-session "$demo/game" --frames 60000 "${story_run[@]}" 2>/dev/null >"$demo/road.txt"
# The frames of the six stage starts, of the ending and of the staff roll
# (the ending scripts played before the result screen).
marks=() endings=() story_names=() result=0
while read -r _ frame kind what rest; do
  frame=${frame%:}
  case "$kind" in
    stage) marks+=("$frame") story_names+=("stage $what") ;;
    ending) [[ "$what" == script ]] && endings+=("$frame") ;;
    scene) [[ "$rest" == *"(game result)" ]] && result=$frame && break ;;
  esac
done <"$demo/road.txt"
if ((${#marks[@]} != 6 || ${#endings[@]} < 2 || result == 0)); then
  echo "The story run did not go through six stages, an ending and the staff roll (see $demo/road.txt)." >&2
  exit 1
fi
marks+=("${endings[0]}" "${endings[1]}" "$result")
story_names+=("ending" "staff roll")
# Two thirds into each stage (its boss, as a rule), halfway through the
# ending and through the staff roll.
story_frames=()
for i in 0 1 2 3 4 5; do story_frames+=($((marks[i] + (marks[i + 1] - marks[i]) * 2 / 3))); done
story_frames+=($((marks[6] + (marks[7] - marks[6]) / 2)) $((marks[7] + (marks[8] - marks[7]) / 2)))
rm -rf "$demo/story"
mkdir -p "$demo/story"
inputs=() filters="" stack=""
for i in "${!story_frames[@]}"; do
  SDL_AUDIODRIVER=dummy VELK_SHOT_FILE="$demo/story/$i.png" scripts/with-xvfb.sh build/default/src/velk --no-launcher \
    "${story_run[@]}" --shot "${story_frames[$i]}" --turbo 64 "$demo/game" >/dev/null 2>&1
  inputs+=(-i "$demo/story/$i.png")
  filters+="[$i:v]scale=320:240,pad=320:264:0:0:color=0x202020,drawtext=fontfile=$label_font:text='${story_names[$i]}  frame ${story_frames[$i]}':x=8:y=244:fontsize=16:fontcolor=white[s$i];"
  stack+="[s$i]"
done
filters+="${stack}xstack=inputs=8:layout=0_0|320_0|640_0|960_0|0_264|320_264|640_264|960_264[out]"
ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" -filter_complex "$filters" -map "[out]" -frames:v 1 \
  "$demo/story.png"

echo "Wrote $demo/contact.png (title, menu, stage, conversation, spell card and result, each with its frame)"
echo "Wrote $demo/sound.wav (the first 20 seconds, from the title into stage 1)"
echo "Wrote $demo/story.png (one team's game: each stage, its ending and the staff roll, each with its frame)"
