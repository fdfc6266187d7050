#!/usr/bin/env bash
# tapizor-prepare against vipsthumbnail and ImageMagick on camera-sized
# photos: N photos each of 12, 24 and 48 megapixels (every other one stored
# sideways with EXIF orientation 6), at --size 512 and 2048, each tool as a
# whole command over the whole set (vipsthumbnail with --smartcrop=centre,
# the form of --crop centre its Debian 12 version takes), alternated, median of R runs; time per
# photo and peak memory. All three make the centre square: tapizor-prepare
# a TGA, vipsthumbnail a PPM (uncompressed, like the TGA), ImageMagick a TGA,
# with and without the JPEG size hint. Prints one Markdown table; then
# the quality of each tool's result for the first (upright) photo of each
# size: PSNR against the exact linear-light average of the same crop
# (tapizor-quality), as a second table.
#
#   bench/photos.sh BUILD_DIR [--photos N] [--reps R] [--sizes "12 24 48"]
set -euo pipefail
prepare=$(realpath "$1/tapizor-prepare")
quality=$(realpath "$1/tapizor-quality")
shift
sizes="12 24 48"
source "$(dirname "$0")/photos-common.sh"
work=$(mktemp -d /var/tmp/tapizor-photos-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a whole command, prints "seconds peak-KiB".
measure() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }

run_vips() {  # DIR OUT SIZE
  for f in "$1"/*.jpg; do
    vipsthumbnail "$f" --size "$3x$3" --smartcrop=centre -o "$2/%s.ppm"
  done
}
run_magick() {  # DIR OUT SIZE HINT
  # Scaled to cover the square, then its centre cut out (ImageMagick's own
  # way, right with the size hint too, where the decoded photo is smaller).
  for f in "$1"/*.jpg; do
    "$convert" ${4:+-define jpeg:size=$(( $3 * 2 ))x$(( $3 * 2 ))} "$f" -auto-orient +repage \
      -resize "$3x$3^" -gravity center -extent "$3x$3" +repage \
      -type TrueColor -compress None "$2/$(basename "$f" .jpg).tga"
  done
}
export -f run_vips run_magick
export convert

echo "| photos, --size | tapizor-prepare | vipsthumbnail | ImageMagick, jpeg:size hint | ImageMagick | tapizor-prepare / vips |"
echo "|---|---|---|---|---|---|"
for mp in $sizes; do
  dir=$work/mp$mp
  make_photos "$dir" "$mp"
  for size in 512 2048; do
    for tool in ours vips hint magick; do : > "$work/$tool"; done
    for _ in $(seq "$reps"); do
      for tool in ours vips hint magick; do
        rm -rf "$work/out"; mkdir "$work/out"
        case $tool in
          ours) measure "$prepare" --size "$size" --into "$work/out" "$dir" >> "$work/$tool" ;;
          vips) measure bash -c "run_vips $dir $work/out $size" >> "$work/$tool" ;;
          hint) measure bash -c "run_magick $dir $work/out $size hint" >> "$work/$tool" ;;
          magick) measure bash -c "run_magick $dir $work/out $size" >> "$work/$tool" ;;
        esac
      done
    done
    cell() {
      local t k
      t=$(cut -d' ' -f1 < "$work/$1" | median)
      k=$(cut -d' ' -f2 < "$work/$1" | sort -n | tail -n 1)
      awk -v t="$t" -v n="$photos" -v k="$k" 'BEGIN {printf "%.0f ms, %d MiB", t * 1000 / n, k / 1024}'
    }
    ratio=$(awk -v a="$(cut -d' ' -f1 < "$work/ours" | median)" -v b="$(cut -d' ' -f1 < "$work/vips" | median)" \
      'BEGIN {printf "%.2fx", a / b}')
    echo "| $photos x $mp MP, $size | $(cell ours) | $(cell vips) | $(cell hint) | $(cell magick) | $ratio |"
    # Quality, on the first photo (stored upright); vips writes a PNG here.
    q=$work/quality
    rm -rf "$q"; mkdir "$q"
    "$prepare" --size "$size" --into "$q" "$dir/photo1.jpg" >/dev/null
    vipsthumbnail "$dir/photo1.jpg" --size "${size}x$size" --smartcrop=centre -o "$q/vips.png"
    mkdir "$q/one" "$q/hint" "$q/magick"
    ln -s "$dir/photo1.jpg" "$q/one/"
    run_magick "$q/one" "$q/hint" "$size" hint
    run_magick "$q/one" "$q/magick" "$size"
    "$quality" "$dir/photo1.jpg" "$size" "$q/vips.png" "$q/hint/photo1.tga" "$q/magick/photo1.tga" |
      awk -v row="1 x $mp MP, $size" '{v[NR] = $2} END {printf "| %s | %s | %s | %s | %s |\n", row, v[1], v[2], v[3], v[4]}' \
      >> "$work/psnr"
  done
done
echo
echo "| PSNR (dB), photo, --size | tapizor-prepare | vipsthumbnail | ImageMagick, jpeg:size hint | ImageMagick |"
echo "|---|---|---|---|---|"
cat "$work/psnr"
