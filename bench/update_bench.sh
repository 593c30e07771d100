#!/usr/bin/env bash
# Updating an archive that is not solid copies its entries block by block:
# adding one small file to an archive of SIZE_MB should take about as long as
# copying that many bytes. Prints the best of RUNS for `cp` of the archive
# (with a flush to the disk, as the update flushes its result), for
# `rarfmt a` of one small file into it, and for `rarfmt d` of that file.
#
#   RUNS=5 bench/update_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
size_mb=${2:-50}
runs=${RUNS:-5}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "update_bench: $rarfmt not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/update-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
# Incompressible data in 1 MB files: the archive is as large as its input.
for i in $(seq 1 "$size_mb"); do head -c 1048576 /dev/urandom > "$work/in/part$i.bin"; done
echo "a small file that is added and deleted again" > "$work/in/small.txt"
(cd "$work/in" && "$rarfmt" a -q -m1 "$work/a.rar" part*.bin)
bytes=$(stat -c %s "$work/a.rar")

# Seconds of the fastest of $runs runs of "$@".
best() {
  local best="" t0 t1 t
  for _ in $(seq 1 "$runs"); do
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

copy() { cp "$work/a.rar" "$work/copy.rar" && sync -d "$work/copy.rar" && rm -f "$work/copy.rar"; }
add() { "$rarfmt" a -q -y -C "$work/in" "$work/a.rar" small.txt; }
delete() { "$rarfmt" d "$work/a.rar" small.txt; }
add_and_delete() { add && delete; }

add > /dev/null && delete > /dev/null  # warm the cache
t_copy=$(best copy)
t_add=$(best add)
t_cycle=$(best add_and_delete)

printf 'archive: %d bytes (%d MB of random data in %d entries), best of %d\n' "$bytes" "$size_mb" "$size_mb" "$runs"
printf '%-34s %8s %9s\n' "operation" "seconds" "MB/s"
for row in "cp + flush of the archive:$t_copy" "rarfmt a of one small file:$t_add" "rarfmt a, then rarfmt d of it:$t_cycle"; do
  name=${row%%:*}
  t=${row##*:}
  printf '%-34s %8.3f %9.1f\n' "$name" "$t" "$(echo "$bytes / 1048576 / $t" | bc -l)"
done
