#!/usr/bin/env bash
# Builds everything and runs every test (unit, system and oracle checks).
#   ./test.sh                                                  the normal build in build/
#   BUILD_DIR=build-asan CMAKE_ARGS=-DRARFMT_SANITIZE=ON ./test.sh
# ORACLE_DIR names an installed oracle to share between build directories.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
read -r -a extra <<< "${CMAKE_ARGS:-}"

# The independent readers that check every archive we write.
oracle=${ORACLE_DIR:-$build/oracle}
if [ ! -d "$oracle/node_modules" ]; then
  sh ../shared/oracle/install.sh "$oracle"
fi
oracle=$(cd "$oracle" && pwd)

cmake -S . -B "$build" -G Ninja -DRARFMT_ORACLE_MODULES="$oracle/node_modules" "${extra[@]}"
cmake --build "$build" -j "$jobs"

cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900
