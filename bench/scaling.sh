#!/bin/sh
# How the writer scales with processors: one archive written on 1, 2, 4, 8
# and all usable processors (taskset), with wall and CPU time, voluntary
# context switches and minor page faults beside them, and a byte comparison
# of every archive with the one-processor archive.
#
#   RUNS=N OPTIONS="-m 4" bench/scaling.sh [BUILD_DIR [INPUT_DIR]]
#
# Defaults: 3 runs, no options, build, the corpus of corpus.sh. With several
# runs the processor counts take turns in every round and each row shows the
# round with the shortest wall time. The load average is printed before and
# after: on a shared machine read the figures with it.
#
# Needs /usr/bin/time (Debian package "time") and taskset.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${RUNS:-3}
options=${OPTIONS:-}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "scaling: $rarfmt not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "scaling: /usr/bin/time missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-scaling-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -ge 2 ]; then
  input=$(cd "$2" && pwd)
else
  input=$work/corpus
  . "$root/bench/corpus.sh"
  make_corpus "$input"
fi
cpus=$(nproc)
last=$((cpus - 1))
sets="0"
for n in 2 4 8; do [ "$n" -lt "$cpus" ] && sets="$sets 0-$((n - 1))"; done
sets="$sets 0-$last"

echo "input: $(find "$input" -type f | wc -l) files, $(du -sb "$input" | cut -f1) bytes; options: ${options:-none}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
round=0
while [ "$round" -lt "$rounds" ]; do
  for set in $sets; do
    out=$work/out-$set.rar
    rm -f "$out"
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %U %S %w %R" -o "$work/time.txt" \
      taskset -c "$set" "$rarfmt" a -q $options -C "$input" "$out" . >/dev/null 2>&1
    read -r wall user sys switches faults <"$work/time.txt"
    row=$work/row.$set
    if [ ! -f "$row" ] || awk -v w="$wall" '{ exit !(w < $1) }' "$row"; then
      echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $switches $faults" >"$row"
      cp "$out" "$work/best-$set.rar"
    fi
  done
  round=$((round + 1))
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %8s %8s %8s %10s %10s %s\n" cpus wall cpu speedup switches faults archive
one=$(awk '{ print $1 }' "$work/row.0")
onecpu=$(awk '{ print $2 }' "$work/row.0")
for set in $sets; do
  n=$(echo "$set" | awk -F- '{ print NF == 1 ? 1 : $2 - $1 + 1 }')
  same=same
  cmp -s "$work/best-0.rar" "$work/best-$set.rar" || same=DIFFERS
  awk -v n="$n" -v o="$one" -v oc="$onecpu" -v s="$same" '{
    printf "%-8s %8.2f %8.2f %7.2fx %10d %10d %s (cpu %.2fx)\n", n, $1, $2, o / $1, $3, $4, s, $2 / oc
  }' "$work/row.$set"
done
