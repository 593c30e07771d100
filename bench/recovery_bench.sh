#!/usr/bin/env bash
# The recovery record's cost: for an archive of SIZE_MB, the bytes the record
# adds per MB of archive and the seconds per MB that rarfmt rr takes to make
# it, at 1, 3 and 10%; then the seconds per MB of rarfmt r repairing a burst
# of damage as large as the 3% record can take, and of removing the record.
# Best of RUNS.
#
#   RUNS=3 bench/recovery_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
size_mb=${2:-50}
runs=${RUNS:-3}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "recovery_bench: $rarfmt not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/recovery-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for i in $(seq 1 "$size_mb"); do head -c 1048576 /dev/urandom > "$work/in/part$i.bin"; done
(cd "$work/in" && "$rarfmt" a -q -m1 "$work/plain.rar" part*.bin)
bytes=$(stat -c %s "$work/plain.rar")
mb=$(echo "$bytes / 1048576" | bc -l)

best() {
  local best="" t0 t1 t
  for _ in $(seq 1 "$runs"); do
    "$1" setup
    t0=$(date +%s.%N)
    "$1" run > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

percent=3
protect() { if [ "$1" = setup ]; then cp "$work/plain.rar" "$work/a.rar"; else "$rarfmt" rr "$work/a.rar" "$percent"; fi; }
strip() { if [ "$1" = setup ]; then cp "$work/protected.rar" "$work/a.rar"; else "$rarfmt" rr "$work/a.rar" 0; fi; }
repair() {
  if [ "$1" = setup ]; then rm -f "$work/fixed.rar"; else "$rarfmt" r "$work/damaged.rar" "$work/fixed.rar"; fi
}

printf 'archive: %d bytes (%d MB of random data), best of %d\n' "$bytes" "$size_mb" "$runs"
printf '%-36s %12s %10s %9s\n' "operation" "bytes/MB" "s/MB" "MB/s"
for percent in 1 3 10; do
  t=$(best protect)
  added=$(( $(stat -c %s "$work/a.rar") - bytes ))
  [ "$percent" = 3 ] && cp "$work/a.rar" "$work/protected.rar"
  printf '%-36s %12.0f %10.4f %9.1f\n' "rarfmt rr $percent%" "$(echo "$added / $mb" | bc -l)" \
    "$(echo "$t / $mb" | bc -l)" "$(echo "$mb / $t" | bc -l)"
done
# A burst as large as the 3% record's parity (less a sector), in the middle.
python3 - "$work/protected.rar" "$work/damaged.rar" "$bytes" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
size = int(sys.argv[3])
sector = 512
while (size + sector - 1) // sector > 65536: sector *= 2
sectors = (size + sector - 1) // sector
parity = -(-sectors * 3 // 100)
groups = -(-(sectors + parity) // 254)
burst = (groups * -(-parity // groups) - 1) * sector
start = size // 2
for i in range(start, start + burst): data[i] ^= 0xFF
open(sys.argv[2], 'wb').write(data)
PY
t=$(best repair)
cmp -s "$work/fixed.rar" "$work/protected.rar" || { echo "recovery_bench: the repaired copy differs" >&2; exit 1; }
printf '%-36s %12s %10.4f %9.1f\n' "rarfmt r of a 3% burst" "-" "$(echo "$t / $mb" | bc -l)" "$(echo "$mb / $t" | bc -l)"
t=$(best strip)
printf '%-36s %12s %10.4f %9.1f\n' "rarfmt rr 0 (remove the record)" "-" "$(echo "$t / $mb" | bc -l)" "$(echo "$mb / $t" | bc -l)"
