#!/bin/sh
# Speed of the RAR 2.0 compressor beside zip and gzip on one corpus built from
# files every Debian machine has: licence texts, C headers (about 24 MB) and
# a few programs. Wall time is the best of three runs; RSS is the peak.
#
#   bench/compress_speed.sh [BUILD_DIR]      (default: build)
#
# Needs /usr/bin/time (Debian package "time"), zip, gzip, tar.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
speed=$build/bin/compress_speed
[ -x "$speed" ] || { echo "compress_speed.sh: $speed not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compress_speed.sh: /usr/bin/time missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
corpus=$work/corpus
. "$root/bench/corpus.sh"
make_corpus "$corpus"
(cd "$corpus" && find . -type f | LC_ALL=C sort | sed "s|^\.|$corpus|") >"$work/list.txt"
input_bytes=$(du -sb "$corpus" | cut -f1)

# row NAME OUTPUT COMMAND...: best wall time of three runs, size of OUTPUT.
row() {
  name=$1 out=$2
  shift 2
  best="" rss=0
  for run in 1 2 3; do
    rm -f "$out"
    /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/run.log" 2>&1 || { echo "$name failed" >&2; cat "$work/run.log" >&2; return; }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
      awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    r=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    [ "$r" -gt "$rss" ] && rss=$r
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  size=$(stat -c %s "$out")
  awk -v n="$name" -v size="$size" -v s="$best" -v rss="$rss" -v inb="$input_bytes" 'BEGIN {
    printf "%-30s %10d %6.1f%% %7.2f %7.1f %7.1f\n", n, size, 100 * size / inb, s, (s > 0 ? inb / 1048576 / s : 0), rss / 1024
  }'
  rm -f "$out"
}

ours() {  # ours NAME OPTIONS...
  name=$1
  shift
  row "$name" "$work/stream.bin" "$speed" "$@" -o "$work/stream.bin" "$work/list.txt"
}

printf "corpus: %d files, %d bytes (%.1f MB); compressed streams without archive headers\n\n" \
  "$(wc -l <"$work/list.txt")" "$input_bytes" "$(echo "$input_bytes" | awk '{ print $1 / 1048576 }')"
printf "%-30s %10s %7s %7s %7s %7s\n" "program" "bytes" "ratio" "seconds" "MB/s" "RSS MB"
ours "ours default (1024 KB, type 1)"
ours "ours type 3" -m 3
row "zip -6" "$work/out.zip" sh -c "cd '$corpus' && zip -q -r -6 '$work/out.zip' licenses include bin"
ours "ours solid default" -s
ours "ours solid type 3" -s -m 3
row "tar | gzip -6" "$work/out.tgz" sh -c "tar -C '$corpus' -cf - licenses include bin | gzip -6 > '$work/out.tgz'"
row "tar | gzip -9" "$work/out.tgz" sh -c "tar -C '$corpus' -cf - licenses include bin | gzip -9 > '$work/out.tgz'"
