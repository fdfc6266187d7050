#!/usr/bin/env bash
# The Linux bundle on a system without Qt: a minimal Debian root with only
# the base the bundle may assume (glibc, libstdc++, X11 client libraries,
# fontconfig, freetype, the OpenGL/EGL loader, glib), built once per machine
# and kept outside the build tree. In a chroot of it, with the display of a
# private Xvfb: ldd of every shipped file finds everything, and finds each
# library beyond that base in the bundle (the root's graphics drivers bring
# an ICU of their own, which must not stand in for the bundle's); no shipped
# file needs a GLIBC newer than 2.35 or a GLIBCXX newer than 3.4.30;
# tapizor-prepare converts a picture; tapizor.bin opens its window on a
# sample game folder and a run swaps every texture.
# Needs root (debootstrap, chroot, mounts); says so and exits 77 otherwise.
# Usage: minimal_root.sh LINUX_BUNDLE SAMPLE_GAME PICTURE...
set -euo pipefail
bundle=$(realpath "$1")
sample_game=$(realpath "$2")
shift 2
pictures=()
for picture in "$@"; do pictures+=("$(realpath "$picture")"); done
set -- "$bundle" "$sample_game" "${pictures[@]}"
here=$(cd "$(dirname "$0")" && pwd)
root=${TAPIZOR_TEST_ROOT:-/var/cache/tapizor-test/bookworm-minbase}
base_packages=libx11-6,libxcb1,libfontconfig1,libfreetype6,libgl1,libegl1,libopengl0,libglib2.0-0
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to build and enter a minimal root" >&2
  exit 77
fi

if [ -z "${TAPIZOR_IN_NAMESPACE:-}" ]; then
  # Once per machine: the root, made aside and moved into place when whole.
  if [ ! -e "$root/.complete" ]; then
    command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps)"
    rm -rf "$root.new"
    mkdir -p "$(dirname "$root")"
    echo "building a minimal Debian root in $root (once per machine)" >&2
    debootstrap --variant=minbase --include="$base_packages" bookworm "$root.new" \
      http://deb.debian.org/debian >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; fail "debootstrap failed"; }
    mkdir -p "$root.new/game"
    touch "$root.new/.complete"
    rm -rf "$root"
    mv "$root.new" "$root"
  fi
  # Everything else in a mount namespace of its own: the mounts go with it,
  # and the root stays as it was built.
  exec unshare -m --propagation private env TAPIZOR_IN_NAMESPACE=1 bash "$0" "$@"
fi

# shellcheck source=../scripts/x11.sh
source "$here/../scripts/x11.sh"
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mount -t tmpfs tmpfs "$root/game"
mount --bind /dev "$root/dev"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/.X11-unix"
game=$root/game/base
mkdir -p "$game"
tar xzf "$bundle" -C "$game"
[ ! -e "$root/usr/lib/x86_64-linux-gnu/libQt6Core.so.6" ] || fail "the root has Qt: it proves nothing"

# What every shipped program and library finds, inside the root.
base='^(linux-vdso|ld-linux[-a-z0-9_]*|libc|libm|libpthread|libdl|librt|libresolv|libstdc\+\+|libgcc_s|libX11|libxcb|libXau|libXdmcp|libfontconfig|libexpat|libfreetype|libpng16|libbrotli(dec|common)|libz|libbz2|libGL|libEGL|libOpenGL|libGLX|libGLdispatch)\.so'
shipped=$(cd "$game" && find . -type f \( -name '*.so*' -o -name tapizor.bin -o -name tapizor-prepare \) | sed 's|^\./||')
for file in $shipped; do
  out=$(chroot "$root" ldd "/game/base/$file" 2>&1) || fail "ldd /game/base/$file failed: $out"
  if grep -q "not found" <<<"$out"; then fail "$file: $(grep 'not found' <<<"$out" | tr '\n' ' ')"; fi
  # Its own needs beyond the base come from the bundle (the base libraries'
  # needs are the root's business).
  for name in $(objdump -p "$game/$file" | awk '$1 == "NEEDED" {print $2}'); do
    [[ $name =~ $base ]] && continue
    path=$(awk -v n="$name" '$1 == n && $2 == "=>" {print $3}' <<<"$out")
    [ "${path#/game/base/}" != "$path" ] || fail "$file takes $name from the root ($path), not from the bundle"
  done
  glibc=$(objdump -T "$game/$file" | { grep -o 'GLIBC_[0-9.]*' || true; } | sort -uV | tail -1)
  glibcxx=$(objdump -T "$game/$file" | { grep -o 'GLIBCXX_[0-9.]*' || true; } | sort -uV | tail -1)
  [ -z "$glibc" ] || [ "$(printf '%s\nGLIBC_2.35\n' "$glibc" | sort -V | tail -1)" = GLIBC_2.35 ] ||
    fail "$file needs $glibc"
  [ -z "$glibcxx" ] || [ "$(printf '%s\nGLIBCXX_3.4.30\n' "$glibcxx" | sort -V | tail -1)" = GLIBCXX_3.4.30 ] ||
    fail "$file needs $glibcxx"
done
echo "ok: $(wc -w <<<"$shipped") shipped files find every library, the ones beyond the base in the bundle; none needs more than GLIBC_2.35 and GLIBCXX_3.4.30"

mkdir -p "$root/game/photos"
cp "${pictures[@]}" "$root/game/photos/"
chroot "$root" /game/base/tapizor-prepare --into /game/converted /game/photos >"$work/prepare.log" 2>&1 ||
  { cat "$work/prepare.log"; fail "tapizor-prepare failed in the root"; }
[ "$(ls "$root/game/converted" | wc -l)" -eq ${#pictures[@]} ] ||
  { cat "$work/prepare.log"; fail "tapizor-prepare did not convert every picture"; }
echo "ok: tapizor-prepare converts $(cd "$root/game/photos" && ls | tr '\n' ' ')in the root"

start_xvfb "$work" || fail "no X server"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
"$sample_game" "$game" 30
(cd "$game/textures" && find . -type f ! -iname '*_s.tga' ! -iname '*_local.tga' -exec sha256sum {} + ;
 cd ../tapizor && find . -type f -exec sha256sum {} +) | cut -d' ' -f1 | sort > "$work/before"
chroot "$root" env -i DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb HOME=/tmp /game/base/tapizor.bin \
  >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window '^tapizor 1\.3\.2 \(2007 08 01\)$' "$app_pid") ||
  { cat "$work/app.log"; fail "the window did not appear in the root"; }
xdotool windowfocus --sync "$main" key Return
box=$(wait_window '^tapizor$' "$app_pid") || { cat "$work/app.log"; fail "the final box did not appear"; }
xdotool windowfocus --sync "$box" key Return
rc=0
wait "$app_pid" || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || { cat "$work/app.log"; fail "tapizor.bin exited with $rc"; }
(cd "$game/textures" && find . -type f -exec sha256sum {} + ;
 cd ../tapizor && find . -type f ! -name .tapizor-note -exec sha256sum {} +) | cut -d' ' -f1 | sort > "$work/after"
cmp -s "$work/before" "$work/after" || fail "files were lost or changed by the swap"
echo "ok: tapizor.bin opens its window in the root and a run swaps every texture"
