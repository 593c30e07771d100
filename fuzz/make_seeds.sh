#!/usr/bin/env bash
# Writes the fuzzers' seed corpus into fuzz/seeds: the fixtures small enough
# for the fuzzers' input limit, and an archive of each writer setting over a
# few small files. Each seed also comes with an odd first byte ("fix-"),
# which makes unrar_fuzz repair header checksums so mutated fields get parsed.
# The regress-*.bin seeds are kept: inputs that once ended a run (damaged
# RAR 5 headers that made the old libarchive path exit the process).
#   fuzz/make_seeds.sh [BUILD_DIR]     (default build; needs its rarfmt)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rarfmt=$build/bin/rarfmt
seeds=fuzz/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$seeds"/*.rar
mkdir -p "$seeds" "$work/in/sub" "$work/in/empty"
head -c 2500 README.md > "$work/in/text.txt"
tail -c 600 testing/fixtures/seektest.rar > "$work/in/sub/noise.bin"  # packed bytes: hardly compressible
printf 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n' > "$work/in/sub/runs.txt"
: > "$work/in/sub/zero.txt"

# name: options of rarfmt a
settings=(
  "m0:-m0" "m1:-m1" "m2:-m2" "m3:-m3" "m4:-m4"
  "d64:-m3 -d 64" "d128:-m3 -d 128" "d256:-m2 -d 256" "d512:-m4 -d 512"
  "solid-m1:-s -m1" "solid-m3:-s -m3" "solid-m4-d64:-s -m4 -d 64"
  "names-only:-e -m2" "encrypted:-m2 -P seed" "encrypted-solid:-s -m3 -P seed"
  "rar15:-f 4 -m3" "rar15-solid:-f 4 -s -m2"
)
for entry in "${settings[@]}"; do
  name=${entry%%:*}
  read -r -a options <<< "${entry#*:}"
  if "$rarfmt" a -q "${options[@]}" -C "$work/in" "$seeds/w-$name.rar" text.txt sub empty > /dev/null 2>&1; then
    :
  else
    echo "make_seeds: the writer declines '${entry#*:}'; no seed for it" >&2
  fi
done
# The newer formats (testing/fixtures/modern) are seeded by .ci/run itself.
for f in testing/fixtures/*.rar; do
  if [ "$(stat -c %s "$f")" -le 32768 ]; then cp "$f" "$seeds/f-$(basename "$f")"; fi
done
for f in "$seeds"/w-*.rar "$seeds"/f-*.rar; do
  (printf '\001'; cat "$f") > "$seeds/fix-$(basename "$f")"
done
ls "$seeds" | wc -l
