#!/usr/bin/env bash
# tapizor-prepare as a player runs it: a folder of mixed pictures, a file
# that is no picture, a missing one; the picture folder beside the program;
# --check and --fix on TGA files the game cannot load; wrong use.
# Usage: prepare_e2e.sh TAPIZOR_PREPARE PICTURES_DIR [KILL_AT_LIBRARY]
# With TAPIZOR_RUNNER=wine (scripts/wine-run sets it), TAPIZOR_PREPARE is
# tapizor-prepare.exe, run under Wine; what only the Linux build does is
# marked so.
set -euo pipefail
prepare=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pictures=$(cd "$2" && pwd)
kill_at=""  # Linux: tests/kill_at.cpp, to kill the program before a step
[ -z "${3:-}" ] || kill_at=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
read -ra runner <<< "${TAPIZOR_RUNNER:-}"
windows=""
[ "${#runner[@]}" -eq 0 ] || windows=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$work/out.txt" ] && sed 's/^/  /' "$work/out.txt" >&2; exit 1; }

# launch PROGRAM ARGS...: runs the program (under Wine with a runner), its
# output in out.txt; Windows' line ends and separators are read as Linux's.
launch() {
  local status=0
  "${runner[@]}" "$@" > "$work/out.txt" 2>&1 || status=$?
  if [ -n "$windows" ]; then  # and the program's own place, Wine's Z: drive
    tr -d '\r' < "$work/out.txt" | sed 's|\\|/|g; s|Z:/|/|g' > "$work/out.tmp"
    mv "$work/out.tmp" "$work/out.txt"
  fi
  return "$status"
}
# run EXPECTED_STATUS ARGS...: runs the command from $work.
run() {
  local expected=$1 status=0
  shift
  (cd "$work" && launch "$prepare" "$@") || status=$?
  [ "$status" -eq "$expected" ] || fail "tapizor-prepare $* exited with $status, not $expected"
}
has() { grep -qF -- "$1" "$work/out.txt" || fail "no line with: $1"; }
# What only the Linux build says: checked there.
linux_has() { [ -n "$windows" ] || has "$1"; }

# A 24-bit BMP of W x H, mid grey: a picture larger than the limit.
bmp() {
  local w=$1 h=$2 row=$(( ($1 * 3 + 3) / 4 * 4 ))
  local size=$(( 54 + row * h ))
  le32() { printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
  { printf 'BM'; le32 $size; le32 0; le32 54; le32 40; le32 "$w"; le32 "$h"
    printf '\x01\x00\x18\x00'; le32 0; le32 $((row * h)); le32 2835; le32 2835; le32 0; le32 0
    head -c $((row * h)) /dev/zero | tr '\0' '\200'; }
}
# A TGA of type 2, 24 bits, W x H (under 256), black.
tga() {
  printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf "\\x$(printf %02x "$1")\\x00\\x$(printf %02x "$2")\\x00\\x18\\x00"
  head -c $(($1 * $2 * 3)) /dev/zero
}

# Usage.
run 0 --help
has "usage: tapizor-prepare [--size N] [--jobs N] [--into FOLDER] PICTURE_OR_FOLDER..."
# Wrong use is said in one line and a hint, so that it stays in sight;
# --size is for converting only: another mode given one is wrong use too.
while IFS='|' read -r wrong said; do
  # shellcheck disable=SC2086
  run 2 $wrong
  [ "$(cat "$work/out.txt")" = "tapizor-prepare: $said"$'\n'"try: tapizor-prepare --help" ] ||
    fail "tapizor-prepare $wrong said more or other than one line and the hint"
done <<'CASES'
|no pictures given
--size 500 a.jpg|--size takes a power of two from 1 to 4096, such as 256, 512 or 1024
--size|--size needs a value
--bogus a.jpg|unknown option --bogus
--check a.jpg|--check and --fix take no pictures: they look in the picture folder
--textures --size 4|--size is for converting pictures: --check, --fix, --textures and --undo take none
--check --size 256|--size is for converting pictures: --check, --fix, --textures and --undo take none
--fix --size 512|--size is for converting pictures: --check, --fix, --textures and --undo take none
--jobs 0 a.jpg|--jobs takes a number from 1 to 64
--jobs 65 a.jpg|--jobs takes a number from 1 to 64
--jobs two a.jpg|--jobs takes a number from 1 to 64
--jobs|--jobs needs a value
--check --jobs 2|--jobs is for converting pictures: --check, --fix, --textures and --undo take none
CASES
echo "ok: --help prints the usage; wrong use exits 2 with one line and a hint"

# Every picture of a folder, a panorama too large, a file that is no
# picture, a missing one: the pictures are converted, the others named.
mkdir -p "$work/photos/trip"
cp "$pictures"/* "$work/photos/"
bmp 1200 600 > "$work/photos/trip/panorama.bmp"
echo "shopping list" > "$work/photos/notes.txt"
(cd "$work/photos" && find . -type f -exec sha256sum {} + | sort) > "$work/inputs.sum"
count=$(find "$work/photos" -type f | wc -l)
run 1 --into out photos missing.jpg
has "$work/missing.jpg: no such file or folder"
has "$work/photos/notes.txt: skipped, not a picture"
has "] $work/photos/jpeg-baseline.jpg -> $work/out/jpeg-baseline.tga 16x8"
has "] $work/photos/trip/panorama.bmp -> $work/out/panorama.tga 512x256"
has "[1/$count] "
# Formats of one fixture that decode to the same pixels share a name: the
# picture is written once, the others are already there.
summary=$(grep '^converted ' "$work/out.txt")
read -r converted already < <(sed -E 's/^converted ([0-9]+), already there ([0-9]+), .*/\1 \2/' <<<"$summary")
[ "$((converted + already))" -eq $((count - 1)) ] && [ "$already" -gt 0 ] ||
  fail "summary: $summary"
has ", failed 1, skipped 1 that are not pictures, into $work/out/"
[ "$(find "$work/out" -name '*.tga' | wc -l)" -eq "$converted" ] || fail "not every picture was written"
[ -z "$(find "$work/out" -name '.tapizor-prepare-*')" ] || fail "a temporary was left in out/"
(cd "$work/photos" && find . -type f -exec sha256sum {} + | sort) | cmp -s "$work/inputs.sum" - ||
  fail "an input file was changed"
run 0 --check --into out
has "checked $converted TGA files in $work/out/: 0 cannot be loaded, 0 will be resized"
# One worker or eight: the same lines in the same order, the same files.
for jobs in 1 8; do
  run 1 --jobs "$jobs" --into "jobs$jobs" photos missing.jpg
  sed "s|jobs$jobs/|OUT/|g" "$work/out.txt" > "$work/jobs$jobs.txt"
done
cmp -s "$work/jobs1.txt" "$work/jobs8.txt" || fail "--jobs 1 and --jobs 8 told it otherwise: $(diff "$work/jobs1.txt" "$work/jobs8.txt")"
diff -r "$work/jobs1" "$work/jobs8" > /dev/null || fail "--jobs 1 and --jobs 8 wrote other files"
echo "ok: a folder of every kind converted, the rest named, exit 1, inputs untouched"

# A folder that cannot be read and a place that cannot be written are each
# named with the system's reason; the rest is done, exit 1. (Root reads
# every folder: the run is made as nobody then.)
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir -p "$work/perm/photos/closed"
cp "$prepare" "$work/perm/"
cp "$pictures/png-rgb.png" "$work/perm/photos/"
cp "$pictures/png-rgb.png" "$work/perm/photos/closed/"
chmod 755 "$work" "$work/perm/photos"
chmod 777 "$work/perm"
chmod 000 "$work/perm/photos/closed"
status=0
# (Under Wine the runner is already nobody, and as_user empty.)
(cd "$work/perm" && launch "${as_user[@]}" "./$(basename "$prepare")" --into out photos) || status=$?
chmod 755 "$work/perm/photos/closed"
[ "$status" -eq 1 ] || fail "an unreadable folder: exit $status, not 1"
has "converted 1, already there 0, failed 1, skipped 0 that are not pictures, into $work/perm/out/"
# The system's words: Linux's here (Wine's are its own).
has "$work/perm/photos/closed/: cannot be read: "
linux_has "$work/perm/photos/closed/: cannot be read: permission denied"
echo "not a folder" > "$work/afile"
run 1 --into afile "$pictures/png-rgb.png"
has "$pictures/png-rgb.png: cannot write into $work/afile/: "
linux_has "$pictures/png-rgb.png: cannot write into $work/afile/: not a directory"
echo "ok: an unreadable folder and an unwritable place are named with the reason"

# Each picture records its photo in the TGA's image ID field (which the
# game skips): tapizor-prepare, the photo's CRC-32 and size, the --size and
# the picture's own CRC-32 (of all but the ID field and its length), its
# name; the pixels follow as before. (CRC-32s from gzip's trailer.)
crc32() { gzip -c | tail -c8 | od -An -tx4 -N4 | tr -d ' '; }
id_length=$(od -An -tu1 -N1 "$work/out/panorama.tga" | tr -d ' ')
crc=$(crc32 < "$work/photos/trip/panorama.bmp")
check=$({ head -c 18 "$work/out/panorama.tga" | tail -c 17; tail -c +$((19 + id_length)) "$work/out/panorama.tga"; } | crc32)
record="tapizor-prepare photo $crc $(wc -c < "$work/photos/trip/panorama.bmp") /512/$check panorama.bmp"
[ "$(tail -c +19 "$work/out/panorama.tga" | head -c "$id_length")" = "$record" ] ||
  fail "the record: $(tail -c +19 "$work/out/panorama.tga" | head -c "$id_length")"
[ "$(wc -c < "$work/out/panorama.tga")" -eq $((18 + id_length + 512 * 256 * 3)) ] ||
  fail "the picture's size"
# Again at another size: the photo's own picture is replaced, in one step,
# said in its line; the same again is already there; back at the first
# size, the very picture it was.
cp "$work/out/panorama.tga" "$work/panorama.before"
run 0 --into out --size 256 photos/trip/panorama.bmp
has "[1/1] $work/photos/trip/panorama.bmp -> $work/out/panorama.tga 256x128, in place of its 512x256 picture"
[ ! -e "$work/out/panorama-2.tga" ] || fail "the photo got a second picture"
run 0 --into out --size 256 photos/trip/panorama.bmp
has "[1/1] $work/photos/trip/panorama.bmp: already there as $work/out/panorama.tga"
before=$(find "$work/out" -type f | wc -l)
run 0 --into out photos
has "] $work/photos/trip/panorama.bmp -> $work/out/panorama.tga 512x256, in place of its 256x128 picture"
has "converted 1, already there $((count - 2)), failed 0, skipped 1 that are not pictures, into $work/out/"
cmp -s "$work/out/panorama.tga" "$work/panorama.before" || fail "back at 512 it is another picture"
[ "$(find "$work/out" -type f | wc -l)" -eq "$before" ] || fail "converting again added files"
# A picture under the name that is not this photo's (a player's own) is
# never replaced: the next free name.
cp "$pictures/tga-type2-24bit.tga" "$work/out/mine.tga"
# The same photo under another name is already there.
cp "$work/photos/trip/panorama.bmp" "$work/mine.bmp"
run 0 --into out mine.bmp
has "[1/1] $work/mine.bmp: already there as $work/out/panorama.tga"
# Another photo (its last pixel changed) gets the next free name.
printf '\001' | dd of="$work/mine.bmp" bs=1 seek=$(($(wc -c < "$work/mine.bmp") - 1)) conv=notrunc 2> /dev/null
run 0 --into out mine.bmp
has "[1/1] $work/mine.bmp -> $work/out/mine-2.tga 512x256"
cmp -s "$pictures/tga-type2-24bit.tga" "$work/out/mine.tga" || fail "another picture was replaced"
rm "$work/out/mine.tga" "$work/out/mine-2.tga"
echo "ok: each picture records its photo; again at another size it takes its own picture's place; another picture is never replaced"

# Without --into: the picture folder beside the program, made if missing,
# wherever the command is started from.
mkdir -p "$work/base" "$work/elsewhere"
cp "$prepare" "$work/base/"
(cd "$work/elsewhere" && launch "$work/base/$(basename "$prepare")" "$pictures/png-rgb.png") ||
  fail "converting into the picture folder beside the program failed"
has "[1/1] $pictures/png-rgb.png -> tapizor/png-rgb.tga 16x8"
[ -f "$work/base/tapizor/png-rgb.tga" ] || fail "not written into base/tapizor"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "wrote into the folder it was started from"
echo "ok: without --into, into the tapizor folder beside the program"

# Converted again, a photo's picture is known wherever it lies: on a wall
# (the window's swap put it in textures/ and a game texture in its place)
# it is already there, and nothing is written; a picture another program
# changed since (keeping its ID field) is never replaced: the new one goes
# beside it, and the line says why.
mkdir -p "$work/base/textures/base_wall"
mv "$work/base/tapizor/png-rgb.tga" "$work/base/textures/base_wall/w.tga"
echo "a game texture" > "$work/base/tapizor/png-rgb.tga"
(cd "$work/elsewhere" && launch "$work/base/$(basename "$prepare")" "$pictures/png-rgb.png") ||
  fail "converting again with the picture on a wall failed"
has "[1/1] $pictures/png-rgb.png: already there as $work/base/textures/base_wall/w.tga, on a wall of the game (tapizor-prepare --undo brings it back)"
[ "$(find "$work/base/tapizor" -type f | wc -l)" -eq 1 ] || fail "converting again wrote beside a picture on a wall"
mv "$work/base/textures/base_wall/w.tga" "$work/base/tapizor/png-rgb.tga"
rm -r "$work/base/textures"
# A pixel of it changed, as an editor that keeps the ID field leaves it.
printf '\377' | dd of="$work/base/tapizor/png-rgb.tga" bs=1 seek=$(($(wc -c < "$work/base/tapizor/png-rgb.tga") - 1)) conv=notrunc 2> /dev/null
cp "$work/base/tapizor/png-rgb.tga" "$work/edited.tga"
(cd "$work/elsewhere" && launch "$work/base/$(basename "$prepare")" "$pictures/png-rgb.png") ||
  fail "converting again beside an edited picture failed"
has "[1/1] $pictures/png-rgb.png -> tapizor/png-rgb-2.tga 16x8, beside tapizor/png-rgb.tga, which was changed since tapizor-prepare wrote it and stays as it is"
cmp -s "$work/edited.tga" "$work/base/tapizor/png-rgb.tga" || fail "an edited picture was replaced"
rm "$work/base/tapizor/png-rgb-2.tga"
mv "$work/edited.tga" "$work/base/tapizor/png-rgb.tga"
echo "ok: converted again, a picture on a wall is already there, an edited one is never replaced"

# Where no picture folder can be made beside it (a file holds the name), it
# says what is in the way and what to do instead.
mkdir -p "$work/blocked/base"
cp "$prepare" "$work/blocked/base/"
echo "not a folder" > "$work/blocked/base/tapizor"
status=0
(cd "$work/blocked/base" && launch "./$(basename "$prepare")" "$pictures/png-rgb.png") || status=$?
[ "$status" -eq 1 ] || fail "with a file named tapizor beside it, it exited with $status, not 1"
has "cannot make the picture folder $work/blocked/base/tapizor: $work/blocked/base/tapizor is in the way (a file, or a link that leads to no folder): rename or move it, or use --into FOLDER"
[ "$(cat "$work/blocked/base/tapizor")" = "not a folder" ] || fail "the file named tapizor was changed"
echo "ok: where the picture folder cannot be made, what is in the way"

# --check names what the game cannot load and what it will resize; --fix
# rewrites what it cannot load, atomically, and leaves the rest alone.
mkdir -p "$work/game/tapizor/sub"
cp "$pictures/tga-type1-colour-mapped.tga" "$work/game/tapizor/"
cp "$pictures/tga-type9-colour-mapped-rle.tga" "$work/game/tapizor/sub/"
tga 3 2 > "$work/game/tapizor/odd.tga"
cp "$pictures/tga-type2-24bit.tga" "$work/game/tapizor/good.tga"
cp "$pictures/png-rgb.png" "$work/game/tapizor/named-wrong.tga"
cp "$work/game/tapizor/good.tga" "$work/good.before"
# The same TGA with bit 4 of its descriptor set (rows right to left), which
# the game's loader ignores: it loads, shown mirrored.
cp "$pictures/tga-type2-24bit.tga" "$work/game/tapizor/mirrored.tga"
printf '\x10' | dd of="$work/game/tapizor/mirrored.tga" bs=1 seek=17 conv=notrunc status=none
# And a 32-bit one so (top first, 8 alpha bits, now right to left too).
cp "$pictures/tga-type2-32bit.tga" "$work/game/tapizor/mirrored32.tga"
printf '\x38' | dd of="$work/game/tapizor/mirrored32.tga" bs=1 seek=17 conv=notrunc status=none
run 1 --check --into game/tapizor
has "tga-type1-colour-mapped.tga: the game cannot load it: colour-mapped (TGA type 1)"
has "sub/tga-type9-colour-mapped-rle.tga: the game cannot load it: colour-mapped (TGA type 9)"
has "named-wrong.tga: the game cannot load it: a kind of TGA the game does not read"
has "odd.tga: the game will resize it: 3x2, sides not powers of two"
has "mirrored.tga: the game shows it mirrored: its rows are stored right to left"
has "checked 7 TGA files in $work/game/tapizor/: 3 cannot be loaded, 1 will be resized, 2 shown mirrored"
run 0 --fix --into game/tapizor
has "tga-type1-colour-mapped.tga: rewritten as true colour, 16x8 (was colour-mapped (TGA type 1))"
has "named-wrong.tga: rewritten as true colour, 16x8 (was a kind of TGA the game does not read (type 78)); the PNG file it held is kept as $work/game/tapizor/named-wrong.tga.orig"
has "mirrored.tga: rewritten as true colour, 16x8 (was stored right to left, which the game shows mirrored)"
has "checked 7 TGA files in $work/game/tapizor/: 5 rewritten, 0 failed, 1 will be resized"
cmp -s "$work/game/tapizor/named-wrong.tga.orig" "$pictures/png-rgb.png" || fail "--fix lost the PNG named .tga"
# Its first pixel now is what was its row's last: turned the right way round.
[ "$(od -An -tx1 -j18 -N3 "$work/game/tapizor/mirrored.tga")" = \
  "$(od -An -tx1 -j63 -N3 "$pictures/tga-type2-24bit.tga")" ] || fail "--fix did not turn the mirrored TGA"
# The 32-bit one stays 32-bit with 8 alpha bits, bottom row first: its
# first pixel is the last of its stored bottom row (row 7, top first).
[ "$(od -An -tx1 -j16 -N2 "$work/game/tapizor/mirrored32.tga" | tr -d ' ')" = 2008 ] ||
  fail "--fix did not keep the 32-bit TGA's alpha: $(od -An -tx1 -N18 "$work/game/tapizor/mirrored32.tga")"
[ "$(od -An -tx1 -j18 -N4 "$work/game/tapizor/mirrored32.tga")" = \
  "$(od -An -tx1 -j$((18 + (7 * 16 + 15) * 4)) -N4 "$pictures/tga-type2-32bit.tga")" ] || fail "--fix turned the 32-bit TGA wrongly"
run 0 --check --into game/tapizor
has "0 cannot be loaded, 1 will be resized, 0 shown mirrored"
cmp -s "$work/game/tapizor/good.tga" "$work/good.before" || fail "--fix touched a TGA the game loads"
[ -z "$(find "$work/game" -name '.tapizor-prepare-*')" ] || fail "--fix left a temporary"
echo "ok: --check reports, --fix rewrites what the game cannot load, then --check passes"

# --fix never destroys what it cannot hold: a second photo named .tga is
# kept beside the first one's .orig; a read-only TGA and a link are left
# as they are (exit 1); a killed run's temporary is removed, a FIFO given
# as a picture is named for what it is. (Wine sees a link as the file it
# leads to: the link is Linux's case alone.)
mkdir -p "$work/fix" "$work/outside"
cp "$pictures/jpeg-baseline.jpg" "$work/fix/photo.tga"
echo "an earlier photo.tga" > "$work/fix/photo.tga.orig"
cp "$pictures/tga-type1-colour-mapped.tga" "$work/fix/readonly.tga"
chmod 444 "$work/fix/readonly.tga"
cp "$pictures/tga-type1-colour-mapped.tga" "$work/outside/target.tga"
[ -n "$windows" ] || ln -s ../outside/target.tga "$work/fix/link.tga"
echo "half a picture" > "$work/fix/.tapizor-prepare-Ab12Cd"
(cd "$work/fix" && find . \( -path ./photo.tga -o -name '.tapizor-prepare-*' \) -prune -o -type f -exec sha256sum {} + | sort) > "$work/fix.sum"
run 1 --fix --into fix
has "photo.tga: rewritten as true colour, 16x8 (was a kind of TGA the game does not read (type 255)); the JPEG file it held is kept as $work/fix/photo.tga.orig-2"
has "readonly.tga: the game cannot load it (colour-mapped (TGA type 1)) and it cannot be rewritten: it is read-only or not yours to write, left as it is"
if [ -z "$windows" ]; then
  has "link.tga: the game cannot load it (colour-mapped (TGA type 1)) and it cannot be rewritten: it is a link, left as it is"
  has "3 TGA files in $work/fix/: 1 rewritten, 2 failed"
  [ -L "$work/fix/link.tga" ] && cmp -s "$work/outside/target.tga" "$pictures/tga-type1-colour-mapped.tga" ||
    fail "--fix replaced a link or what it leads to"
else
  has "2 TGA files in $work/fix/: 1 rewritten, 1 failed"
fi
cmp -s "$work/fix/photo.tga.orig-2" "$pictures/jpeg-baseline.jpg" || fail "--fix lost the JPEG named .tga"
[ "$(stat -c %a "$work/fix/readonly.tga")" = 444 ] || fail "--fix changed a read-only TGA"
[ ! -e "$work/fix/.tapizor-prepare-Ab12Cd" ] || fail "--fix left a killed run's temporary"
(cd "$work/fix" && find . \( -path ./photo.tga -o -name '*.orig-2' -o -name '.tapizor-prepare-*' \) -prune -o -type f -exec sha256sum {} + | sort) |
  cmp -s "$work/fix.sum" - || fail "--fix changed a file it had to leave alone"
if [ -z "$windows" ]; then  # no FIFOs on Windows
  mkfifo "$work/pipe.jpg"
  run 1 --into out pipe.jpg
  has "pipe.jpg: not a regular file"
fi
echo "ok: --fix keeps photos named .tga, leaves read-only files and links, removes leftovers; a FIFO is not a regular file"

# A TGA cut short: neither loaded nor mended. Said once, with what to do,
# counted in the summary; exit 1 while it remains.
mkdir -p "$work/cut"
head -c 100 "$pictures/tga-type2-24bit.tga" > "$work/cut/truncated.tga"
for mode in --check --fix; do
  run 1 "$mode" --into cut
  has "truncated.tga: the game cannot load it: cut short: its pixels end before the picture does; it cannot be mended from what it holds: delete it, or convert its original again with tapizor-prepare"
  has "; 1 can be neither loaded nor mended: delete it, or convert its original again"
  [ "$(grep -c 'cut short' "$work/out.txt")" -eq 1 ] || fail "$mode: the reason is said more than once"
done
echo "ok: a TGA that cannot be mended is named once, with what to do"

# --textures: the walls' pictures of the seven folders out of a pak found
# beside the program in any case, into the textures folder there (an
# existing spelling), nothing replaced; an image of those folders that only
# another folder's material reads (a height map here) stays in the pak; a
# second run writes nothing; no pak found, or two: said.
mkdir -p "$work/game2/base/Textures/base_wall" "$work/pak/textures/base_wall/sub" \
  "$work/pak/textures/caves" "$work/pak/textures/decals" "$work/pak/dds"
cp "$prepare" "$work/game2/base/"
echo "wall" > "$work/pak/textures/base_wall/sub/w.tga"
echo "spec" > "$work/pak/textures/base_wall/sub/w_s.tga"
echo "cave" > "$work/pak/textures/caves/C.TGA"
echo "decal" > "$work/pak/textures/decals/d.tga"
echo "dds" > "$work/pak/dds/x.dds"
mkdir -p "$work/pak/materials/sub"
decal='textures/decals/d { diffusemap textures/decals/d bumpmap heightmap( textures/caves/C, 4 ) }'
printf 'textures/base_wall/w\n{\n\tdiffusemap textures/base_wall/sub/w\n\tspecularmap textures/base_wall/sub/w_s\n}\n%s\n' \
  "$decal" > "$work/pak/materials/walls.mtr"
# The game reads no sub-folder of materials/.
printf 'textures/caves/deep { diffusemap textures/caves/C }\n' > "$work/pak/materials/sub/deep.mtr"
echo "the player's own" > "$work/game2/base/Textures/base_wall/mine.tga"
(cd "$work/pak" && cmake -E tar cf "$work/game2/base/PAK004.PK4" --format=zip textures dds materials)
# base_run BASE EXPECTED ARGS...: the program copied into the game folder
# BASE, run from $work (no game folder of the player's own: HOME elsewhere).
base_run() {
  local base=$1 expected=$2 status=0
  shift 2
  (cd "$work" && HOME="$work/nohome" launch "$base/$(basename "$prepare")" "$@") || status=$?
  [ "$status" -eq "$expected" ] || fail "tapizor-prepare $* in $base exited with $status, not $expected"
}
textures_run() { base_run "$work/game2/base" "$@"; }
textures_run 0 --textures
# On Linux the game reads the folder only as it spells it, textures (its
# OpenOSFile corrects a file's case, never a folder's): the textures go
# there, and the other spelling is named. On Windows, whose file system
# ignores case, they are one folder, named as the program spells it.
shown_textures=textures
mine_folder=Textures
[ -z "$windows" ] || mine_folder=textures
linux_has "$work/game2/base/Textures/: a folder the game does not read (it reads only $work/game2/base/textures/, spelled so): nothing is written into it"
has "1 textures from $work/game2/base/PAK004.PK4 into $work/game2/base/$shown_textures/: 1 written (0 MB), 0 already there, 0 missing"
has "1 other images of the seven folders left in the paks, as the specular and normal maps are: no wall tapizor-prepare changes draws them (relief, glow and other maps, and the pictures of walls left as the game has them)"
[ ! -e "$work/game2/base/tapizor" ] || fail "--textures made a picture folder"
got=$(cd "$work/game2/base" && { find textures Textures -type f 2> /dev/null || true; } | LC_ALL=C sort -u | tr '\n' ' ')
want="Textures/base_wall/mine.tga textures/base_wall/sub/w.tga "
[ -z "$windows" ] || want="Textures/base_wall/mine.tga Textures/base_wall/sub/w.tga "
[ "$got" = "$want" ] || fail "--textures extracted: $got"
written_to=textures  # on the disk
[ -z "$windows" ] || written_to=Textures
[ "$(cat "$work/game2/base/$written_to/base_wall/sub/w.tga")" = wall ] || fail "--textures wrote the wrong content"
has "1 material files in $work/game2/base/materials/: 1 written, 0 already up to date, 0 left alone; 1 materials"
textures_run 0 "$work/game2/base/PAK004.PK4"
has "0 written (0 MB), 1 already there, 0 missing"
has "1 material files in $work/game2/base/materials/: 0 written, 1 already up to date"
[ "$(ls "$work/game2/base/materials")" = walls.mtr ] || fail "material files: $(ls "$work/game2/base/materials")"
{ head -n1 "$work/game2/base/materials/walls.mtr" | grep -qF "// tapizor-prepare wrote this file from materials/walls.mtr in PAK004.PK4" &&
  tail -n +2 "$work/game2/base/materials/walls.mtr" | cmp -s - <(printf 'textures/base_wall/w\n{\n\t{ blend diffusemap map scale( textures/base_wall/sub/w, 1, 1, 1, 1 ) forceHighQuality nopicmip }\n}\n%s\n' "$decal"); } ||
  fail "walls.mtr: $(cat "$work/game2/base/materials/walls.mtr")"

# The material files of every pak beside it, as the game reads them: the
# later pak's copy of a name, never a sub-folder's; a loose one that is not
# ours (a mod's) left as it is and named; a source the game would misread
# left alone and named (exit 1); --undo removes only ours.
# The walls' pictures of this pak's materials lie in it, not in pak004.pk4:
# they come out from there.
mkdir -p "$work/pak0/materials" "$work/pak0/textures/hell"
echo "o" > "$work/pak0/textures/hell/o.tga"
echo "mine" > "$work/pak0/textures/hell/mine.tga"
printf 'textures/base_wall/w { diffusemap textures/base_wall/old }\n' > "$work/pak0/materials/WALLS.mtr"
printf 'textures/hell/o\r\n{\r\n\tbumpmap textures/hell/o_local\r\n\tdiffusemap textures/hell/o\r\n}\r\n' \
  > "$work/pak0/materials/Other.MTR"
printf 'textures/hell/m { diffusemap textures/hell/m }\n' > "$work/pak0/materials/mod.mtr"
printf 'textures/hell/b { diffusemap textures/hell/b\ntextures/hell/c { }\n' > "$work/pak0/materials/broken.mtr"
printf 'textures/decals/t { diffusemap textures/decals/t }\n' > "$work/pak0/materials/decals.mtr"
# A name Windows would read as a file's stream: refused.
printf 'textures/hell/s { diffusemap textures/hell/s }\n' > "$work/pak0/materials/co:lon.mtr"
# Larger than any material file: refused before it is inflated.
head -c 17000000 /dev/zero > "$work/pak0/materials/huge.mtr"
(cd "$work/pak0" && cmake -E tar cf "$work/game2/base/pak000.pk4" --format=zip materials textures)
# A pak that cannot be read is named; the rest still come out.
echo "not a zip" > "$work/game2/base/pak002.pk4"
printf '// a mod of my own\ntextures/hell/m { diffusemap textures/hell/mine }\n' > "$work/game2/base/materials/mod.mtr"
cp "$work/game2/base/materials/mod.mtr" "$work/mod.mtr"
textures_run 1 --textures
has "materials/broken.mtr in pak000.pk4: left as the game has it, its walls keep the game's own look: line 1: the braces of 'textures/hell/b' do not balance"
has "$work/game2/base/materials/mod.mtr: left as it is, not written by tapizor-prepare"
has "materials/huge.mtr in pak000.pk4: cannot be read: larger than 16 MiB"
has "materials/co:lon.mtr in pak000.pk4: refused: it has a drive letter or a ':'"
has "$work/game2/base/pak002.pk4: not a zip archive: too short; nothing in it is read"
has "3 textures from $work/game2/base/PAK004.PK4 into $work/game2/base/$shown_textures/: 2 written (0 MB), 1 already there, 0 missing"
has "2 of them from pak000.pk4, where the game finds them"
has "3 material files in $work/game2/base/materials/: 1 written, 1 already up to date, 1 left alone; 2 materials"
got=$(ls "$work/game2/base/materials" | tr '\n' ' ')
[ "$got" = "mod.mtr other.mtr walls.mtr " ] || fail "material files: $got"
cmp -s "$work/mod.mtr" "$work/game2/base/materials/mod.mtr" || fail "the mod's material file was changed"
grep -qF "in PAK004.PK4" "$work/game2/base/materials/walls.mtr" || fail "walls.mtr is not the later pak's"
tail -n +2 "$work/game2/base/materials/other.mtr" |
  cmp -s - <(printf 'textures/hell/o\r\n{\r\n\tbumpmap _flat\r\n\t{ blend diffusemap map scale( textures/hell/o, 1, 1, 1, 1 ) forceHighQuality nopicmip }\r\n}\r\n') ||
  fail "other.mtr: $(cat "$work/game2/base/materials/other.mtr")"
touch -d 2001-01-01 "$work/game2/base/materials/other.mtr"
textures_run 1 --textures
has "3 material files in $work/game2/base/materials/: 0 written, 2 already up to date, 1 left alone"
[ -n "$(find "$work/game2/base/materials/other.mtr" ! -newermt 2001-01-02)" ] || fail "a second run rewrote other.mtr"
# (--undo leaves the player's own mine.tga, named: exit 1.)
textures_run 1 --undo
has "removed $work/game2/base/materials/other.mtr"
has "3 of the game's own files removed (it reads them from its paks); 2 material files of tapizor-prepare removed; 1 files left as they are"
has "$work/game2/base/$mine_folder/base_wall/mine.tga: left as it is: neither a picture of tapizor-prepare's nor one of the game's own"
got=$(ls "$work/game2/base/materials" | tr '\n' ' ')
[ "$got" = "mod.mtr " ] || fail "--undo left: $got"
got=$(cd "$work/game2/base/Textures" && find . | sort | tr '\n' ' ')
[ "$got" = ". ./base_wall ./base_wall/mine.tga " ] || fail "--undo left in the textures folder: $got"
[ -n "$windows" ] || [ ! -e "$work/game2/base/textures" ] || fail "--undo left the textures folder it emptied"
textures_run 1 --undo
has "0 of the game's own files removed (it reads them from its paks); 0 material files of tapizor-prepare removed; 1 files left"
textures_run 2 --undo x.pk4
has "--undo takes no files"
# A copy of ours that would hide a pak's file goes, with why: its source
# now left as the game has it, or in no pak at all (a mod removed).
textures_run 1 --textures
[ -e "$work/game2/base/materials/other.mtr" ] || fail "other.mtr was not written again"
printf 'textures/hell/o { diffusemap textures/hell/o\n' > "$work/pak0/materials/Other.MTR"
(cd "$work/pak0" && cmake -E tar cf "$work/game2/base/pak000.pk4" --format=zip materials textures)
# (Its first line as --textures writes it: the CRC-32 of the text below,
# the one gzip's trailer holds.)
gone_crc=$(printf 'textures/hell/g { }\n' | gzip -c | tail -c8 | head -c4 | od -An -tx4 | tr -d ' ')
{ head -n1 "$work/game2/base/materials/walls.mtr" |
    sed -e 's/walls.mtr in PAK004.PK4/gone.mtr in pak009.pk4/' -e "s/(CRC-32 [0-9a-f]*)/(CRC-32 $gone_crc)/"
  echo 'textures/hell/g { }'; } > "$work/game2/base/materials/gone.mtr"
textures_run 1 --textures
has "removed $work/game2/base/materials/other.mtr: materials/Other.MTR in pak000.pk4 is left as the game has it now, so the game reads it from there"
has "removed $work/game2/base/materials/gone.mtr: no pak of the game's folders that can be read holds materials/gone.mtr now"
got=$(ls "$work/game2/base/materials" | tr '\n' ' ')
[ "$got" = "mod.mtr walls.mtr " ] || fail "stale copies left: $got"
# A copy of ours the player changed since is never replaced or removed by
# --textures again: named, byte for byte as the player left it.
cp "$work/game2/base/materials/walls.mtr" "$work/walls.mtr.orig"
echo '// my own change' >> "$work/game2/base/materials/walls.mtr"
cp "$work/game2/base/materials/walls.mtr" "$work/walls-changed.mtr"
textures_run 1 --textures
has "$work/game2/base/materials/walls.mtr: left as it is: changed since tapizor-prepare wrote it, so the change may be yours"
has "0 written, 0 already up to date, 2 left alone"
cmp -s "$work/walls-changed.mtr" "$work/game2/base/materials/walls.mtr" || fail "--textures replaced a changed copy"
cp "$work/walls.mtr.orig" "$work/game2/base/materials/walls.mtr"
rm "$work/game2/base/pak000.pk4" "$work/game2/base/pak002.pk4" "$work/game2/base/materials/mod.mtr"
# A textures folder named relative to the current folder: the material
# files beside it there.
textures_run 0 --textures --into rel-textures "$work/game2/base/PAK004.PK4"
[ -e "$work/materials/walls.mtr" ] || fail "the material files are not beside rel-textures"
has "1 material files in $work/materials/: 1 written"
textures_run 0 --undo --into rel-textures
has "removed $work/materials/walls.mtr"
has "removed $work/rel-textures/: nothing is left in it"
[ ! -e "$work/rel-textures" ] && [ ! -e "$work/materials" ] || fail "--undo --into left its folders"
textures_run 0 --textures
mv "$work/game2/base/PAK004.PK4" "$work/pak.zip"
before=$(ls -A "$work/game2/base" | tr '\n' ' ')
textures_run 1 --textures
has "cannot find pak004.pk4; looked in:"
has "  $work/game2/base/"
linux_has "  /usr/local/games/doom3/base/"  # Windows looks where its installers put the game
textures_run 1 --textures --into new-textures
has "cannot find pak004.pk4; looked in:"
# A pak that is no archive, or holds none of the textures: said, and no
# folder is made for them.
echo "not a zip" > "$work/broken.pk4"
textures_run 1 --textures --into new-textures broken.pk4
(cd "$work/pak" && cmake -E tar cf "$work/decals.pk4" --format=zip textures/decals)
textures_run 1 --into new-textures decals.pk4
has "no textures of the seven folders in it"
[ ! -e "$work/new-textures" ] && [ "$(ls -A "$work/game2/base" | tr '\n' ' ')" = "$before" ] ||
  fail "a failed --textures left something behind"
# A pak with no material file beside it: every image of the seven folders
# comes out, as the line before them says (exit 1: no material written).
mkdir "$work/alone"
(cd "$work/pak" && cmake -E tar cf "$work/alone/pak004.pk4" --format=zip textures)
textures_run 1 --textures --into alone-textures alone/pak004.pk4
has "no material file names a wall's picture: every image of the seven folders but their specular and normal maps comes out, so their relief, glow and other images will become pictures too"
has "2 textures from $work/alone/pak004.pk4 into $work/alone-textures/: 2 written (0 MB), 0 already there, 0 missing"
has "no material files in the game's folders (its paks in $work/alone/ hold them)"
# A wall the copy check refuses (a quoted name that would read otherwise
# inside the wrap) is named, with why; its picture stays in the pak; the
# other wall comes out as before (exit 1). With every wall refused, that is
# said, and nothing comes out: not every image, as with no material file.
mkdir -p "$work/qpak/textures/caves" "$work/qpak/materials" "$work/qa/base"
echo "c" > "$work/qpak/textures/caves/c-2.tga"
echo "w" > "$work/qpak/textures/caves/w.tga"
quoted='textures/caves/q { { blend diffusemap map "textures/caves/c-2" } }'
printf '%s\ntextures/caves/w { diffusemap textures/caves/w }\n' "$quoted" > "$work/qpak/materials/q.mtr"
(cd "$work/qpak" && cmake -E tar cf "$work/qa/base/pak004.pk4" --format=zip textures materials)
refused_line="materials/q.mtr in pak004.pk4: 'textures/caves/q': the quoted image name \"textures/caves/c-2\" would read otherwise inside the wrap; left as the game has it, that wall keeps the game's own look"
textures_run 1 --textures --into "$work/qa/base/textures" "$work/qa/base/pak004.pk4"
has "$refused_line"
has "1 textures from $work/qa/base/pak004.pk4 into $work/qa/base/textures/: 1 written (0 MB), 0 already there, 0 missing"
got=$(cd "$work/qa/base/textures" && find . -type f | sort | tr '\n' ' ')
[ "$got" = "./caves/w.tga " ] || fail "with a wall refused, out came: $got"
[ "$(grep -c "would read otherwise" "$work/out.txt")" -eq 1 ] || fail "the refused wall is not named once"
rm -rf "$work/qa/base/textures" "$work/qa/base/materials"
printf '%s\n' "$quoted" > "$work/qpak/materials/q.mtr"
(cd "$work/qpak" && cmake -E tar cf "$work/qa/base/pak004.pk4" --format=zip textures materials)
textures_run 1 --textures --into "$work/qa/base/textures" "$work/qa/base/pak004.pk4"
has "the material files name walls of the seven folders, but each is left as the game has it (see below): no texture comes out, and the walls keep the game's own look"
has "$refused_line"
has "0 textures from $work/qa/base/pak004.pk4 into $work/qa/base/textures/: 0 written (0 MB), 0 already there, 0 missing"
! grep -q "no material file names\|no material in the game's folders draws" "$work/out.txt" || fail "said that no material names a wall"
[ ! -e "$work/qa/base/textures" ] && [ ! -e "$work/qa/base/materials" ] || fail "with every wall refused, something came out"
textures_run 2 --textures a.pk4 b.pk4
has "--textures takes one archive (pak004.pk4) at most"
echo "ok: --textures takes the seven folders from a pak beside the program, replaces nothing, says when none is found"

# The game as players have it: a player's own base folder (dhewm3's, or id's
# Linux release's) over the install, as the engine searches them: the
# player's folder first (a mod's pak there wins), then the install (its
# loose material files before its paks). The copies are made from the text
# the game reads and name it; a wall whose picture is nowhere is left as the
# game has it and counted missing; of a name defined twice only the first
# definition, in load order, changes and gives a picture.
inst=$work/install/base
player=$work/player/base
mkdir -p "$inst/materials" "$player" "$work/ip0/materials" "$work/ip4/textures/base_wall" \
  "$work/ip4/textures/caves" "$work/mod/materials"
cp "$prepare" "$player/"
printf 'textures/base_wall/x { bumpmap textures/base_wall/x_local diffusemap textures/base_wall/x specularmap textures/base_wall/x_s }\ntextures/base_wall/y { diffusemap textures/base_wall/y }\n' \
  > "$work/ip0/materials/base_wall.mtr"
printf 'textures/caves/dup { diffusemap textures/caves/one }\n' > "$work/ip0/materials/a_first.mtr"
printf 'textures/caves/dup { diffusemap textures/caves/two }\n' > "$work/ip0/materials/b_second.mtr"
for name in base_wall/x base_wall/x_s base_wall/h base_wall/m caves/one caves/two caves/l; do
  echo "$name" > "$work/ip4/textures/$name.tga"
done
(cd "$work/ip0" && cmake -E tar cf "$inst/pak000.pk4" --format=zip materials)
(cd "$work/ip4" && cmake -E tar cf "$inst/pak004.pk4" --format=zip textures)
printf 'textures/caves/l { diffusemap textures/caves/l }\n' > "$inst/materials/loose.mtr"
mod_walls='textures/base_wall/x { diffusemap textures/base_wall/x }
textures/base_wall/m { diffusemap textures/base_wall/m }
textures/base_wall/y { diffusemap textures/base_wall/y }'
printf '%s\n' "$mod_walls" > "$work/mod/materials/base_wall.mtr"
(cd "$work/mod" && cmake -E tar cf "$player/zz_mod.pk4" --format=zip materials)
base_run "$player" 1 --textures "$inst/pak004.pk4"
has "textures/base_wall/y.tga: in no pak of the game's folders, nor loose: its wall keeps the game's own look"
has "5 textures from $inst/pak004.pk4 into $player/textures/: 4 written (0 MB), 0 already there, 1 missing"
has "2 other images of the seven folders left in the paks"
has "3 material files in $player/materials/: 3 written, 0 already up to date, 0 left alone; 4 materials"
has "their text as the game reads it, from: $inst/materials/loose.mtr (1), $inst/pak000.pk4 (1), zz_mod.pk4 (1)"
got=$(cd "$player/textures" && find . -type f | sort | tr '\n' ' ')
[ "$got" = "./base_wall/m.tga ./base_wall/x.tga ./caves/l.tga ./caves/one.tga " ] ||
  fail "the walls' pictures taken: $got"
head -n1 "$player/materials/base_wall.mtr" | grep -qF "from materials/base_wall.mtr in zz_mod.pk4," ||
  fail "base_wall.mtr is not the mod's: $(head -n1 "$player/materials/base_wall.mtr")"
wrap() { printf '{ blend diffusemap map scale( textures/%s, 1, 1, 1, 1 ) forceHighQuality nopicmip }' "$1"; }
tail -n +2 "$player/materials/base_wall.mtr" | cmp -s - <(printf 'textures/base_wall/x { %s }\ntextures/base_wall/m { %s }\ntextures/base_wall/y { diffusemap textures/base_wall/y }\n' \
  "$(wrap base_wall/x)" "$(wrap base_wall/m)") || fail "base_wall.mtr: $(cat "$player/materials/base_wall.mtr")"
# (Windows names it as Windows does: read as Linux names it.)
head -n1 "$player/materials/loose.mtr" | sed 's|\\|/|g; s|Z:/|/|g' | grep -qF "from $inst/materials/loose.mtr," ||
  fail "loose.mtr: $(head -n1 "$player/materials/loose.mtr")"
[ ! -e "$player/materials/b_second.mtr" ] || fail "the later definition was changed"
[ -e "$player/materials/a_first.mtr" ] || fail "the definition the game keeps was not changed"
echo "ok: --textures over an install: a mod's pak and the install's loose file read as the game reads them, a wall without its picture left, the first definition changed"

# By hand first: the images taken out by hand that no wall draws and that
# are the pak's own go; one that differs stays, named; the walls' stay.
hand=$work/hand/base
mkdir -p "$hand/textures/base_wall" "$hand/textures/caves"
cp "$prepare" "$inst/pak000.pk4" "$inst/pak004.pk4" "$hand/"
for name in base_wall/x base_wall/x_s base_wall/h; do
  cp "$work/ip4/textures/$name.tga" "$hand/textures/$name.tga"
done
echo "changed by me" > "$hand/textures/caves/two.tga"
# (Exit 1: textures/base_wall/y.tga is in no pak, as above.)
base_run "$hand" 1 --textures
has "1 other images of the seven folders removed from $hand/textures/: no wall tapizor-prepare changes draws them, and the game reads the very same from its paks"
has "$hand/textures/caves/two.tga: left as it is: no wall tapizor-prepare changes draws it, but it is not the game's textures/caves/two.tga in pak004.pk4 (yours, or a mod's), so the run will put a picture on it"
has "3 other images of the seven folders left in the paks"
got=$(cd "$hand/textures" && find . -type f | sort | tr '\n' ' ')
[ "$got" = "./base_wall/x.tga ./base_wall/x_s.tga ./caves/one.tga ./caves/two.tga " ] ||
  fail "after the textures taken by hand: $got"
echo "ok: --textures removes what was taken out by hand that no wall draws and the pak holds alike"

# A textures folder that cannot be written (a game under Program Files, or
# one of root's): one line with the system's reason and what to do, no
# material copy (no wall flattened without its picture), exit 1. As an
# ordinary user: root would write anyway.
ro=$work/ro/base
mkdir -p "$ro/textures"
cp "$prepare" "$inst/pak000.pk4" "$inst/pak004.pk4" "$ro/"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$work/ro"
# ro_run FOLDER: --textures in $ro as nobody with FOLDER read-only, exit 1.
ro_run() {
  local status=0
  chmod 555 "$1"
  (cd "$ro" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" --textures) ||
    status=$?
  chmod 755 "$1"
  [ "$status" -eq 1 ] || fail "--textures with $1 read-only exited with $status"
}
# What to do, as each system's line says it.
advice="give yourself write access to it, or work in your own base folder (the guide's step 1), or use --into FOLDER"
[ -z "$windows" ] || advice="start it as administrator, as a game under Program Files needs (right-click tapizor-prepare.exe, Run as administrator, then type t and Enter), or use --into FOLDER"
ro_run "$ro/textures"
has "stopped: cannot make the folder $ro/textures/base_wall: "
has "; no texture can be written there: $advice"
[ "$(grep -c "$ro/textures" "$work/out.txt")" -eq 2 ] || fail "more than one line about the folder"
has "0 written (0 MB), 0 already there, 3 missing"
[ ! -e "$ro/materials" ] || fail "material copies written without their pictures: $(ls "$ro/materials")"
# No textures folder yet, and the game folder refuses one: the same advice.
rmdir "$ro/textures"
ro_run "$ro"
has "cannot make the folder $ro/textures/: "
has "; $advice"
[ ! -e "$ro/textures" ] && [ ! -e "$ro/materials" ] || fail "written into a game folder that may not be written"
# The textures folder may be written, the game folder not: the textures
# come out, the material copies cannot, and the line says what to do.
mkdir "$ro/textures"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$ro/textures"
ro_run "$ro"
has "cannot make the folder $ro/materials: "
has "; no material file written; $advice"
rm -rf "$ro/textures"
echo "ok: --textures into a folder that cannot be written: one line, no material copy, exit 1"

# --undo after the window's run, whichever way it went: the game's own files
# go from textures/ and tapizor/ (wherever the swap left them), each picture
# comes back into tapizor/ under its photo's name, once, byte for byte, its
# further copies go, and what is neither stays, named (exit 1). A second
# undo changes nothing; with nothing left, the textures folder goes too and
# the exit status is 0.
g=$work/game3/base
mkdir -p "$g" "$work/g3pak/textures/base_wall" "$work/g3pak/textures/mcity" \
  "$work/g3pak/materials" "$work/g3photos"
cp "$prepare" "$g/"
for name in base_wall/a base_wall/b base_wall/a_local mcity/c mcity/d; do
  echo "game's $name" > "$work/g3pak/textures/$name.tga"
done
printf 'textures/base_wall/a { diffusemap textures/base_wall/a bumpmap textures/base_wall/a_local }\ntextures/base_wall/b { diffusemap textures/base_wall/b }\ntextures/mcity/c { diffusemap textures/mcity/c }\ntextures/mcity/d { diffusemap textures/mcity/d }\n' \
  > "$work/g3pak/materials/walls.mtr"
(cd "$work/g3pak" && cmake -E tar cf "$g/pak004.pk4" --format=zip textures materials)
cp "$pictures/png-rgb.png" "$work/g3photos/holiday.png"
cp "$pictures/jpeg-baseline.jpg" "$work/g3photos/beach.jpg"
# tree DIR: every file under DIR with its checksum, and every folder.
tree() { (cd "$1" && find . -type d | sort && find . -type f -exec cksum {} + | sort -k3); }
tree "$g" > "$work/g3before.txt"
# The game folder as the guide leaves it before the run: the textures and
# the material copies out, the photos converted; one picture of the
# player's own made elsewhere in tapizor/ (no record: never touched).
g3_ready() {
  rm -rf "$g/tapizor" "$g/textures" "$g/materials"
  base_run "$g" 0 --textures
  base_run "$g" 0 "$work/g3photos"
  [ -e "$g/tapizor/holiday.tga" ] && [ -e "$g/tapizor/beach.tga" ] || fail "converted: $(ls "$g/tapizor")"
  rm -rf "$work/g3keep" && cp -r "$g/tapizor" "$work/g3keep"
  tga 2 2 > "$g/tapizor/own.tga"
  cp "$g/tapizor/own.tga" "$work/g3own.tga"
}
# The window's swap, as its renames leave it: a picture drawn twice moves a
# game texture on to another wall; a killed swap's temporary left behind.
swap() { mv "$1" "$work/swap.tmp" && mv "$2" "$1" && mv "$work/swap.tmp" "$2"; }
g3_ready
swap "$g/tapizor/holiday.tga" "$g/textures/base_wall/a.tga"
swap "$g/tapizor/holiday.tga" "$g/textures/mcity/c.tga"
swap "$g/tapizor/beach.tga" "$g/textures/base_wall/b.tga"
mv "$g/textures/mcity/d.tga" "$g/textures/mcity/d.tgar74gduetyt3gdte"
echo "my own" > "$g/textures/base_wall/mine.tga"
cp -r "$g" "$work/g3swapped"  # for the kills below
base_run "$g" 1 --undo
has "$g/textures/base_wall/a.tga -> $g/tapizor/holiday.tga"
has "$g/textures/base_wall/b.tga -> $g/tapizor/beach.tga"
has "$g/textures/base_wall/mine.tga: left as it is: neither a picture of tapizor-prepare's nor one of the game's own"
has "removed $g/materials/walls.mtr"
has "2 pictures back in $g/tapizor/, 0 further copies of them removed; 4 of the game's own files removed (it reads them from its paks); 1 material files of tapizor-prepare removed; 1 files left as they are"
has "Not all is undone: see the lines above."
for p in holiday beach; do
  cmp -s "$work/g3keep/$p.tga" "$g/tapizor/$p.tga" || fail "the swap's $p.tga did not come back as it was"
done
cmp -s "$work/g3own.tga" "$g/tapizor/own.tga" || fail "--undo changed a picture of the player's own"
got=$(cd "$g" && find tapizor textures | sort | tr '\n' ' ')
[ "$got" = "tapizor tapizor/beach.tga tapizor/holiday.tga tapizor/own.tga textures textures/base_wall textures/base_wall/mine.tga " ] &&
  [ ! -e "$g/materials" ] || fail "after --undo of the swap: $got $(ls "$g/materials")"
tree "$g" > "$work/g3end.txt"
base_run "$g" 1 --undo
has "0 pictures back in $g/tapizor/, 0 further copies of them removed; 0 of the game's own files removed (it reads them from its paks); 0 material files of tapizor-prepare removed; 1 files left as they are"
tree "$g" | cmp -s - "$work/g3end.txt" || fail "a second --undo changed something"
rm "$g/textures/base_wall/mine.tga" "$g/tapizor/own.tga"
base_run "$g" 0 --undo
has "removed $g/textures/: nothing is left in it"
has "The game reads its own files again, and your pictures are in $g/tapizor/."
rm -r "$g/tapizor"
tree "$g" | cmp -s - "$work/g3before.txt" || fail "--undo left the game folder otherwise than it was: $(tree "$g" | diff "$work/g3before.txt" -)"
echo "ok: --undo after the swap: the pictures back in tapizor/ as they were, the game's files gone wherever they lay, the player's own named"

# The copy, after the player deleted the originals as the window tells
# them to (one name taken meanwhile by another file of theirs), with a
# material copy the player edited: the pictures come back once (under the
# first free name), their further copies go, the edited copy stays, named.
g3_ready
for t in base_wall/a mcity/c; do cp "$g/tapizor/holiday.tga" "$g/textures/$t.tga"; done
for t in base_wall/b mcity/d; do cp "$g/tapizor/beach.tga" "$g/textures/$t.tga"; done
rm "$g/tapizor/holiday.tga"
echo "another of mine" > "$g/tapizor/holiday.tga"
echo "// my change" >> "$g/materials/walls.mtr"
cp "$g/materials/walls.mtr" "$work/g3walls.mtr"
base_run "$g" 1 --undo
has "$g/textures/base_wall/a.tga -> $g/tapizor/holiday-2.tga"
has "$g/materials/walls.mtr: left as it is: changed since tapizor-prepare wrote it"
has "1 pictures back in $g/tapizor/, 3 further copies of them removed; 0 of the game's own files removed (it reads them from its paks); 0 material files of tapizor-prepare removed; 1 files left as they are"
has "removed $g/textures/: nothing is left in it"
cmp -s "$work/g3keep/holiday.tga" "$g/tapizor/holiday-2.tga" || fail "the copied holiday.tga did not come back as it was"
cmp -s "$work/g3keep/beach.tga" "$g/tapizor/beach.tga" || fail "beach.tga was changed"
[ "$(cat "$g/tapizor/holiday.tga")" = "another of mine" ] || fail "--undo replaced a file of the player's"
cmp -s "$work/g3walls.mtr" "$g/materials/walls.mtr" || fail "--undo changed an edited material copy"
got=$(cd "$g" && find tapizor | sort | tr '\n' ' ')
[ "$got" = "tapizor tapizor/beach.tga tapizor/holiday-2.tga tapizor/holiday.tga tapizor/own.tga " ] &&
  [ ! -e "$g/textures" ] ||
  fail "after --undo of the copy: $got"
echo "ok: --undo after the copy: each picture back once, its copies gone, an edited material copy left and named"

# What a killed undo leaves (a picture at home and still in textures/, a
# move's hidden temporary in tapizor/): the next undo ends as one that ran
# through. (Linux also kills it at every step: below.)
g3_ready
for t in base_wall/a mcity/c; do cp "$g/tapizor/holiday.tga" "$g/textures/$t.tga"; done
rm "$g/textures/base_wall/b.tga"
head -c 100 "$g/tapizor/beach.tga" > "$g/tapizor/.tapizor-move-killed"
base_run "$g" 0 --undo
has "0 pictures back in $g/tapizor/, 2 further copies of them removed; 1 of the game's own files removed"
[ ! -e "$g/textures" ] || fail "after an interrupted undo, textures/ is left"
got_pictures=$(ls -A "$g/tapizor" | tr '\n' ' ')
[ "$got_pictures" = "beach.tga holiday.tga own.tga " ] || fail "after an interrupted undo, tapizor/ holds: $got_pictures"
cmp -s "$work/g3keep/holiday.tga" "$g/tapizor/holiday.tga" || fail "holiday.tga was changed"
echo "ok: --undo finishes what a killed undo began"

# On a terminal --undo shows a live count of the files it looks at, as
# --textures does; through a pipe, none. (Linux: script gives it one.)
if [ -z "$windows" ]; then
  g3_ready
  cp "$g/tapizor/holiday.tga" "$g/textures/base_wall/a.tga"
  HOME="$work/nohome" script -qec "$(printf '%q' "$g/$(basename "$prepare")") --undo" /dev/null \
    > "$work/out.txt" 2>&1 || true
  grep -q "7 of 7 files looked at"$'\r'" *"$'\r'"removed $g/textures/" "$work/out.txt" ||
    fail "no count, or not cleared before the next line"
  base_run "$g" 0 --undo
  ! grep -q "looked at" "$work/out.txt" || fail "a count through a pipe"
  echo "ok: --undo shows its count on a terminal, none through a pipe"
fi

# A record is read from a file like any other: a name in it that reaches
# out of the picture folder, or holds a byte no name may, comes home as a
# plain name there; one with nothing left as picture.tga.
idtga() {  # a 2x2 TGA whose ID field holds $1
  local id=$1
  printf "\\x$(printf %02x "${#1}")\\x00\\x02"  # (a byte a character: LC_ALL=C)
  printf '\0\0\0\0\0\0\0\0\0\x02\x00\x02\x00\x18\x00'
  printf '%s' "$id"
  head -c 12 /dev/zero
}
g3_ready
LC_ALL=C
idtga 'tapizor-prepare photo 00000000 1 ../../../../evil.jpg' > "$g/textures/base_wall/a.tga"
idtga "tapizor-prepare photo 00000000 1 a$(printf '\001')b:c.jpg" > "$g/textures/base_wall/b.tga"
idtga 'tapizor-prepare photo 00000000 1 sub/..' > "$g/textures/mcity/c.tga"
unset LC_ALL
base_run "$g" 0 --undo
has "$g/textures/base_wall/a.tga -> $g/tapizor/evil.tga"
has "$g/textures/base_wall/b.tga -> $g/tapizor/a_b_c.tga"
has "$g/textures/mcity/c.tga -> $g/tapizor/picture.tga"
[ ! -e "$work/evil.tga" ] && [ ! -e "$work/game3/evil.tga" ] && [ ! -e "$g/evil.tga" ] ||
  fail "a record's name led out of the picture folder"
echo "ok: a record's name comes home as a plain name in the picture folder, never elsewhere"

# Killed before each of its steps in turn (Linux: a preloaded library ends
# it with SIGKILL before its Nth rename, unlink or rmdir), then run again:
# every time the same end as an undo that ran through, no picture lost.
if [ -n "$kill_at" ]; then
  rm -rf "$g" && cp -r "$work/g3swapped" "$g"
  base_run "$g" 1 --undo
  tree "$g" > "$work/g3through.txt"
  n=1
  while :; do
    rm -rf "$g" && cp -r "$work/g3swapped" "$g"
    status=0
    (cd "$work" && HOME="$work/nohome" LD_PRELOAD="$kill_at" TAPIZOR_KILL_AT=$n \
      "$g/$(basename "$prepare")" --undo > "$work/out.txt" 2>&1) 2> /dev/null || status=$?
    [ "$status" -eq 137 ] || break
    base_run "$g" 1 --undo
    tree "$g" | cmp -s - "$work/g3through.txt" ||
      fail "killed before step $n, then run again: $(tree "$g" | diff "$work/g3through.txt" -)"
    n=$((n + 1))
  done
  [ "$status" -eq 1 ] && [ "$n" -gt 8 ] || fail "the undo ran through at step $n with status $status"
  echo "ok: --undo killed before each of its $((n - 1)) steps, then run again: the same end"
fi

# Only in a game folder: beside the program there must be the game's
# (named base, or holding its paks or its config), or it writes nothing
# and says where to move its files. Unpacked into a folder of its own
# inside base (as Windows' "Extract All" does), with the pak dropped or
# with photos: up into that base. In a folder that is no game's: into the
# folder of the pak given. A folder holding only the game's config, or a
# mod's paks, is the game's. (A base with no paks, dhewm3's own folder,
# works: above, "without --into".)
g4=$work/game4/base
mkdir -p "$g4/tapizor-1.3.2" "$work/downloads/tapizor" "$work/cfg" "$work/mod4"
cp "$work/game3/base/pak004.pk4" "$g4/"
for folder in "$g4/tapizor-1.3.2" "$work/downloads/tapizor" "$work/cfg" "$work/mod4"; do
  cp "$prepare" "$folder/"
done
program_files="tapizor-prepare and all that was unpacked with it (tapizor.bin, qt.conf, lib and plugins)"
[ -z "$windows" ] || program_files="tapizor-prepare.exe and tapizor.exe"
base_run "$g4/tapizor-1.3.2" 1 "$g4/pak004.pk4"
has "$g4/tapizor-1.3.2/ is not the game's folder (it is not named base and holds no pak or config of the game), so the game would never see what tapizor-prepare writes here: nothing was done"
has "move $program_files up into $g4/ and start it there"
base_run "$g4/tapizor-1.3.2" 1 "$work/g3photos"
has "move $program_files up into $g4/ and start it there"
base_run "$g4/tapizor-1.3.2" 1 --undo
has "move $program_files up into $g4/ and start it there"
# The pak named from inside that folder, as "..\\pak004.pk4": the folder to
# move into is named in full, never as typed.
status=0
(cd "$g4/tapizor-1.3.2" && HOME="$work/nohome" launch "./$(basename "$prepare")" --textures ../pak004.pk4) ||
  status=$?
[ "$status" -eq 1 ] || fail "--textures ../pak004.pk4 in an unpacker's folder exited with $status"
has "move $program_files up into $g4/ and start it there"
[ "$(ls -A "$g4/tapizor-1.3.2")" = "$(basename "$prepare")" ] && [ "$(ls -A "$g4" | tr '\n' ' ')" = "pak004.pk4 tapizor-1.3.2 " ] ||
  fail "something was written where the game never looks: $(ls -A "$g4/tapizor-1.3.2" "$g4")"
base_run "$work/downloads/tapizor" 1 --textures "$g4/pak004.pk4"
# On Linux the player's own base folder comes first: the game reads it
# before its install, and only it is surely the player's to write.
own_first="your own base folder, which the game reads before the one it is installed in: ~/.local/share/dhewm3/base (dhewm3) or ~/.doom3/base (the original game); or into "
[ -z "$windows" ] || own_first=""
has "move $program_files into ${own_first}the game's base folder, where pak004.pk4 lies: $g4/"
base_run "$work/downloads/tapizor" 1 "$work/g3photos"
has "move $program_files into ${own_first}the game's base folder, the one that holds pak004.pk4 (step 1 of tapizor-guide.txt says where it is), or name the folder to write into with --into FOLDER"
[ "$(ls -A "$work/downloads/tapizor")" = "$(basename "$prepare")" ] || fail "written outside a game folder: $(ls -A "$work/downloads/tapizor")"
echo "// the game's config" > "$work/cfg/DoomConfig.cfg"
base_run "$work/cfg" 0 "$work/g3photos"
[ -e "$work/cfg/tapizor/beach.tga" ] || fail "a folder with the game's config is not the game's"
cp "$g4/pak004.pk4" "$work/mod4/zz_mod.pk4"
base_run "$work/mod4" 0 "$work/g3photos"
base_run "$work/downloads/tapizor" 0 --into "$work/downloads/pictures" "$work/g3photos"
[ -e "$work/downloads/pictures/beach.tga" ] || fail "--into did not write where told"
echo "ok: outside a game folder nothing is written, and it says where to move; a folder with the game's config or paks is the game's"

# A game folder the user may not write (a game under Program Files without
# administrator rights, or one of root's): one line with the system's
# reason and what to do, for converting and for --undo; nothing changed.
# As nobody where the test is root.
# (--undo's first step here is bringing a picture home: Wine reports the
# deletion of a file in a folder its user may not write as done, and
# leaves the file.)
ro4=$work/ro4/base
mkdir -p "$ro4/textures/base_wall"
cp "$prepare" "$g4/pak004.pk4" "$ro4/"
cp "$work/g3keep/holiday.tga" "$ro4/textures/base_wall/a.tga"
[ "$(id -u)" -ne 0 ] || chmod 755 "$work/ro4"
[ "$(id -u)" -eq 0 ] || chmod 555 "$ro4" "$ro4/textures" "$ro4/textures/base_wall"
status=0
(cd "$ro4" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" "$work/g3photos") || status=$?
[ "$status" -eq 1 ] || fail "converting into a folder that may not be written exited with $status"
has "cannot make the picture folder $ro4/tapizor: "
if [ -n "$windows" ]; then
  has "; start it as administrator, as a game under Program Files needs (right-click tapizor-prepare.exe, Run as administrator, then type the folder of your photos and Enter), or use --into FOLDER"
else
  has "; give yourself write access to it, or work in your own base folder (the guide's step 1), or use --into FOLDER"
fi
chmod u+w "$ro4"
mkdir "$ro4/tapizor"
[ "$(id -u)" -eq 0 ] || chmod 555 "$ro4" "$ro4/tapizor"
status=0
(cd "$ro4" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" --undo) || status=$?
[ "$status" -eq 1 ] || fail "--undo in a folder that may not be written exited with $status"
has "stopped: $ro4/textures/base_wall/a.tga: cannot be moved into $ro4/tapizor/: "
[ -z "$windows" ] || has "; nothing can be changed there: start it as administrator, as a game under Program Files needs (right-click tapizor-prepare.exe, Run as administrator, then type u and Enter), or use --into FOLDER"
[ "$(grep -c "cannot be" "$work/out.txt")" -eq 1 ] || fail "--undo went on after a refusal"
cmp -s "$work/g3keep/holiday.tga" "$ro4/textures/base_wall/a.tga" || fail "--undo changed a folder that may not be written"
# The game's own file there, which --undo deletes: refused, and so said,
# never counted as removed (Wine reports such a deletion as done).
chmod u+w "$ro4/textures/base_wall"
cp "$work/g3pak/textures/base_wall/a.tga" "$ro4/textures/base_wall/a.tga"
[ "$(id -u)" -eq 0 ] || chmod 555 "$ro4/textures/base_wall"
status=0
(cd "$ro4" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" --undo) || status=$?
[ "$status" -eq 1 ] || fail "--undo of the game's file in a folder that may not be written exited with $status"
has "stopped: $ro4/textures/base_wall/a.tga: cannot be removed: "
[ -z "$windows" ] || has "; nothing can be changed there: start it as administrator, as a game under Program Files needs (right-click tapizor-prepare.exe, Run as administrator, then type u and Enter), or use --into FOLDER"
! grep -q "[1-9][0-9]* of the game's own files removed" "$work/out.txt" || fail "--undo counted a refused deletion: $(cat "$work/out.txt")"
cmp -s "$work/g3pak/textures/base_wall/a.tga" "$ro4/textures/base_wall/a.tga" || fail "the game's file in a folder that may not be written is gone"
# Nothing left there but an empty folder it may not remove: refused, and
# so said, never "removed" (Wine reports a refused folder removal as done).
chmod u+w "$ro4/textures/base_wall"
rm "$ro4/textures/base_wall/a.tga"
[ "$(id -u)" -eq 0 ] || chmod 555 "$ro4/textures"
status=0
(cd "$ro4" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" --undo) || status=$?
[ "$status" -eq 1 ] || fail "--undo of an empty folder it may not remove exited with $status"
has "stopped: $ro4/textures/base_wall/: cannot be removed: "
! grep -q "^removed " "$work/out.txt" || fail "--undo said it removed what stays: $(cat "$work/out.txt")"
[ -d "$ro4/textures/base_wall" ] || fail "the folder that may not be removed is gone"
# --fix there: a TGA it could mend, its own file, in a folder it may not write.
chmod u+w "$ro4/tapizor"
cp "$pictures/tga-type1-colour-mapped.tga" "$ro4/tapizor/"
chmod 666 "$ro4/tapizor/tga-type1-colour-mapped.tga"
[ "$(id -u)" -eq 0 ] || chmod 555 "$ro4/tapizor"
status=0
(cd "$ro4" && HOME="$work/nohome" launch "${as_user[@]}" "./$(basename "$prepare")" --fix) || status=$?
[ "$status" -eq 1 ] || fail "--fix in a folder that may not be written exited with $status"
has "tga-type1-colour-mapped.tga: the game cannot load it ("
has "$ro4/tapizor/ may not be written: "
[ -z "$windows" ] || has "may not be written: start it as administrator, as a game under Program Files needs (right-click tapizor-prepare.exe, Run as administrator, then type f and Enter), or use --into FOLDER"
cmp -s "$pictures/tga-type1-colour-mapped.tga" "$ro4/tapizor/tga-type1-colour-mapped.tga" || fail "--fix changed a folder that may not be written"
chmod 755 "$ro4/tapizor"
chmod 755 "$ro4" "$ro4/textures" "$ro4/textures/base_wall"
echo "ok: a game folder that may not be written: one line with the reason and what to do"

# A folder of photos with what cameras and Windows leave beside them: those
# are passed over by their content (a video is not read), exit 0; --check
# on a folder that does not exist is an error.
mkdir -p "$work/camera"
cp "$pictures/jpeg-baseline.jpg" "$work/camera/IMG_0001.JPG"
printf '[.ShellClassInfo]\r\n' > "$work/camera/desktop.ini"
{ printf '\0\0\0\x20ftypisom\0\0\2\0isomiso2mp41'; head -c 3000000 /dev/zero; } > "$work/camera/clip.mp4"
run 0 --into out3 camera
has "$work/camera/clip.mp4: skipped, not a picture"
has "$work/camera/desktop.ini: skipped, not a picture"
has "converted 1, already there 0, failed 0, skipped 2 that are not pictures, into $work/out3/"
run 1 --into out3 camera/clip.mp4
has "$work/camera/clip.mp4: not a picture this program reads"
# --check, and --undo too, refuse a folder that is not there: nothing to
# look in, nothing to put back.
for mode in --check --undo; do
  run 1 "$mode" --into nowhere
  has "$work/nowhere: no such folder"
done
# A folder that holds no picture at all: said, exit 1.
mkdir -p "$work/empty/sub"
echo "notes" > "$work/empty/sub/notes.txt"
run 1 --into out4 empty
has "no picture found in $work/empty: tapizor-prepare reads JPEG, PNG, GIF, TIFF, BMP, TGA, HEIC, WebP and AVIF"
has "converted 0, already there 0, failed 0, skipped 1 that are not pictures"
echo "ok: files in a folder that are not pictures are skipped by content; a folder of none is said; --check of a missing folder fails"
