#!/usr/bin/env bash
# Measures the walk, the run and the window on generated game folders and
# prints one table (Markdown). scripts/bench builds and calls this.
#
#   bench/run.sh BUILD_DIR [--sizes "1000 10000 100000"] [--reps N]
#                [--dir DIR] [--data FILE]
#
# Every figure is the median of N runs. Ratios are taken within one run of
# this script: the machine is shared, so absolute times say little.
set -euo pipefail
source "$(dirname "$0")/../scripts/x11.sh"
bench=$(realpath "$1/tapizor-bench")
walker=$(realpath "$1/tapizor-walk")
shift
sizes="1000 10000 100000"
reps=5
dir=""
data=""
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# On the local disk, not in memory: the run is about real file operations.
work=$(mktemp -d "${dir:-/var/tmp}/tapizor-bench.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
us_per() { awk -v s="$1" -v n="$2" 'BEGIN {printf "%.1f", s * 1e6 / n}'; }
ms() { awk -v s="$1" 'BEGIN {printf "%.1f", s * 1e3}'; }

# Seconds a whole command takes, process start included.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN {printf "%.6f\n", ns / 1e9}'
}
window() { # PLATFORM GAME METHOD
  if [ "$1" = offscreen ]; then
    QT_QPA_PLATFORM=offscreen "$bench" window "$2" "$3" 2>/dev/null
  else
    QT_QPA_PLATFORM=xcb "$bench" window "$2" "$3" 2>/dev/null
  fi
}

# The game as no run has left it a note: the run then puts nothing back
# first, whatever the run before it did.
fresh() { rm -f "$game/tapizor/.tapizor-note"; }

declare -A row
columns=()
for n in $sizes; do
  columns+=("$n")
  game=$work/game$n
  "$bench" make "$game" "$n" 200
  sync
  "$walker" "$game/textures" > /dev/null  # warm the caches both walks read

  walk=$(for _ in $(seq "$reps"); do timed "$walker" "$game/textures"; done | median)
  find=$(for _ in $(seq "$reps"); do timed find "$game/textures" -iname '*.tga'; done | median)
  row[walk,$n]="$(ms "$walk") / $(ms "$find") ms = $(ratio "$walk" "$find")x"

  for method in swap copy; do
    # The floors: the bare system calls. The swap has two: three renames,
    # and one look for the temporary name plus one exchange.
    floors=("$method")
    [ "$method" = swap ] && floors=(swap exchange)
    : > "$work/engine"
    for floor in "${floors[@]}"; do : > "$work/bare-$floor"; done
    : > "$work/again"
    for _ in $(seq "$reps"); do  # alternated, so drift hits all alike
      # A run on a game with no earlier run's note (as the first run); then
      # one that first puts the swaps of the one before back.
      fresh
      "$bench" engine "$game" "$method" >> "$work/engine"
      [ "$method" = swap ] && "$bench" engine "$game" swap >> "$work/again"
      for floor in "${floors[@]}"; do "$bench" bare "$game" "$floor" >> "$work/bare-$floor"; done
    done
    engine=$(median < "$work/engine")
    if [ "$method" = swap ]; then
      again=$(median < "$work/again")
      exchange=$(median < "$work/bare-exchange")
      row[swap-again,$n]="$(us_per "$again" "$n") / $(us_per "$exchange" "$n") us = $(ratio "$again" "$exchange")x"
    fi
    for floor in "${floors[@]}"; do
      bare=$(median < "$work/bare-$floor")
      row[$method-$floor,$n]="$(us_per "$engine" "$n") / $(us_per "$bare" "$n") us = $(ratio "$engine" "$bare")x"
      [ -n "$data" ] && echo "$n floor-$floor $(us_per "$bare" "$n")" >> "$data"
      [ "$floor" = swap ] && three_renames=$bare
    done
    for platform in offscreen xvfb; do
      win=$(for _ in $(seq "$reps"); do fresh; window "$platform" "$game" "$method"; done | median)
      row[$method-$platform,$n]="$(us_per "$win" "$n") us = $(ratio "$win" "$engine")x"
      if [ "$method" = swap ]; then
        row[swap-$platform-floor,$n]="$(ratio "$win" "$three_renames")x"
      fi
      [ -n "$data" ] && echo "$n $method-$platform $(us_per "$win" "$n")" >> "$data"
    done
    [ -n "$data" ] && echo "$n $method-engine $(us_per "$engine" "$n")" >> "$data"
  done

  if [ "$n" = "${sizes##* }" ]; then  # peak memory at the largest size
    fresh
    mem_engine=$(/usr/bin/time -f %M "$bench" engine "$game" swap 2>&1 >/dev/null | tail -n 1)
    fresh
    mem_window=$(/usr/bin/time -f %M "$bench" window "$game" swap 2>&1 >/dev/null | tail -n 1)
  fi
  rm -rf "$game"
done

header="| per texture, median of $reps |"
rule="|---|"
for n in "${columns[@]}"; do header+=" $n textures |"; rule+="---|"; done
echo "$header"
echo "$rule"
line() { # LABEL KEY
  local out="| $1 |"
  for n in "${columns[@]}"; do out+=" ${row[$2,$n]} |"; done
  echo "$out"
}
line "walk of the whole tree: tapizor-walk / find -iname" walk
line "swap: engine / bare three-renameat2 loop" swap-swap
line "swap: engine / bare lstat + exchange loop" swap-exchange
line "swap after a swap (put back first) / bare lstat + exchange loop" swap-again
line "copy: engine / bare kernel-copy loop" copy-copy
line "swap in the window, offscreen / engine" swap-offscreen
line "swap in the window, Xvfb / engine" swap-xvfb
line "swap in the window, offscreen / three-rename loop" swap-offscreen-floor
line "swap in the window, Xvfb / three-rename loop" swap-xvfb-floor
line "copy in the window, offscreen / engine" copy-offscreen
line "copy in the window, Xvfb / engine" copy-xvfb
echo
echo "peak memory at ${sizes##* } textures (swap): engine $((mem_engine / 1024)) MiB, window under Xvfb $((mem_window / 1024)) MiB"
