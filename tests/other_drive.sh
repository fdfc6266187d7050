#!/usr/bin/env bash
# Gives Wine a drive letter on another file system (the shared-memory
# tmpfs) and runs other_drive_test.exe on it: moves to it, and kills during
# them. Run by scripts/wine-run (ctest --test-dir build-win).
# Usage: other_drive.sh PROGRAM [--kills N]; exits 77 (skipped) where there
# is no second file system.
set -euo pipefail
program=$1
shift
if [ ! -w /dev/shm ] || [ "$(stat -c %d /dev/shm)" = "$(stat -c %d .)" ]; then
  echo "skipped: no second file system (/dev/shm) to give a drive letter"
  exit 77
fi
devices=${WINEPREFIX:-$HOME/.wine}/dosdevices
letter=""
for l in t u v w x y; do
  if ln -s "/dev/null" "$devices/$l:" 2>/dev/null; then letter=$l; break; fi
done
[ -n "$letter" ] || { echo "no free drive letter in $devices"; exit 1; }
drive=$(mktemp -d /dev/shm/tapizor-drive.XXXXXX)
trap 'rm -f "$devices/$letter:"; rm -rf "$drive"' EXIT
ln -sfn "$drive" "$devices/$letter:"
${TAPIZOR_RUNNER:-} "./$program" "$letter:\\" "$@"
