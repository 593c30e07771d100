#!/usr/bin/env bash
# Installs a build with cmake --install into a scratch prefix, moves the tree,
# and runs the installed rarfmt from another directory: create, list, test,
# extract, compare. Then builds the Debian package with cpack and checks its
# contents; with INSTALL_DEB=1 (CI, as root) also installs it with dpkg -i,
# runs it from the system path and removes it again.
#   .ci/install_check.sh [BUILD_DIR]        default: build-install (configured here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-install}
jobs=${JOBS:-$(nproc)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "install check: building $build/ without tests"
cmake -S . -B "$build" -G Ninja -DRARFMT_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$jobs" > /dev/null

echo "install check: cmake --install into a scratch prefix, then moving the tree"
cmake --install "$build" --prefix "$scratch/first" > /dev/null
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved

# The life of an archive with the installed program, from a directory of its own.
exercise() {
  local rarfmt=$1 dir
  dir=$(mktemp -d "$scratch/run.XXXXXX")
  mkdir -p "$dir/in/sub"
  cp README.md "$dir/in/"
  printf 'one\ntwo\n' > "$dir/in/sub/two.txt"
  (
    cd "$dir"
    set -x
    "$rarfmt" --version
    "$rarfmt" a -q -s -P secret a.rar in
    "$rarfmt" l a.rar
    "$rarfmt" t a.rar -P secret
    "$rarfmt" x a.rar -P secret -o out
    diff -r in out/in
  )
}
exercise "$prefix/bin/rarfmt"
test -f "$prefix/share/man/man1/rarfmt.1.gz"
gzip -t "$prefix/share/man/man1/rarfmt.1.gz"
test -f "$prefix/share/doc/rarfmt/copyright"
# The completions are there and offer the commands and options.
test -f "$prefix/share/zsh/vendor-completions/_rarfmt"
bash -c "source '$prefix/share/bash-completion/completions/rarfmt'; COMP_WORDS=(rarfmt x --li); COMP_CWORD=2; _rarfmt; echo \"\${COMPREPLY[*]}\"" |
  grep -qx -- --links-outside

echo "install check: cpack -G DEB"
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/rarfmt_*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,/Description:/p'
dpkg-deb --field "$deb" Maintainer | grep -q '@'
dpkg-deb -x "$deb" "$scratch/deb"
for f in usr/share/doc/rarfmt/copyright usr/share/man/man1/rarfmt.1.gz usr/share/bash-completion/completions/rarfmt \
         usr/share/zsh/vendor-completions/_rarfmt; do
  test -f "$scratch/deb/$f"
done
exercise "$scratch/deb/usr/bin/rarfmt"

if [ "${INSTALL_DEB:-0}" = 1 ]; then
  echo "install check: dpkg -i $deb"
  dpkg -i "$deb"
  exercise rarfmt
  man -w rarfmt
  dpkg -r rarfmt
fi
echo "install check: passed"
