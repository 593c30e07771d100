#!/usr/bin/env bash
# Builds everything and runs every test (unit, system and oracle checks).
#   ./test.sh                                                  the normal build in build/
#   BUILD_DIR=build-asan CMAKE_ARGS=-DRARFMT_SANITIZE=ON ./test.sh
#   JOBS=4 ./test.sh                                           at most 4 jobs (default: every core)
# ORACLE_DIR names an installed oracle to share between build directories.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
read -r -a extra <<< "${CMAKE_ARGS:-}"

# The independent readers that check every archive we write.
oracle=${ORACLE_DIR:-$build/oracle}
if [ ! -d "$oracle/node_modules" ]; then
  echo "test.sh: installing the oracle (independent RAR readers) into $oracle"
  sh testing/oracle/install.sh "$oracle"
fi
oracle=$(cd "$oracle" && pwd)
echo "test.sh: oracle in $oracle"

echo "test.sh: configuring $build/${extra[*]:+ (${extra[*]})}"
cmake -S . -B "$build" -G Ninja -DRARFMT_ORACLE_MODULES="$oracle/node_modules" "${extra[@]}" > /dev/null
echo "test.sh: building with $jobs jobs"
cmake --build "$build" -j "$jobs"

echo "test.sh: running every test with $jobs jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900
