#!/bin/sh
# velk-mkgame --list: both forms of the data file hold every name of the
# built-in manifest (the rows of game_manifest.cpp), each a member that reads
# back with some bytes, and the two forms hold the same names.
# Usage: mkgame_list_check.sh VELK_MKGAME MANIFEST_SOURCE, in an empty folder of its own
set -eu
mkgame=$1
manifest=$2
grep -o '{"[^"]*", UNKNOWN}' "$manifest" | sed 's/{"\([^"]*\)".*/\1/' | sort >manifest.txt
test "$(wc -l <manifest.txt)" -eq 217
"$mkgame" dat --list >dat.txt
"$mkgame" pak --pack --list >pak.txt
for form in dat pak; do
  # Every line is a name and a size.
  ! grep -v '^[^ ][^ ]* [0-9][0-9]*$' $form.txt
  cut -d' ' -f1 $form.txt | sort >$form.names
  test "$(sort -u $form.names | wc -l)" -eq "$(wc -l <$form.names)" || { echo "$form: a name twice" >&2; exit 1; }
  missing=$(comm -23 manifest.txt $form.names)
  test -z "$missing" || { echo "$form lacks: $missing" >&2; exit 1; }
  ! grep ' 0$' $form.txt
done
cmp dat.names pak.names
