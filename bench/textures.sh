#!/usr/bin/env bash
# tapizor-prepare --textures against unzip taking the same seven folders
# out of one generated pak, both as whole commands, alternated, median of N
# runs each; and the peak memory of each. tapizor-prepare runs twice: with a
# pak000.pk4 of material files of the game's size and proportions beside
# (its whole work: only the walls' pictures come out), and without (every
# image of the seven folders comes out, and it says no material files were
# found). After each, the window's copy run (the engine, as
# tapizor-bench times it) on what came out, with 12 pictures of 512x512
# (768 KiB each): its time and the textures folder's size after it. With
# --before, an older build's tapizor-prepare does the same on the same paks.
# Prints one Markdown table.
# scripts/bench calls this.
#
#   bench/textures.sh BUILD_DIR [--entries N] [--reps N] [--before OLD_BUILD_DIR]
set -euo pipefail
build=$(realpath "$1")
shift
entries=2600  # about 2,000 of them in the seven folders, the rest beside
reps=3
before=""
while [ $# -gt 0 ]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /var/tmp/tapizor-textures-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/median.sh"

mkdir "$work/alone" "$work/pictures"
"$build/tapizor-make-pak" "$work/pak004.pk4" "$entries"
"$build/tapizor-make-pak" --materials "$work/pak000.pk4" "$entries"
ln "$work/pak004.pk4" "$work/alone/pak004.pk4"
for i in $(seq 12); do  # as tapizor-prepare makes them: 18 bytes of header, 512x512x3
  { printf '\0\0\2\0\0\0\0\0\0\0\0\0\0\2\0\2\30\40'; head -c $((512 * 512 * 3)) /dev/urandom; } \
    > "$work/pictures/p$i.tga"
done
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
# The copy run on what the last command put in out/textures: seconds, and
# the folder's MB after it (into FILE.run).
copy_run() {
  cp -r "$work/pictures" "$work/out/tapizor"
  sync
  echo "$("$build/tapizor-bench" engine "$work/out" copy) $(du -sm "$work/out/textures" | cut -f1)" >> "$1.run"
}
# One row's command, by name: tapizor-prepare of BUILD on the paks, or alone.
row() {
  local file=$work/r.$1 prepare=$2 pak=$3
  measure "$prepare" --textures --into textures "$pak" >> "$file"
  find "$work/out/textures" -type f | wc -l > "$file.count"
  copy_run "$file"
}
rows=(ours alone)
[ -z "$before" ] || rows+=(before before-alone)
for r in "${rows[@]}" unzip; do : > "$work/r.$r"; : > "$work/r.$r.run"; done
for _ in $(seq "$reps"); do
  row ours "$build/tapizor-prepare" "$work/pak004.pk4"
  materials=$(ls "$work/out/materials" | wc -l)
  row alone "$build/tapizor-prepare" "$work/alone/pak004.pk4"
  if [ -n "$before" ]; then
    row before "$before/tapizor-prepare" "$work/pak004.pk4"
    row before-alone "$before/tapizor-prepare" "$work/alone/pak004.pk4"
  fi
  measure unzip -o -q "$work/pak004.pk4" "${folders[@]}" >> "$work/r.unzip"
  find "$work/out/textures" -type f | wc -l > "$work/r.unzip.count"
done
size=$(du -m "$work/pak004.pk4" | cut -f1)
seconds() { cut -d' ' -f1 "$1" | median; }
peak() { echo $(( $(cut -d' ' -f2 "$1" | sort -n | tail -1) / 1024 )); }
line() {  # NAME FILE: time, memory, files, and the copy run after it
  local run="-" disk="-"
  local file=$work/r.$2
  if [ -s "$file.run" ]; then
    run="$(seconds "$file.run" | awk '{printf "%.2f", $1}') s"
    disk="$(cut -d' ' -f2 "$file.run" | median) MB"
  fi
  echo "| $1 | $(seconds "$file") s | $(peak "$file") MiB | $(cat "$file.count") | $run | $disk |"
}
echo
echo "| $entries entries, $size MB pak, 60 material files of 4 MB beside, median of $reps | time | peak memory | files out | copy run after it | textures after it |"
echo "|---|---|---|---|---|---|"
line "tapizor-prepare --textures ($materials material files written)" ours
line "tapizor-prepare --textures, no material files (pak004.pk4 alone)" alone
if [ -n "$before" ]; then
  line "before: tapizor-prepare --textures" before
  line "before: tapizor-prepare --textures, pak004.pk4 alone" before-alone
fi
line "unzip -o -q, the seven folders (specials too)" unzip
awk -v a="$(seconds "$work/r.ours")" -v b="$(seconds "$work/r.alone")" -v c="$(seconds "$work/r.unzip")" 'BEGIN {
  printf "\nwith the material files / pak004.pk4 alone: %.2fx; pak004.pk4 alone / unzip: %.2fx\n", a / b, b / c }'
