#!/usr/bin/env bash
# tapizor-prepare --undo after the window's run, on a generated pak in the
# game's proportions (about 2,000 textures of the seven folders out of it,
# with --textures) and 12 pictures of 512x512 carrying tapizor-prepare's
# record: after the swap and after the copy (the engine's run, as
# tapizor-bench times it), median of N runs each, with its peak memory and
# its summary line. Prints one Markdown table.
# scripts/bench calls this.
#
#   bench/undo.sh BUILD_DIR [--entries N] [--reps N]
set -euo pipefail
build=$(realpath "$1")
shift
entries=2600
reps=3
while [ $# -gt 0 ]; do
  case $1 in
    --entries) entries=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d /var/tmp/tapizor-undo-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

mkdir "$work/pictures" "$work/game"
"$build/tapizor-make-pak" "$work/game/pak004.pk4" "$entries"
"$build/tapizor-make-pak" --materials "$work/game/pak000.pk4" "$entries"
for i in $(seq 12); do  # as tapizor-prepare writes them: the record in the ID field
  record=$(printf 'tapizor-prepare photo %08x 3000000 IMG_%04d.JPG' "$i" "$i")
  { printf "\\x$(printf %02x ${#record})\\0\\2\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\2\\0\\2\\30\\40%s" "$record"
    head -c $((512 * 512 * 3)) /dev/urandom; } > "$work/pictures/IMG_$(printf %04d "$i").tga"
done

# One run: the game folder as --textures leaves it, the window's run by
# METHOD, then --undo timed (seconds and peak KiB into r.METHOD), its
# summary line into r.METHOD.line.
once() {
  local method=$1
  rm -rf "$work/game/textures" "$work/game/materials" "$work/game/tapizor"
  "$build/tapizor-prepare" --textures --into "$work/game/textures" "$work/game/pak004.pk4" > /dev/null || true
  find "$work/game/textures" -type f | wc -l > "$work/r.$method.count"
  cp -r "$work/pictures" "$work/game/tapizor"
  "$build/tapizor-bench" engine "$work/game" "$method" > /dev/null
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/tapizor-prepare" --undo --into "$work/game/textures" \
    > "$work/out" || true
  tail -n 1 "$work/time" >> "$work/r.$method"
  grep 'pictures back in' "$work/out" | sed "s|$work/game/||" > "$work/r.$method.line"
}
for m in swap copy; do : > "$work/r.$m"; done
for _ in $(seq "$reps"); do once swap; once copy; done
echo
echo "| --undo, $entries entries in the pak, 12 pictures, median of $reps | textures out | time | peak memory | its summary |"
echo "|---|---|---|---|---|"
for m in swap copy; do
  echo "| after the $m | $(cat "$work/r.$m.count") | $(cut -d' ' -f1 "$work/r.$m" | median) s | $(( $(cut -d' ' -f2 "$work/r.$m" | sort -n | tail -1) / 1024 )) MiB | $(cat "$work/r.$m.line") |"
done
