#!/usr/bin/env bash
# The cost of AES in RAR 2.9 archives, which nothing here writes: aes29_archive
# enciphers the entries of the RAR-written fixtures (each repeated, so one
# archive holds tens of MB) and writes the same entries in the clear beside
# them. Prints, best of RUNS:
#   - unpacked MB/s of the reading library alone (unrar_bench) on each pair,
#     the plain archive and the enciphered one, compressed and stored;
#   - seconds of `rarfmt t` and `lsar -t` on 1,000 enciphered entries that
#     share one salt (the key is derived once; deriving it takes some ms).
#
#   RUNS=3 bench/aes_bench.sh [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${RUNS:-3}
bin=$build/bin
fixtures=$here/testing/fixtures/modern
for p in rarfmt unrar_bench aes29_archive; do
  [ -x "$bin/$p" ] || { echo "aes_bench: $bin/$p not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/aes-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
pw=password

"$bin/aes29_archive" "$work/filter-aes.rar" $pw --from "$fixtures/rar_filter.rar" 300
"$bin/aes29_archive" "$work/filter-plain.rar" - --from "$fixtures/rar_filter.rar" 300
"$bin/aes29_archive" "$work/normal-aes.rar" $pw --from "$fixtures/rar_compress_normal.rar" 1000
"$bin/aes29_archive" "$work/normal-plain.rar" - --from "$fixtures/rar_compress_normal.rar" 1000
"$bin/aes29_archive" "$work/stored-aes.rar" $pw --stored 1 67108864
"$bin/aes29_archive" "$work/stored-plain.rar" - --stored 1 67108864
"$bin/aes29_archive" "$work/many-aes.rar" $pw --stored 1000 4096

echo "reading library alone, unpacked MB/s (best of $runs):"
for kind in filter normal stored; do
  plain=$("$bin/unrar_bench" "$work/$kind-plain.rar" "$runs" | cut -d' ' -f1)
  aes=$("$bin/unrar_bench" "$work/$kind-aes.rar" "$runs" $pw | cut -d' ' -f1)
  echo "  $kind: plain $plain, AES $aes"
done

best() {  # best wall time of RUNS runs of a command, in seconds
  local b=""
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-1e9}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
  done
  echo "$b"
}
echo "1,000 enciphered entries of 4 KB, one salt, seconds (best of $runs):"
echo "  rarfmt t: $(best "$bin/rarfmt" t -P$pw "$work/many-aes.rar")"
if command -v lsar > /dev/null; then
  echo "  lsar -t:  $(best lsar -t -p $pw "$work/many-aes.rar")"
fi
