#!/usr/bin/env bash
# tapizor-prepare --textures against unzip taking the same seven folders
# out of one generated pak, both as whole commands, alternated, median of N
# runs each; and the peak memory of each. Prints one Markdown table.
# scripts/bench calls this.
#
#   bench/textures.sh BUILD_DIR [--entries N] [--reps N]
set -euo pipefail
build=$(realpath "$1")
shift
entries=2600  # about 2,000 of them in the seven folders, the rest beside
reps=3
while [ $# -gt 0 ]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /var/tmp/tapizor-textures-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

"$build/tapizor-make-pak" "$work/pak004.pk4" "$entries"
folders=()
for f in base_floor base_wall caves enpro hell mcity outside; do folders+=("textures/$f/*"); done

# Seconds and peak KiB of one whole command, run in a fresh output folder.
measure() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  (cd "$work/out" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null)
  cat "$work/time"
}
: > "$work/ours"
: > "$work/unzip"
for _ in $(seq "$reps"); do
  measure "$build/tapizor-prepare" --textures --into textures "$work/pak004.pk4" >> "$work/ours"
  wanted=$(find "$work/out/textures" -type f | wc -l)
  measure unzip -o -q "$work/pak004.pk4" "${folders[@]}" >> "$work/unzip"
done
unzipped=$(find "$work/out/textures" -type f | wc -l)
size=$(du -m "$work/pak004.pk4" | cut -f1)
ours=$(cut -d' ' -f1 "$work/ours" | median)
theirs=$(cut -d' ' -f1 "$work/unzip" | median)
echo
echo "| $entries entries, $size MB pak, median of $reps | time | peak memory |"
echo "|---|---|---|"
echo "| tapizor-prepare --textures ($wanted files) | $ours s | $(( $(cut -d' ' -f2 "$work/ours" | sort -n | tail -1) / 1024 )) MiB |"
echo "| unzip -o -q, the seven folders ($unzipped files, specials too) | $theirs s | $(( $(cut -d' ' -f2 "$work/unzip" | sort -n | tail -1) / 1024 )) MiB |"
awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "\ntapizor-prepare --textures / unzip: %.2fx\n", a / b}'
