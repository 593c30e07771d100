#!/bin/sh
# Compression benchmark: our writer at its default settings and at every
# compression type, solid and not, in RAR 2.0 data and in RAR 1.5 data (-f 4),
# beside zip, gzip, xz and zstd on one corpus
# built from files every Debian machine has; then the same on sampled sound
# (WAV files from pcm_corpus), with and without the multimedia option.
# Prints two tables.
#
#   bench/compress_bench.sh [BUILD_DIR]      (default: build)
#
# Needs /usr/bin/time (Debian package "time"), zip, gzip, xz, tar; zstd for
# its rows (skipped when missing).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "compress_bench: $rarfmt not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compress_bench: /usr/bin/time missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
corpus=$work/corpus
. "$root/bench/corpus.sh"
make_corpus "$corpus"
input_bytes=$(du -sb "$corpus" | cut -f1)
input_files=$(find "$corpus" -type f | wc -l)
names="licenses include bin"

# run NAME OUTPUT COMMAND...: times COMMAND and prints one table row.
run() {
  name=$1 out=$2
  shift 2
  rm -f "$out"
  if /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/run.log" 2>&1; then
    size=$(stat -c %s "$out")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    echo "$wall" | awk -F: -v n="$name" -v size="$size" -v rss="$rss" -v inb="$input_bytes" '{
      s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i
      printf "%-34s %12d %7.1f%% %8.2f %8.1f %8.1f\n", n, size, 100 * size / inb, s, (s > 0 ? inb / 1048576 / s : 0), rss / 1024
    }'
  else
    printf "%-34s %s\n" "$name" "failed: $(tail -n 1 "$work/run.log")"
  fi
  rm -f "$out"
}

ours() {  # ours NAME OPTIONS...
  name=$1
  shift
  # shellcheck disable=SC2086
  run "$name" "$work/out.rar" "$rarfmt" a -q "$@" -C "$corpus" "$work/out.rar" $names
}

tarred() {  # tarred NAME OUTPUT COMPRESSOR...: tar of the corpus through a compressor
  name=$1 out=$2
  shift 2
  run "$name" "$out" sh -c "tar -C '$corpus' -cf - $names | $* > '$out'"
}

header() {
  printf "%-34s %12s %8s %8s %8s %8s\n" "program" "bytes" "ratio" "seconds" "MB/s" "RSS MB"
}

have_zstd() { command -v zstd >/dev/null 2>&1; }

printf "corpus: %d files, %d bytes (%.1f MB)\n\n" "$input_files" "$input_bytes" "$(echo "$input_bytes" | awk '{print $1 / 1048576}')"
header
ours "rarfmt default (1024 KB, -m1)"
for t in 0 2 3 4; do ours "rarfmt -m$t" -m "$t"; done
ours "rarfmt -m4 -d 512" -m 4 -d 512
for t in 1 2 3 4; do ours "rarfmt -f 4 -m$t (RAR 1.5)" -f 4 -m "$t"; done
run "zip -6" "$work/out.zip" sh -c "cd '$corpus' && zip -q -r -6 '$work/out.zip' licenses include bin"
run "zip -9" "$work/out.zip" sh -c "cd '$corpus' && zip -q -r -9 '$work/out.zip' licenses include bin"
echo
ours "rarfmt solid (1024 KB, -m1)" -s
for t in 0 2 3 4; do ours "rarfmt solid -m$t" -s -m "$t"; done
ours "rarfmt solid -m4 -d 512" -s -m 4 -d 512
for t in 1 2 3 4; do ours "rarfmt solid -f 4 -m$t (RAR 1.5)" -s -f 4 -m "$t"; done
tarred "tar | gzip -6" "$work/out.tgz" gzip -6
tarred "tar | gzip -9" "$work/out.tgz" gzip -9
tarred "tar | xz -6" "$work/out.txz" xz -6
have_zstd && tarred "tar | zstd -19" "$work/out.tzst" zstd -q -19

# Sampled sound: only the strongest setting (-m4 at 1024 KB) may code audio
# blocks, and only with -M.
pcm_corpus=$build/bin/pcm_corpus
if [ -x "$pcm_corpus" ]; then
  corpus=$work/pcm
  mkdir -p "$corpus"
  "$pcm_corpus" "$corpus" "${PCM_MB:-8}"
  names="stereo16.wav mono16.wav mono8.wav"
  input_bytes=$(du -sb "$corpus" | cut -f1)
  printf "\nsampled sound: %s, %d bytes (%.1f MB)\n\n" "$names" "$input_bytes" "$(echo "$input_bytes" | awk '{print $1 / 1048576}')"
  header
  for t in 1 2 3 4; do ours "rarfmt -m$t" -m "$t"; done
  ours "rarfmt -m4 -M" -m 4 -M
  for t in 1 2 3 4; do ours "rarfmt solid -m$t" -s -m "$t"; done
  ours "rarfmt solid -m4 -M" -s -m 4 -M
  tarred "tar | gzip -9" "$work/out.tgz" gzip -9
  tarred "tar | xz -6" "$work/out.txz" xz -6
  have_zstd && tarred "tar | zstd -19" "$work/out.tzst" zstd -q -19
fi
exit 0
