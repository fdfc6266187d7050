#!/usr/bin/env bash
# tapizor-prepare.exe under Wine against the Linux build on the same
# camera-sized photos (N each of 12 and 24 megapixels, every other one
# stored sideways with EXIF orientation 6, as bench/photos.sh makes them),
# at --size 512, each program as one whole command over the set,
# alternated, median of R runs: time per photo and the exe's time over the
# Linux build's. Wine's start is part of the exe's time, as a player pays
# it. OTHER.exe, when given, is timed in the same rounds (an older build, to
# compare against).
#
#   bench/photos-windows.sh BUILD_DIR WINDOWS_EXE [OTHER.exe] [--photos N] [--reps R] [--sizes "12 24"]
set -euo pipefail
linux=$(realpath "$1/tapizor-prepare")
exe=$(realpath "$2")
shift 2
other=""
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  other=$(realpath "$1")
  shift
fi
sizes="12 24"
source "$(dirname "$0")/photos-common.sh"
work=$(mktemp -d /var/tmp/tapizor-photos-windows.XXXXXX)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# Elapsed seconds of a whole command.
measure() { /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -n 1; }

# A prefix of its own, its server kept running between the runs (as it is
# on Windows, where the system is up already).
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -i >/dev/null 2>&1

tools="linux exe"
[ -n "$other" ] && tools="$tools other"
header="| photos, --size 512 | Linux build | tapizor-prepare.exe under Wine |"
rule="|---|---|---|"
[ -n "$other" ] && header="$header $(basename "$other") under Wine |" && rule="$rule---|"
echo "$header exe / Linux |"
echo "$rule---|"
for mp in $sizes; do
  dir=$work/mp$mp
  make_photos "$dir" "$mp"
  for tool in $tools; do : > "$work/$tool"; done
  for _ in $(seq "$reps"); do
    for tool in $tools; do
      rm -rf "$work/out"; mkdir "$work/out"
      case $tool in
        linux) measure "$linux" --into "$work/out" "$dir" >> "$work/$tool" ;;
        exe) measure wine "$exe" --into "$work/out" "$dir" >> "$work/$tool" ;;
        other) measure wine "$other" --into "$work/out" "$dir" >> "$work/$tool" ;;
      esac
      [ "$(ls "$work/out" | wc -l)" -eq "$photos" ] || { echo "$tool did not convert every photo" >&2; exit 1; }
    done
  done
  cell() { awk -v t="$(median < "$work/$1")" -v n="$photos" 'BEGIN {printf "%.0f ms", t * 1000 / n}'; }
  row="| $photos x $mp MP | $(cell linux) | $(cell exe) |"
  [ -n "$other" ] && row="$row $(cell other) |"
  ratio=$(awk -v a="$(median < "$work/exe")" -v b="$(median < "$work/linux")" 'BEGIN {printf "%.2fx", a / b}')
  echo "$row $ratio |"
done
