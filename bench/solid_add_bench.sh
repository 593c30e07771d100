#!/usr/bin/env bash
# Adding one small file to a solid archive: rarfmt codes only the new file
# after the old stream (decoding it once to take it up), or with --rebuild
# unpacks every entry and compresses them all again. Prints the best of RUNS
# for: creating the solid archive, `rarfmt t` of it (what decoding the chain
# once costs), `rarfmt a` of one 9-byte file into it both ways, and, when 7z
# is installed, 7z's add of the same file to a solid 7z archive of the same
# corpus.
#
#   RUNS=3 bench/solid_add_bench.sh [BUILD_DIR] [CORPUS_DIR]   (default corpus: /usr/include)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
corpus=${2:-/usr/include}
runs=${RUNS:-3}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "solid_add_bench: $rarfmt not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/solid-add-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'new file\n' > "$work/new.txt"
parent=$(dirname "$corpus")
base=$(basename "$corpus")

# Seconds of the fastest of $runs runs of "$@"; $prepare runs before each, untimed.
best() {
  local best="" t0 t1 t
  for _ in $(seq 1 "$runs"); do
    [ -n "${prepare:-}" ] && eval "$prepare"
    t0=$(date +%s.%N)
    # A failed run would time nothing worth showing.
    "$@" > /dev/null || { echo "solid_add_bench: $* failed" >&2; exit 1; }
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.2f' "$best"
}

prepare="rm -f '$work/base.rar'"
create=$(best "$rarfmt" a -q -s -C "$parent" "$work/base.rar" "$base")
prepare=""
test=$(best "$rarfmt" t -q "$work/base.rar")
prepare="cp '$work/base.rar' '$work/a.rar'"
add=$(best "$rarfmt" a -q -C "$work" "$work/a.rar" new.txt)
rebuild=$(best "$rarfmt" a -q --rebuild -C "$work" "$work/a.rar" new.txt)
echo "corpus: $corpus, $(du -sb "$corpus" | cut -f1) bytes, $(find "$corpus" -type f | wc -l) files"
echo "solid archive: $(stat -c %s "$work/base.rar") bytes"
printf '%-44s %8s s\n' "rarfmt a -s (create)" "$create" "rarfmt t (decode the chain)" "$test" \
  "rarfmt a of one file (after the stream)" "$add" "rarfmt a --rebuild of one file" "$rebuild"
if command -v 7z > /dev/null; then
  prepare="rm -f '$work/base.7z'"
  best 7z a -ms=on "$work/base.7z" "$corpus" > /dev/null
  prepare="cp '$work/base.7z' '$work/a.7z'"
  printf '%-44s %8s s\n' "7z a of one file (solid 7z)" "$(best 7z a "$work/a.7z" "$work/new.txt")"
else
  echo "7z: not installed (the issue's figure for the same add: 0.30 s)"
fi
