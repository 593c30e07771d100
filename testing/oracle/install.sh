#!/bin/sh
# Installs the three independent RAR readers that check every archive the tests
# write, into DIR (default: build/oracle):
#   - node-unrar-js and 7z-wasm, at the versions and checksums pinned in
#     package-lock.json (npm ci refuses a package whose checksum differs);
#   - unar from the distribution, when it is not installed yet.
# The tests then run the readers with RAR_ORACLE_MODULES=DIR/node_modules.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-build/oracle}
for tool in node npm; do
  command -v "$tool" > /dev/null 2>&1 || { echo "install.sh: $tool is missing (apt-get install nodejs npm)" >&2; exit 1; }
done
echo "oracle: installing the pinned npm packages into $dir"
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$dir/"
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
if ! command -v unar > /dev/null 2>&1; then
  echo "oracle: unar is missing; installing it with apt-get"
  if ! apt-get install -y --no-install-recommends unar > /dev/null 2>&1; then
    apt-get update > /dev/null 2>&1 && apt-get install -y --no-install-recommends unar > /dev/null 2>&1 ||
      echo "install.sh: could not install unar (apt-get install unar); its checks will fail" >&2
  fi
fi
echo "oracle: ready in $dir"
