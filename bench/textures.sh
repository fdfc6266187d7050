#!/usr/bin/env bash
# tapizor-prepare --textures against unzip taking the same seven folders
# out of one generated pak, both as whole commands, alternated, median of N
# runs each; and the peak memory of each. tapizor-prepare runs twice: with a
# pak000.pk4 of material files of the game's size beside (its whole work),
# and without (the textures alone: it then says no material files were
# found). Prints one Markdown table.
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

mkdir "$work/alone"
"$build/tapizor-make-pak" "$work/pak004.pk4" "$entries"
"$build/tapizor-make-pak" --materials "$work/pak000.pk4" "$entries"
ln "$work/pak004.pk4" "$work/alone/pak004.pk4"
folders=()
for f in base_floor base_wall caves enpro hell mcity outside; do folders+=("textures/$f/*"); done

# Seconds and peak KiB of one whole command, run in a fresh output folder.
measure() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  (cd "$work/out" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null || true)
  tail -n 1 "$work/time"  # GNU time puts a line of the exit status first when not 0
}
: > "$work/ours"
: > "$work/alone.times"
: > "$work/unzip"
for _ in $(seq "$reps"); do
  measure "$build/tapizor-prepare" --textures --into textures "$work/pak004.pk4" >> "$work/ours"
  wanted=$(find "$work/out/textures" -type f | wc -l)
  materials=$(ls "$work/out/materials" | wc -l)
  measure "$build/tapizor-prepare" --textures --into textures "$work/alone/pak004.pk4" >> "$work/alone.times"
  measure unzip -o -q "$work/pak004.pk4" "${folders[@]}" >> "$work/unzip"
done
unzipped=$(find "$work/out/textures" -type f | wc -l)
size=$(du -m "$work/pak004.pk4" | cut -f1)
ours=$(cut -d' ' -f1 "$work/ours" | median)
alone=$(cut -d' ' -f1 "$work/alone.times" | median)
theirs=$(cut -d' ' -f1 "$work/unzip" | median)
peak() { echo $(( $(cut -d' ' -f2 "$1" | sort -n | tail -1) / 1024 )); }
echo
echo "| $entries entries, $size MB pak, 60 material files of 4 MB beside, median of $reps | time | peak memory |"
echo "|---|---|---|"
echo "| tapizor-prepare --textures ($wanted textures, $materials material files) | $ours s | $(peak "$work/ours") MiB |"
echo "| tapizor-prepare --textures, the textures alone (no pak000.pk4 beside) | $alone s | $(peak "$work/alone.times") MiB |"
echo "| unzip -o -q, the seven folders ($unzipped files, specials too) | $theirs s | $(peak "$work/unzip") MiB |"
awk -v a="$ours" -v b="$alone" -v c="$theirs" 'BEGIN {
  printf "\nthe material step: %.2fx the textures alone; the textures alone / unzip: %.2fx\n", a / b, b / c }'
