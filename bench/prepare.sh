#!/usr/bin/env bash
# Time per picture of tapizor-prepare on 12-megapixel JPEG photos, against
# ImageMagick making the same output (turned by EXIF, centre-cropped,
# scaled to 512x512, written as uncompressed true-colour TGA); peak memory
# of each. Then tapizor-prepare with one worker (--jobs 1) against its
# default (one a hardware thread) on 12- and 24-megapixel photos, and the
# memory estimate its budget goes by against what each photo's decode
# takes (tapizor-wall-cost). Prints Markdown tables. scripts/bench calls
# this.
#
#   bench/prepare.sh BUILD_DIR [--photos N] [--reps N]
set -euo pipefail
prepare=$(realpath "$1/tapizor-prepare")
wall_cost=$(realpath "$1/tapizor-wall-cost")
shift
photos=6
reps=3
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /var/tmp/tapizor-prepare-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/median.sh"

# Photos as a camera writes them: 4000x3000, detailed (noise is costly to
# decode, as real detail is), every other one stored sideways with an EXIF
# orientation of 6.
mkdir "$work/photos"
for i in $(seq "$photos"); do
  orient=TopLeft
  [ $((i % 2)) -eq 0 ] && orient=RightTop
  convert -size 4000x3000 -seed "$i" plasma:fractal -attenuate 0.4 +noise Gaussian \
    -orient "$orient" -quality 92 "$work/photos/photo$i.jpg"
done

# seconds and peak KiB of a whole command, as "S K"
measure() {
  /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1
}
magick_all() {
  for f in "$work"/photos/*.jpg; do
    convert "$f" -auto-orient -gravity center -crop 3000x3000+0+0 +repage -resize 512x512 \
      -type TrueColor -compress None "$work/magick/$(basename "$f" .jpg).tga"
  done
}
export -f magick_all
export work

: > "$work/ours"; : > "$work/theirs"
for _ in $(seq "$reps"); do  # alternated, so drift hits both alike
  rm -rf "$work/out" "$work/magick"; mkdir "$work/magick"
  measure "$prepare" --into "$work/out" "$work/photos" >> "$work/ours"
  measure bash -c magick_all >> "$work/theirs"
done
# Same pictures: both 512x512 true-colour TGA.
for f in "$work"/out/*.tga; do
  [ "$(identify -format %wx%h "$f")" = 512x512 ] || { echo "unexpected size of $f" >&2; exit 1; }
done

ours=$(cut -d' ' -f1 < "$work/ours" | median)
theirs=$(cut -d' ' -f1 < "$work/theirs" | median)
ours_kib=$(cut -d' ' -f2 < "$work/ours" | sort -n | tail -n 1)
theirs_kib=$(cut -d' ' -f2 < "$work/theirs" | sort -n | tail -n 1)
per() { awk -v s="$1" -v n="$photos" 'BEGIN {printf "%.0f ms", s * 1000 / n}'; }
echo "| $photos photos of 12 megapixels, median of $reps | time per picture | peak memory |"
echo "|---|---|---|"
echo "| tapizor-prepare | $(per "$ours") | $((ours_kib / 1024)) MiB |"
echo "| ImageMagick convert -auto-orient -crop -resize | $(per "$theirs") | $((theirs_kib / 1024)) MiB |"
awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "\ntapizor-prepare / ImageMagick: %.2fx the time\n", a / b}'

# One worker against the default, whole commands alternated: wall time and
# peak memory of each, on photos of 12 and 24 megapixels.
threads=$(nproc)
echo
echo "| $photos photos, median of $reps | --jobs 1 | default ($threads workers) | --jobs 1 / default | peak, --jobs 1 | peak, default |"
echo "|---|---|---|---|---|---|"
for mp in 12 24; do
  size=4000x3000
  [ "$mp" = 24 ] && size=6000x4000
  rm -rf "$work/jobs"; mkdir "$work/jobs"
  for i in $(seq "$photos"); do
    convert -size "$size" -seed "$((i + 100))" plasma:fractal -attenuate 0.4 +noise Gaussian \
      -quality 92 "$work/jobs/photo$i.jpg"
  done
  : > "$work/one"; : > "$work/all"
  for _ in $(seq "$reps"); do
    rm -rf "$work/out"; measure "$prepare" --jobs 1 --into "$work/out" "$work/jobs" >> "$work/one"
    rm -rf "$work/out"; measure "$prepare" --into "$work/out" "$work/jobs" >> "$work/all"
  done
  one=$(cut -d' ' -f1 < "$work/one" | median)
  all=$(cut -d' ' -f1 < "$work/all" | median)
  peak() { echo $(( $(cut -d' ' -f2 < "$1" | sort -n | tail -n 1) / 1024 )); }
  echo "| $mp megapixels | $one s | $all s | $(awk -v a="$one" -v b="$all" 'BEGIN {printf "%.2fx", a / b}') | $(peak "$work/one") MiB | $(peak "$work/all") MiB |"
  cp "$work/jobs/photo1.jpg" "$work/cost-$mp.jpg"
done
echo
"$wall_cost" "$work"/cost-*.jpg
