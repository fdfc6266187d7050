#!/usr/bin/env bash
# The real program in a real X window (Xvfb): start it in a sample game
# folder, press Enter, answer the final box, and check what became of the
# files. Usage: window_e2e.sh TAPIZOR SAMPLE_GAME
set -euo pipefail
tapizor=$1
sample_game=$2

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to 20 s for a window whose title matches $1; prints its id.
window() {
  for _ in $(seq 200); do
    xdotool search --name "$1" 2>/dev/null | head -n 1 && return 0
    sleep 0.1
  done
  return 1
}

game=$work/base
"$sample_game" "$game" 30
cp "$tapizor" "$game/tapizor.bin"
# What the swap method must keep: every picture and every texture that is
# not a specular or normal map, each exactly once.
( cd "$game" && find tapizor textures -type f ! -iname '*_s.tga' ! -iname '*_local.tga' \
    -exec sha256sum {} + | cut -d' ' -f1 | sort ) > "$work/before"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

(cd / && exec "$game/tapizor.bin") &
app_pid=$!
main=$(window '^tapizor 1\.3\.2 \(2007 08 01\)$') || fail "main window did not appear"
xdotool windowfocus --sync "$main"
xdotool key Return

box=$(window '^tapizor$') || fail "final message box did not appear"
xdotool windowfocus --sync "$box"
xdotool key Return

rc=0
wait "$app_pid" || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "tapizor exited with $rc"

( cd "$game" && find tapizor textures -type f -exec sha256sum {} + | cut -d' ' -f1 | sort ) > "$work/after"
cmp -s "$work/before" "$work/after" || fail "files were lost or changed by the swap"
if find "$game/textures" -iname '*_s.tga' -o -iname '*_local.tga' | grep -q .; then
  fail "special textures were not deleted"
fi
[ -z "$(find "$game" -name '*r74gduetyt3gdte')" ] || fail "a swap temporary was left behind"


echo "real window run: ok"
