#!/usr/bin/env bash
# The real program in a real X window (Xvfb), driven by keyboard and window
# close requests as a user would.
# Usage: window_e2e.sh TAPIZOR_BIN SAMPLE_GAME CLOSE_WINDOW
set -euo pipefail
tapizor=$1
sample_game=$2
close_window=$3
# shellcheck source=../scripts/x11.sh
source "$(dirname "$0")/../scripts/x11.sh"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && sed 's/^/  tapizor: /' "$work/app.log" >&2
  exit 1
}

# Lays out game folder $1 with the program in it and starts it from /.
start() {
  "$sample_game" "$1" 30
  cp "$tapizor" "$1/tapizor.bin"
  (cd / && exec "$1/tapizor.bin" 2>>"$work/app.log") &
  app_pid=$!
  main=$(wait_window '^tapizor 1\.3\.2 \(2007 08 01\)$' "$app_pid") || fail "main window did not appear"
}

# Waits for the program to end; fails unless it exits with 0.
finish() {
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "tapizor exited with $rc"
}

# Content hashes of the files under tapizor/ and textures/ of game $1.
contents() {
  (cd "$1" && find tapizor textures -type f -exec sha256sum {} + | cut -d' ' -f1 | sort)
}

start_xvfb "$work" || fail "no X server"

# 1. Enter runs the swap; the final box is answered; the program ends.
game=$work/run
"$sample_game" "$work/expected" 30
# What the swap must keep: every picture and every texture that is not a
# specular or normal map, each exactly once.
(cd "$work/expected" && find tapizor textures -type f ! -iname '*_s.tga' ! -iname '*_local.tga' \
  -exec sha256sum {} + | cut -d' ' -f1 | sort) > "$work/before"
start "$game"
xdotool windowfocus --sync "$main"
xdotool key Return
box=$(wait_window '^tapizor$' "$app_pid") || fail "final message box did not appear"
xdotool windowfocus --sync "$box"
xdotool key Return
finish
contents "$game" | cmp -s "$work/before" - || fail "files were lost or changed by the swap"
if find "$game/textures" -iname '*_s.tga' -o -iname '*_local.tga' | grep -q .; then
  fail "special textures were not deleted"
fi
[ -z "$(find "$game" -name '*r74gduetyt3gdte')" ] || fail "a swap temporary was left behind"
echo "ok: Enter, final box, exit 0, files swapped"

# 2. Closing the window before the run ends the program and touches nothing.
game=$work/close
start "$game"
contents "$game" > "$work/untouched"
"$close_window" "$main"
finish
contents "$game" | cmp -s "$work/untouched" - || fail "closing before the run changed files"
echo "ok: close before the run, exit 0, nothing touched"

# 3. A close while a message box is open is ignored: the box stays until it
#    is answered, then the program ends.
game=$work/box
mkdir -p "$game/textures"
cp "$tapizor" "$game/tapizor.bin"
echo texture > "$game/textures/wall.tga"
(cd / && exec "$game/tapizor.bin" 2>>"$work/app.log") &
app_pid=$!
main=$(wait_window '^tapizor 1\.3\.2 \(2007 08 01\)$' "$app_pid") || fail "main window did not appear"
xdotool windowfocus --sync "$main"
xdotool key Return
box=$(wait_window '^tapizor$' "$app_pid") || fail "the no-pictures box did not appear"
"$close_window" "$main"
sleep 0.5
[ "$(wait_window '^tapizor$' "$app_pid")" = "$box" ] || fail "the box went away on a close"
kill -0 "$app_pid" || fail "the program ended while its box was open"
xdotool windowfocus --sync "$box"
xdotool key Return
finish
[ "$(cat "$game/textures/wall.tga")" = texture ] || fail "the texture was touched"
echo "ok: close while a box is open is ignored; box answered, exit 0"
