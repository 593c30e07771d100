#!/usr/bin/env bash
# Extraction of many small files and listing of many entries: `rarfmt x` of
# 20,000 small files beside `tar xzf` and `unzip` of the same files, `rarfmt l`
# of 100,000 entries beside `lsar`, and the system calls per extracted file
# (with strace, when installed). Best of RUNS wall times, in seconds.
#
#   bench/extract_bench.sh [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${RUNS:-3}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "extract_bench: $rarfmt not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/extract-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 20 directories of 1,000 files of 50 bytes to 2 KB; 100 directories of
# 1,000 files of under 50 bytes.
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(1)
for d in range(20):
    os.makedirs(f"{work}/small/d{d:02}")
    for i in range(1000):
        with open(f"{work}/small/d{d:02}/f{i:04}.txt", "w") as f:
            f.write("".join(rng.choice("abcdefgh \n") for _ in range(rng.randint(50, 2000))))
for d in range(100):
    os.makedirs(f"{work}/many/d{d:02}")
    for i in range(1000):
        with open(f"{work}/many/d{d:02}/f{i:04}.txt", "w") as f:
            f.write("x" * (i % 50))
PY
"$rarfmt" a -q -m 1 -C "$work/small" "$work/small.rar" . >/dev/null
"$rarfmt" a -q -m 1 -C "$work/many" "$work/many.rar" . >/dev/null
tar czf "$work/small.tgz" -C "$work/small" .
have_zip=0
if command -v zip >/dev/null && command -v unzip >/dev/null; then
  (cd "$work/small" && zip -qr "$work/small.zip" .) && have_zip=1
fi

best() {  # best wall time of RUNS runs of "$@", the output directory made afresh
  local b="" t s e
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir "$work/out"
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo fail; return; }
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  printf '%.3f' "$b"
}

echo "x of 20,000 small files (s):"
echo "  rarfmt x   $(best "$rarfmt" x "$work/small.rar" -o "$work/out" -y)"
echo "  tar xzf    $(best tar xzf "$work/small.tgz" -C "$work/out")"
[ "$have_zip" = 1 ] && echo "  unzip      $(best unzip -qo "$work/small.zip" -d "$work/out")"
echo "l of 100,000 entries (s):"
echo "  rarfmt l   $(best "$rarfmt" l "$work/many.rar")"
command -v lsar >/dev/null && echo "  lsar       $(best lsar "$work/many.rar")"
if command -v strace >/dev/null; then
  rm -rf "$work/out" && mkdir "$work/out"
  strace -c -f -o "$work/calls" "$rarfmt" x "$work/small.rar" -o "$work/out" -y >/dev/null 2>&1
  awk '$NF == "total" { printf "system calls per extracted file: %.1f\n", (NF == 6 ? $4 : $(NF - 1)) / 20000 }' "$work/calls"
fi
