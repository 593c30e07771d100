#!/bin/sh
# One table from one run: our writer at its defaults (separate entries, on
# every usable processor and on one), solid, beside zip -6, tar | gzip -6 and
# tar | zstd -3, on the corpus of corpus.sh. Size, wall and CPU time, threads
# and peak memory (the largest resident set of the run's processes).
#
#   bench/speed_table.sh [BUILD_DIR]      (default: build)
#
# Needs /usr/bin/time (Debian package "time"), zip, gzip, tar, taskset; zstd
# for its row (skipped when missing).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "speed_table: $rarfmt not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "speed_table: /usr/bin/time missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
corpus=$work/corpus
. "$root/bench/corpus.sh"
make_corpus "$corpus"
input_bytes=$(du -sb "$corpus" | cut -f1)
input_files=$(find "$corpus" -type f | wc -l)
names="licenses include bin"
cpus=$(nproc)
# The writer's workers: one per usable processor, at most 12.
workers=$((cpus < 12 ? cpus : 12))

# run NAME THREADS OUTPUT COMMAND...: times COMMAND and prints one row.
run() {
  name=$1 threads=$2 out=$3
  shift 3
  rm -f "$out"
  if /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/run.log" 2>&1; then
    size=$(stat -c %s "$out")
    read -r wall user sys rss <"$work/time.txt"
    awk -v n="$name" -v t="$threads" -v size="$size" -v inb="$input_bytes" -v wall="$wall" -v user="$user" \
        -v sys="$sys" -v rss="$rss" 'BEGIN {
      printf "%-28s %11d %6.1f%% %7.2f %7.2f %7s %8.1f\n", n, size, 100 * size / inb, wall, user + sys, t, rss / 1024
    }'
  else
    printf "%-28s %s\n" "$name" "failed: $(tail -n 1 "$work/run.log")"
  fi
  rm -f "$out"
}

echo "corpus: $input_files files, $input_bytes bytes; $cpus usable processors"
printf "%-28s %11s %7s %7s %7s %7s %8s\n" "writer" "size" "ratio" "wall s" "cpu s" "threads" "peak MB"
run "rarfmt a (default)" "$((workers + 1))" "$work/out.rar" "$rarfmt" a -q -C "$corpus" "$work/out.rar" $names
run "rarfmt a, one processor" 1 "$work/out.rar" taskset -c 0 "$rarfmt" a -q -C "$corpus" "$work/out.rar" $names
run "rarfmt a -s (solid)" 1 "$work/out.rar" "$rarfmt" a -q -s -C "$corpus" "$work/out.rar" $names
run "zip -6" 1 "$work/out.zip" sh -c "cd '$corpus' && zip -q -r -6 '$work/out.zip' $names"
run "tar | gzip -6" 2 "$work/out.tgz" sh -c "tar -C '$corpus' -cf - $names | gzip -6 > '$work/out.tgz'"
if command -v zstd >/dev/null 2>&1; then
  run "tar | zstd -3" 2 "$work/out.tzst" sh -c "tar -C '$corpus' -cf - $names | zstd -q -3 > '$work/out.tzst'"
fi
