#!/bin/sh
# One table from one run: our writer at its defaults (separate entries, on
# every usable processor and on one), solid, beside zip -6, tar | gzip -6 and
# tar | zstd -3, on the corpus of corpus.sh. Size, wall and CPU time, threads
# and peak memory (the largest resident set of the run's processes).
#
#   RUNS=N bench/speed_table.sh [BUILD_DIR]     (defaults: 1 run, build)
#
# With several runs every writer runs once per round, in turn, and each row
# shows the round with the shortest wall time: on a shared machine the
# writers then see the same conditions.
#
# Needs /usr/bin/time (Debian package "time"), zip, gzip, tar, taskset; zstd
# for its row (skipped when missing).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${RUNS:-1}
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

# peak_threads PID: the most threads the child of PID (the timed writer) ran
# at once, sampled every few milliseconds until PID ends.
peak_threads() {
  peak=0
  # An ended job stays a zombie until it is waited for.
  while [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || echo Z)" != Z ]; do
    for child in $(pgrep -P "$1" 2>/dev/null); do
      n=$(awk '/^Threads:/ { print $2 }' "/proc/$child/status" 2>/dev/null || echo 0)
      [ "${n:-0}" -gt "$peak" ] && peak=$n
    done
    sleep 0.003
  done
  echo "$peak"
}

# run ROW THREADS OUTPUT COMMAND...: times COMMAND once and keeps the row of
# the shortest wall time so far in $work/row.ROW. THREADS "count" counts the
# writer's threads while it runs; a number is taken as it stands (the
# processes of a pipe).
run() {
  row=$1 threads=$2 out=$3
  shift 3
  rm -f "$out"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/run.log" 2>&1 &
  timer=$!
  if [ "$threads" = count ]; then threads=$(peak_threads "$timer"); fi
  if wait "$timer"; then
    size=$(stat -c %s "$out")
    read -r wall user sys rss <"$work/time.txt"
    line="$size $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $threads $rss"
    if [ ! -f "$work/row.$row" ] || awk -v w="$wall" '{ exit !(w < $2) }' "$work/row.$row"; then
      echo "$line" >"$work/row.$row"
    fi
  else
    echo "failed: $(tail -n 1 "$work/run.log")" >"$work/row.$row"
  fi
  rm -f "$out"
}

# print ROW NAME: one line of the table.
print() {
  if grep -q '^failed' "$work/row.$1"; then
    printf "%-28s %s\n" "$2" "$(cat "$work/row.$1")"
    return
  fi
  awk -v n="$2" -v inb="$input_bytes" '{
    printf "%-28s %11d %6.1f%% %7.2f %7.2f %7s %8.1f\n", n, $1, 100 * $1 / inb, $2, $3, $4, $5 / 1024
  }' "$work/row.$1"
}

round=0
while [ "$round" -lt "$rounds" ]; do
  run default count "$work/out.rar" "$rarfmt" a -q -C "$corpus" "$work/out.rar" $names
  run one count "$work/out.rar" taskset -c 0 "$rarfmt" a -q -C "$corpus" "$work/out.rar" $names
  run solid count "$work/out.rar" "$rarfmt" a -q -s -C "$corpus" "$work/out.rar" $names
  run zip 1 "$work/out.zip" sh -c "cd '$corpus' && zip -q -r -6 '$work/out.zip' $names"
  run gzip 2 "$work/out.tgz" sh -c "tar -C '$corpus' -cf - $names | gzip -6 > '$work/out.tgz'"
  if command -v zstd >/dev/null 2>&1; then
    run zstd 2 "$work/out.tzst" sh -c "tar -C '$corpus' -cf - $names | zstd -q -3 > '$work/out.tzst'"
  fi
  round=$((round + 1))
done

echo "corpus: $input_files files, $input_bytes bytes; $cpus usable processors; fastest of $rounds run(s)"
printf "%-28s %11s %7s %7s %7s %7s %8s\n" "writer" "size" "ratio" "wall s" "cpu s" "threads" "peak MB"
print default "rarfmt a (default)"
print one "rarfmt a, one processor"
print solid "rarfmt a -s (solid)"
print zip "zip -6"
print gzip "tar | gzip -6"
[ -f "$work/row.zstd" ] && print zstd "tar | zstd -3"
wall() { awk '{ print $2 }' "$work/row.$1"; }
awk -v d="$(wall default)" -v o="$(wall one)" -v s="$(wall solid)" -v z="$(wall zip)" -v g="$(wall gzip)" 'BEGIN {
  printf "wall time against its peer: default %.2f and one processor %.2f of zip -6, solid %.2f of tar | gzip -6\n", d / z, o / z, s / g
}'
