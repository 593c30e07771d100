#!/usr/bin/env bash
# Builds everything, then shows the life of an archive on a small default
# input (this project's README and two of its source directories): create it,
# as separate entries and as one solid stream; list it; test it; extract it
# and compare every file with its original; and make it a self-extracting
# program that extracts it again. Stops with a non-zero exit code at the first thing that fails.
#   BUILD_DIR=dir ./demo.sh     uses another build directory (default build/)
#   JOBS=4 ./demo.sh            builds with at most 4 jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Building in $build/ with $jobs jobs ..."
if ! { cmake -S . -B "$build" -G Ninja && cmake --build "$build" -j "$jobs"; } > "$work/build.log" 2>&1; then
  cat "$work/build.log"
  exit 1
fi
rarfmt=$(cd "$build/bin" && pwd)/rarfmt

# Each command is shown as typed, run in the scratch directory.
show() {
  echo
  echo "\$ rarfmt $*"
  "$rarfmt" "$@"
}
bytes() { wc -c < "$1" | tr -d ' '; }

mkdir "$work/input"
cp -R README.md include format "$work/input/"
cd "$work"
echo "Input: $(find input -type f | wc -l | tr -d ' ') files, $(find input -type f -exec cat {} + | wc -c | tr -d ' ') bytes in input/"

echo
echo "== 1. Create the archive twice: separate entries, then one solid stream at -m 3"
show a -q demo.rar input
echo "demo.rar: $(bytes demo.rar) bytes"
show a -q -s -m 3 demo-solid.rar input
echo "demo-solid.rar: $(bytes demo-solid.rar) bytes"

echo
echo "== 2. List the solid archive"
show l demo-solid.rar

echo
echo "== 3. Test both: decode every entry and check its CRC"
show t demo.rar
show t demo-solid.rar

echo
echo "== 4. Extract both and compare every file with its original"
for archive in demo.rar demo-solid.rar; do
  out=out-${archive%.rar}
  show x "$archive" -o "$out"
  echo "\$ diff -r input $out/input"
  diff -r input "$out/input"
  echo "identical"
done

# A self-extracting program: our stub followed by the archive. It checks
# itself and extracts; the plug-in still finds the archive behind the stub.
echo
echo "== 5. A self-extracting program made from the solid archive"
show sfx demo-solid.rar setup
show info setup
echo "\$ ./setup out-setup"
./setup out-setup
echo "\$ diff -r input out-setup/input"
diff -r input out-setup/input
echo "identical"

# A file that is not an archive is refused with a reason and a non-zero exit code.
echo
echo "== 6. A file that is not an archive"
echo "\$ rarfmt info input/README.md"
if "$rarfmt" info input/README.md 2>&1; then
  echo "demo: README.md was taken for an archive" >&2
  exit 1
else
  echo "(exit code $?)"
fi

echo
echo "Demo finished: every step succeeded."
