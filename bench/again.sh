#!/usr/bin/env bash
# Converting a folder of photos again, as a player does after adding a few:
# tapizor-prepare reads each photo for its CRC-32 and finds its picture
# there, decoding none. Prints the time of the first conversion, of the
# conversion again, and of reading the photos alone (cat), each the median
# of --reps runs, and the peak memory of the conversion again. With
# --against PROGRAM, the same for another build of tapizor-prepare (the
# one before, say). scripts/bench calls this.
#
#   bench/again.sh BUILD_DIR [--photos N] [--reps N] [--against PROGRAM]
set -euo pipefail
prepare=$(realpath "$1/tapizor-prepare")
shift
photos=2000
reps=3
against=""
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --against) against=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /var/tmp/tapizor-again-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/median.sh"
seconds() {  # COMMAND...: its wall time
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN {printf "%.3f\n", ns / 1e9}'
}

# One 4-megapixel photo with noise (costly to decode, as real detail is),
# then $photos photos of it, each its own file: a few bytes after the
# image's end, which decoders pass over, make each CRC-32 its own.
/usr/bin/convert -size 2304x1728 -seed 1 gradient:"#603020-#2080c0" -attenuate 0.5 \
  +noise Gaussian -quality 92 "$work/source.jpg"
mkdir "$work/photos"
for i in $(seq "$photos"); do
  { cat "$work/source.jpg"; printf 'photo %d' "$i"; } > "$work/photos/p$i.jpg"
done
mb=$(du -sm "$work/photos" | cut -f1)

echo "| $photos photos of 4 megapixels ($mb MB), median of $reps | first conversion | again | reading them (cat) | peak memory again |"
echo "|---|---|---|---|---|"
for program in "$prepare" $against; do
  first=() again=() read=()
  for _ in $(seq "$reps"); do
    rm -rf "$work/out"
    first+=("$(seconds "$program" --into "$work/out" "$work/photos")")
    again+=("$(seconds "$program" --into "$work/out" "$work/photos")")
    read+=("$(seconds sh -c "cat '$work'/photos/* > /dev/null")")
  done
  peak=$(/usr/bin/time -f %M "$program" --into "$work/out" "$work/photos" 2>&1 >/dev/null | tail -n 1)
  name=$program
  [ "$program" = "$prepare" ] && name="tapizor-prepare (this build)"
  echo "| $name | $(printf '%s\n' "${first[@]}" | median) s | $(printf '%s\n' "${again[@]}" | median) s | $(printf '%s\n' "${read[@]}" | median) s | $((peak / 1024)) MiB |"
done
