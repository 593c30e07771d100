#!/bin/sh
# Where a write's processor time goes, by thread: the host's thread (the
# walk, the plug-in's writer and every host callback), the other threads
# (entry workers, the walk's helpers, the block coder of a solid chain),
# and when the first byte was coded. Sampled with perf's cpu-clock event, so
# it reads right on a loaded machine too, where wall times do not: the host
# thread's time bounds the write from below whatever the processors.
#
#   RUNS=N OPTIONS="-m 4" CPUS=0-3 bench/thread_time.sh [BUILD_DIR [INPUT_DIR]]
#
# Defaults: 3 runs, no options, every processor, build, the corpus of
# corpus.sh. Needs perf (Debian package linux-perf) with perf_event_paranoid
# at most 2, and taskset.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${RUNS:-3}
options=${OPTIONS:-}
cpus=${CPUS:-0-$(($(nproc) - 1))}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "thread_time: $rarfmt not built" >&2; exit 1; }
command -v perf >/dev/null || { echo "thread_time: perf missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-threads-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -ge 2 ]; then
  input=$(cd "$2" && pwd)
else
  input=$work/corpus
  . "$root/bench/corpus.sh"
  make_corpus "$input"
fi
echo "input: $(find "$input" -type f | wc -l) files, $(du -sb "$input" | cut -f1) bytes; options: ${options:-none}; processors $cpus"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
round=0
while [ "$round" -lt "$rounds" ]; do
  rm -f "$work/out.rar"
  # shellcheck disable=SC2086
  perf record -q -e cpu-clock -F 4000 -o "$work/perf.data" \
    taskset -c "$cpus" "$rarfmt" a -q $options -C "$input" "$work/out.rar" . >/dev/null 2>&1
  perf script -i "$work/perf.data" -F pid,tid,time,ip,sym 2>/dev/null | awk '
    { split($1, id, "/"); t = $2 + 0; if (start == 0) start = t; last = t
      if (id[1] == id[2]) host++; else other++
      if (first == 0 && $4 ~ /CompressFile|ParseFile|EncodeBlock|CodeRar5/) first = t }
    END {
      at = first > 0 ? (first - start) * 1000 : -1
      printf "host thread %4.0f ms, other threads %5.0f ms, first coding at %4.0f ms, span %4.0f ms\n", host / 4, other / 4, at, (last - start) * 1000
    }'
  round=$((round + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
