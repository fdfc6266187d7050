# What bench/photos.sh and bench/photos-windows.sh share, sourced by each
# with the arguments it leaves: the options --photos N, --reps R and
# --sizes "MP MP..." (setting photos, reps and sizes, whose default each
# sets first), the median, and the photos themselves.
photos=10
reps=5
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
source "$(dirname "${BASH_SOURCE[0]}")/median.sh"
convert=/usr/bin/convert  # not a convert found first on PATH

# $photos camera-sized photos of MP megapixels (4:3) into DIR: a gradient
# with noise, quality 92, every other one stored sideways (EXIF 6).
make_photos() {  # DIR MP
  local w h i orient
  mkdir -p "$1"
  w=$(awk -v m="$2" 'BEGIN {printf "%d", sqrt(m * 1e6 * 4 / 3)}')
  h=$(( w * 3 / 4 ))
  for i in $(seq "$photos"); do
    orient=TopLeft
    [ $((i % 2)) -eq 0 ] && orient=RightTop
    "$convert" -size "${w}x${h}" -seed "$i" gradient:"#603020-#2080c0" -attenuate 0.5 \
      +noise Gaussian -orient "$orient" -quality 92 "$1/photo$i.jpg"
  done
}
