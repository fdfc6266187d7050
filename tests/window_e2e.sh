#!/usr/bin/env bash
# The real program in a real X window (Xvfb), driven by keyboard and window
# close requests as a user would.
# The program is the one a player gets: unpacked from the Linux bundle.
# Usage: window_e2e.sh LINUX_BUNDLE SAMPLE_GAME CLOSE_WINDOW SLOW_RENAME_SO
set -euo pipefail
bundle=$1
sample_game=$2
close_window=$3
slow_rename=$4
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
[ -f "$bundle" ] || { echo "FAIL: no bundle $bundle (cmake --build build --target package)" >&2; exit 1; }
mkdir "$work/bundle"
tar xzf "$bundle" -C "$work/bundle"
tapizor=$work/bundle/tapizor.bin
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && sed 's/^/  tapizor: /' "$work/app.log" >&2
  exit 1
}

# Starts program $1 from / (with its environment given after it), and
# waits for its window.
launch() {
  local program=$1
  shift
  (cd / && exec env "$@" "$program" 2>>"$work/app.log") &
  app_pid=$!
  main=$(wait_window '^tapizor 1\.3\.2 \(2007 08 01\)$' "$app_pid") || fail "main window did not appear"
}

# Whether a message box of the program is open now.
box_open() { xdotool search --name '^tapizor$' >/dev/null 2>&1; }

# Answers every box with Enter until the program ends; prints how many.
# An Enter that reaches a box before it has the focus is lost: it is sent
# again until the box goes. Gives up after two minutes (a hang is a
# failure, not the test's timeout).
answer_boxes() {
  local n=0 box sent
  local until=$((SECONDS + 120))
  while kill -0 "$app_pid" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do
    if box=$(xdotool search --name '^tapizor$' 2>/dev/null | tail -n 1) && [ -n "$box" ]; then
      n=$((n + 1))
      while xdotool search --name '^tapizor$' 2>/dev/null | grep -qx "$box" && [ "$SECONDS" -lt "$until" ]; do
        timeout 5 xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
        sent=$SECONDS
        while [ "$SECONDS" -lt $((sent + 2)) ] && xdotool search --name '^tapizor$' 2>/dev/null | grep -qx "$box"; do
          sleep 0.05
        done
      done
    fi
    sleep 0.05
  done
  echo "$n"
}

# A game folder $1 with one picture and three textures, each with a stale
# swap temporary beside it: every swap of them fails with three boxes.
stale_game() {
  mkdir -p "$1/tapizor" "$1/textures"
  echo picture > "$1/tapizor/p.tga"
  for t in a b c; do
    echo "texture $t" > "$1/textures/$t.tga"
    echo "earlier run" > "$1/textures/$t.tgar74gduetyt3gdte"
  done
  cp "$tapizor" "$1/tapizor.bin"
}

# Waits for the program to end; fails unless it exits with 0.
finish() {
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "tapizor exited with $rc"
}

# Content hashes of the files under tapizor/ and textures/ of game $1
# (either may be missing), but the window's note of its runs.
contents() {
  (cd "$1" && { find tapizor textures -type f ! -name .tapizor-note -exec sha256sum {} + 2>/dev/null || true; } |
    cut -d' ' -f1 | sort)
}

start_xvfb "$work" || fail "no X server"

# 1. Enter with Shift, Ctrl or Alt does nothing; Enter runs the swap; a
#    Space while the first texture is in hand does not tick the check box
#    (the hidden button must not hand it the focus); the final box is
#    answered; the program ends.
game=$work/run
"$sample_game" "$work/expected" 30
# What the swap must keep: every picture and every texture that is not a
# specular or normal map, each exactly once.
(cd "$work/expected" && find tapizor textures -type f ! -iname '*_s.tga' ! -iname '*_local.tga' \
  -exec sha256sum {} + | cut -d' ' -f1 | sort) > "$work/before"
"$sample_game" "$game" 30
cp "$tapizor" "$game/tapizor.bin"
contents "$game" > "$work/untouched"
launch "$game/tapizor.bin" LD_PRELOAD="$slow_rename" TAPIZOR_SLOW_MS=1500
xdotool windowfocus --sync "$main"
xdotool key shift+Return ctrl+Return alt+Return shift+KP_Enter
sleep 0.5
! box_open || fail "a modified Enter started the run"
contents "$game" | cmp -s "$work/untouched" - || fail "a modified Enter changed files"
xdotool key Return
sleep 0.5
xdotool key space
box=$(wait_window '^tapizor$' "$app_pid") || fail "final message box did not appear"
xdotool windowfocus --sync "$box"
xdotool key Return
finish
contents "$game" | cmp -s "$work/before" - || fail "files were lost or changed by the swap (copied?)"
head -n1 "$game/tapizor/.tapizor-note" | grep -qx 'tapizor note 1' || fail "the run left no note of its own"
if find "$game/textures" -iname '*_s.tga' -o -iname '*_local.tga' | grep -q .; then
  fail "special textures were not deleted"
fi
[ -z "$(find "$game" -name '*r74gduetyt3gdte')" ] || fail "a swap temporary was left behind"
echo "ok: modified Enter ignored, Enter runs, Space mid-run ignored, final box, exit 0, files swapped"

# 2. Closing the window before the run ends the program and touches nothing.
#    Started through a link from elsewhere, it works beside the link.
game=$work/close
"$sample_game" "$game" 30
rm -rf "$game/tapizor"
mkdir -p "$work/build"
cp "$tapizor" "$work/build/tapizor.bin"
ln -s "$work/build/tapizor.bin" "$game/tapizor.bin"
contents "$game" > "$work/untouched"
launch "$game/tapizor.bin"
"$close_window" "$main"
finish
[ -d "$game/tapizor" ] || fail "started through a link, the picture folder was not made beside it"
[ ! -e "$work/build/tapizor" ] || fail "started through a link, it worked beside the link's target"
contents "$game" | cmp -s "$work/untouched" - || fail "closing before the run changed files"
echo "ok: started through a link, close before the run, exit 0, nothing touched"

# 3. A close made while a texture is in hand, before its failures show
#    boxes: no box appears, the run stops after that texture.
game=$work/close-in-hand
stale_game "$game"
contents "$game" > "$work/untouched"
launch "$game/tapizor.bin" LD_PRELOAD="$slow_rename" TAPIZOR_SLOW_MS=1500
xdotool windowfocus --sync "$main"
xdotool key Return
sleep 0.5
"$close_window" "$main"
boxes=$(answer_boxes)
finish
[ "$boxes" -eq 0 ] || fail "$boxes boxes appeared after the close"
contents "$game" | cmp -s "$work/untouched" - || fail "textures after the close were handled"
echo "ok: close while a texture is in hand: no box, exit 0, nothing more done"

# 4. A click on the check box while a texture is in hand, before its boxes:
#    it reaches the check box, so the other textures are copied.
game=$work/click-in-hand
stale_game "$game"
launch "$game/tapizor.bin" LD_PRELOAD="$slow_rename" TAPIZOR_SLOW_MS=1500
xdotool windowfocus --sync "$main"
xdotool key Return
sleep 0.5
xdotool mousemove --window "$main" 40 256 click 1
boxes=$(answer_boxes)
wait "$app_pid" || fail "tapizor exited with an error"
app_pid=""
[ "$boxes" -eq 4 ] || fail "expected 3 cannot-move boxes and the final one, saw $boxes"
copies=$(grep -lx picture "$game"/textures/*.tga | wc -l)
[ "$copies" -eq 2 ] || fail "the click did not switch the method: $copies textures copied"
echo "ok: a click while a texture is in hand reaches the check box"

# 5. A close while a message box is open is ignored: the box stays until it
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

# 6. A game folder the user may not change (one of root's, or a game under
#    Program Files without administrator rights): the first texture is
#    refused, one box says so, the program ends, nothing is changed. Run as
#    nobody where the test is root (root may write anywhere).
game=$work/refused
mkdir -p "$game/tapizor" "$game/textures/walls" "$work/nobody"
echo picture > "$game/tapizor/p.tga"
for t in a b walls/c; do echo "texture $t" > "$game/textures/$t.tga"; done
cp "$tapizor" "$game/tapizor.bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
  chown -R 65534:65534 "$game/tapizor" "$work/nobody"
else
  chmod 555 "$game/textures" "$game/textures/walls"
fi
contents "$game" > "$work/untouched"
(cd / && exec "${as_user[@]}" env HOME="$work/nobody" "$game/tapizor.bin" 2>>"$work/app.log") &
app_pid=$!
main=$(wait_window '^tapizor 1\.3\.2 \(2007 08 01\)$' "$app_pid") || fail "main window did not appear"
# Enter again where the first came before the window could take it (once
# the run started, Enter does nothing: the button is hidden).
for _ in 1 2 3; do
  timeout 10 xdotool windowfocus --sync "$main" || fail "the main window did not take the focus"
  xdotool key Return
  wait_box=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$wait_box" ] && kill -0 "$app_pid" 2>/dev/null && ! box_open; do sleep 0.1; done
  box_open || ! kill -0 "$app_pid" 2>/dev/null && break
done
boxes=$(answer_boxes)
kill -0 "$app_pid" 2>/dev/null && fail "still running two minutes after the refusal ($boxes boxes)"
finish
chmod 755 "$game/textures" "$game/textures/walls"
[ "$boxes" -eq 1 ] || fail "a folder the user may not change: $boxes boxes, not one"
contents "$game" | cmp -s "$work/untouched" - || fail "a refused run changed files"
echo "ok: a game folder the user may not change: one box, exit 0, nothing changed"
