#!/usr/bin/env bash
# Builds everything, then shows the command-line host at work on a small
# default input: how the plug-in recognises a RAR archive, also behind a
# program stub, and what it says about a file that is not one.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja > /dev/null
cmake --build "$build" -j "$(nproc)"

rarfmt="$build/bin/rarfmt"
fixture=../shared/fixtures/lit20.rar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo
echo "\$ rarfmt info $fixture"
"$rarfmt" info "$fixture"

# The same archive behind a 30000-byte stub, as in a self-extracting program.
head -c 30000 /dev/zero > "$work/with-stub.exe"
cat "$fixture" >> "$work/with-stub.exe"
echo
echo "\$ rarfmt info with-stub.exe"
"$rarfmt" info "$work/with-stub.exe"

echo
echo "\$ rarfmt info README.md"
"$rarfmt" info README.md || echo "(exit code $?)"

# A new archive from a small default input: this project's own sources, once
# as separate entries and once as one solid stream.
echo
echo "\$ rarfmt a demo.rar README.md include format"
"$rarfmt" a -q "$work/demo.rar" README.md include format
ls -l "$work/demo.rar" | awk '{print $5 " bytes"}'
"$rarfmt" info "$work/demo.rar"
echo
echo "\$ rarfmt a -s -m3 demo-solid.rar README.md include format"
"$rarfmt" a -q -s -m3 "$work/demo-solid.rar" README.md include format
ls -l "$work/demo-solid.rar" | awk '{print $5 " bytes"}'
"$rarfmt" info "$work/demo-solid.rar"
