#!/usr/bin/env bash
# Checks the two bundles a player downloads: exactly the files they must
# hold, at the top (they are unpacked straight into the game's base
# folder), the guide's line ends for each system, and that the guide's
# extraction command takes exactly the seven texture folders from a pak.
# Usage: bundles_test.sh LINUX_TAR_GZ WINDOWS_ZIP
set -euo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The bundle's top level: files, and folders as "name/".
listing() { cmake -E tar tf "$1" | sed -E 's|^\./||; s|^([^/]*/).+|\1|' | sort -u | tr '\n' ' '; }

expected="LICENSE-DejaVu.txt LICENSE-tapizor.txt LICENSE-zlib.txt lib/ licences/ plugins/ qt.conf tapizor-guide.txt tapizor-prepare tapizor.bin "
[ "$(listing "$linux")" = "$expected" ] || fail "Linux bundle holds: $(listing "$linux")"
expected="LICENSE-mingw-w64.txt LICENSE-tapizor.txt LICENSE-zlib.txt licences/ tapizor-guide.txt tapizor-prepare.exe tapizor.exe "
[ "$(listing "$windows")" = "$expected" ] || fail "Windows bundle holds: $(listing "$windows")"
# Each library built into tapizor-prepare.exe: its licence, and its source
# package and version named.
codecs="libjpeg-turbo libpng1.6 giflib xz-utils libzstd jbigkit lerc libdeflate tiff lcms2 libwebp libde265 dav1d libheif"
contents=$(cmake -E tar tf "$windows")
for name in $codecs; do
  grep -qxF "licences/$name.txt" <<<"$contents" || fail "the Windows bundle lacks licences/$name.txt"
done
contents=$(cmake -E tar tf "$linux")
for file in lib/libQt6Core.so.6 lib/libQt6Widgets.so.6 lib/libicuuc.so.72 plugins/platforms/libqxcb.so \
            licences/SOURCES.txt licences/libqt6core6.txt; do
  grep -qxF "$file" <<<"$contents" || fail "the Linux bundle lacks $file"
done
# Unpacked as the guide says, into a base folder with the player's own
# config files: none of them replaced.
mkdir -p "$work/players/base"
for f in autoexec.cfg DoomConfig.cfg default.cfg; do echo "the player's $f" > "$work/players/base/$f"; done
(cd "$work/players/base" && tar xzf "$linux" && cmake -E tar xf "$windows")
for f in autoexec.cfg DoomConfig.cfg default.cfg; do
  [ "$(cat "$work/players/base/$f")" = "the player's $f" ] || fail "unpacking a bundle replaced the player's $f"
done
echo "ok: $(basename "$linux"): $(listing "$linux")"
echo "ok: $(basename "$windows"): $(listing "$windows")"

mkdir "$work/linux" "$work/windows"
(cd "$work/linux" && cmake -E tar xf "$linux")
(cd "$work/windows" && cmake -E tar xf "$windows")
for name in $codecs; do
  grep -qE "^$name [0-9]" "$work/windows/licences/SOURCES.txt" ||
    fail "the Windows bundle's SOURCES.txt names no version of $name"
done
[ -x "$work/linux/tapizor.bin" ] && [ -x "$work/linux/tapizor-prepare" ] ||
  fail "the Linux programs are not executable"
! grep -q $'\r' "$work/linux/tapizor-guide.txt" || fail "the Linux guide has CR LF line ends"
[ "$(grep -c $'\r$' "$work/windows/tapizor-guide.txt")" -eq "$(wc -l < "$work/windows/tapizor-guide.txt")" ] ||
  fail "the Windows guide does not end every line with CR LF"
tr -d '\r' < "$work/windows/tapizor-guide.txt" | cmp -s - "$work/linux/tapizor-guide.txt" ||
  fail "the two guides differ in more than line ends"
! grep -q "libqt6widgets6" "$work/linux/tapizor-guide.txt" ||
  fail "the guide still asks for Qt packages the bundle carries"
echo "ok: both guides the same text, CR LF for Windows"

# A pak with textures inside and outside the seven folders; the guide's
# command, run in base, must take the seven and nothing else.
mkdir -p "$work/pak" "$work/base"
for f in base_floor/a base_wall/sub/b caves/c enpro/d hell/e mcity/f outside/g \
         alphalabs1/x base_trim/y; do
  mkdir -p "$work/pak/textures/$(dirname "$f")"
  echo "$f" > "$work/pak/textures/$f.tga"
done
mkdir -p "$work/pak/dds/textures/base_wall" && echo dds > "$work/pak/dds/textures/base_wall/b.dds"
(cd "$work/pak" && cmake -E tar cf "$work/base/pak004.pk4" --format=zip textures dds)
command=$(grep -E '^ +unzip .*pak004\.pk4' "$work/linux/tapizor-guide.txt" | sed 's/^ *//')
[ -n "$command" ] || fail "no unzip command in the guide"
(cd "$work/base" && bash -c "$command" >/dev/null)
got=$(cd "$work/base" && find textures -type f | sort | tr '\n' ' ')
want="textures/base_floor/a.tga textures/base_wall/sub/b.tga textures/caves/c.tga textures/enpro/d.tga textures/hell/e.tga textures/mcity/f.tga textures/outside/g.tga "
[ "$got" = "$want" ] || fail "the guide's unzip command extracted: $got"
[ ! -e "$work/base/dds" ] || fail "the guide's unzip command extracted dds/"
echo "ok: the guide's unzip command extracts the seven texture folders only"
