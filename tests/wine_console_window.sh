#!/usr/bin/env bash
# The Windows program as Explorer starts it, under Wine: its console is its
# own (Wine's console on a terminal of script(1), which no other program
# shares), and it is given images in a folder with a Japanese name. What the
# window shows is read back from that terminal: every line must be there as
# characters (a path's Japanese too, which only the wide console output
# gives on a console of any code page), an image with nothing to cut must
# leave no folder and say so plainly, and the window must wait for Enter once;
# on a Japanese desktop, its own lines in Japanese.
# Enter is pressed again and again from the start, as keys pressed during
# the run are dropped, so that no timing matters.
# Usage: tests/wine_console_window.sh WINE D88EXTRACT_EXE MAKE_SAMPLE_IMAGE_EXE
set -euo pipefail
wine=$1
program=$2
make_sample=$3
command -v script >/dev/null || { echo "wine_console_window: script(1) not found (apt-get install bsdutils)"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
"$wine" "$make_sample" sample.d88 </dev/null
folder=ゲーム
mkdir "$folder"
cp sample.d88 "$folder/ディスク.d88"
cp sample.d88 "$folder/GAME"
head -c 700 /dev/zero | tr '\0' x >"$folder/notes.d88"

# Runs the program on the images given as Explorer does, with the
# environment settings given before them (the desktop's language comes from
# Wine's locale); what the window showed is in $shown, its status in $status.
window() {
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  set +e +o pipefail
  (while sleep 0.2; do printf '\r'; done) |
    env "${settings[@]}" timeout 120 script -qec "'$wine' '$program' $*" /dev/null >window.raw 2>&1
  status=${PIPESTATUS[1]}
  set -e -o pipefail
  # The terminal's own codes (the cursor hidden and shown, a line cleared)
  # and line ends, away.
  shown=$(sed -e 's/\x1b\[?25[lh]//g' -e 's/\x1b\[K//g' -e 's/\r//g' window.raw)
}
window -- "$folder/ディスク.d88" "$folder/GAME" "$folder/notes.d88"

failed=0
fail() {
  echo "wine_console_window: $*"
  failed=1
}
[ "$status" = 0 ] || fail "exit status $status"
expect() {
  grep -qxF -- "$1" <<<"$shown" || fail "the window shows no line '$1'"
}
expect "Disk A を認識しました."
expect "cutting ... PROG"
expect "The files are in $folder/ディスク"
expect "The files are in $folder/GAME-files"
expect "No file was cut from notes.d88: there is no D88 disk in it."
expect "Press Enter to close this window."
[ "$(grep -cxF "Press Enter to close this window." <<<"$shown")" = 1 ] || fail "the window asks for Enter more than once"
grep -qF -- "--list" <<<"$shown" && fail "the window points to --list"
files="MUS00 MUS01 MUS02 MUS03 MUS05 MUS06 MUS07 PROG VOICE"
[ "$(ls "$folder/ディスク" | tr '\n' ' ')" = "$files " ] || fail "$folder/ディスク holds: $(ls "$folder/ディスク" 2>&1)"
[ "$(ls "$folder/GAME-files" | tr '\n' ' ')" = "$files " ] || fail "$folder/GAME-files holds: $(ls "$folder/GAME-files" 2>&1)"
[ ! -e "$folder/notes" ] || fail "$folder/notes was left behind"
english=$shown

# A Japanese desktop: Wine takes its language from the locale, made here
# from glibc's sources (package locales) so that none need be installed.
japanese=""
if [ "$failed" = 0 ]; then
  mkdir -p "$scratch/locales"
  localedef -i ja_JP -f UTF-8 "$scratch/locales/ja_JP.UTF-8" 2>/dev/null ||
    fail "no Japanese locale could be made (apt-get install locales)"
  cp sample.d88 "$folder/サンプル.d88"
  window LOCPATH="$scratch/locales" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 -- "$folder/サンプル.d88" "$folder/notes.d88"
  japanese=$shown
  [ "$status" = 0 ] || fail "exit status $status on a Japanese desktop"
  expect "ファイルは次のフォルダーにあります: $folder/サンプル"
  expect "notes.d88 から切り出したファイルはありません: D88 ディスクが入っていません。"
  [ "$(grep -cxF "Enter キーを押すとこのウィンドウを閉じます。" <<<"$shown")" = 1 ] ||
    fail "the window on a Japanese desktop does not ask for Enter, once, in Japanese"
  grep -qF "Press Enter" <<<"$shown" && fail "the window on a Japanese desktop asks for Enter in English"
  [ "$(ls "$folder/サンプル" | tr '\n' ' ')" = "$files " ] || fail "$folder/サンプル holds: $(ls "$folder/サンプル" 2>&1)"
fi
if [ "$failed" != 0 ]; then
  echo "The window showed:"
  echo "$english"
  [ -z "$japanese" ] || { echo "On a Japanese desktop:"; echo "$japanese"; }
  exit 1
fi
echo "wine_console_window: the window shows every line as characters, and each image's outcome, in English and in Japanese"
