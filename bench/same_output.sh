#!/bin/bash
# Two builds write the same archives: the bench corpus (whole, and a slice
# of it with a link, an empty directory, an empty and a random file) at
# every level, dictionary, solid mode and format, with and without a
# password, compared byte for byte. For changes that must not change the
# output (a refactor of the writers); prints one line per setting and exits
# 1 when any archive differs.
#
#   bench/same_output.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
before=$(cd "$1" && pwd)/bin/rarfmt
after=$(cd "$2" && pwd)/bin/rarfmt
for r in "$before" "$after"; do [ -x "$r" ] || { echo "same_output: $r not built" >&2; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/rarfmt-same-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
. "$root/bench/corpus.sh"
make_corpus "$work/corpus"
mkdir -p "$work/slice/include" "$work/slice/links" "$work/slice/emptydir"
cp -r "$work/corpus/licenses" "$work/corpus/bin" "$work/slice/"
cp -r "$work/corpus/include/linux" "$work/slice/include/" 2>/dev/null || true
ln -s ../bin/ls "$work/slice/links/l1"
: > "$work/slice/empty.txt"
head -c 300000 /dev/urandom > "$work/slice/random.bin"

cases=()
for m in 0 1 2 3 4; do
  for s in "" "-s"; do
    for d in 64 256 1024; do cases+=("slice|-f 5 -m $m -d $d $s"); done
    cases+=("slice|-f 4 -m $m $s" "slice|-f 5 -m $m $s -P secret" "slice|-f 4 -m $m $s -P secret")
  done
done
cases+=("slice|-f 5 -m 4 -M" "slice|-f 5 -m 4 -s -M" "corpus|-f 5 -m 4 -s" "corpus|-f 5 -m 3"
        "corpus|-f 4 -m 3 -s" "corpus|-f 5 -m 1 -s" "corpus|-f 5 -m 2")

compare() {  # N DIR OPTIONS
  local n=$1 dir=$2 opts=$3
  (cd "$work" && "$before" a -q $opts "b$n.rar" "$dir" >/dev/null 2>&1); local rb=$?
  (cd "$work" && "$after" a -q $opts "a$n.rar" "$dir" >/dev/null 2>&1); local ra=$?
  if [ "$rb" != "$ra" ] || ! cmp -s "$work/b$n.rar" "$work/a$n.rar"; then
    echo "DIFFERENT $dir $opts (exit codes $rb, $ra)"
  else
    echo "same      $dir $opts: $(stat -c %s "$work/a$n.rar") bytes"
  fi
  rm -f "$work/b$n.rar" "$work/a$n.rar"
}
export -f compare
export before after work
i=0
for c in "${cases[@]}"; do printf '%s|%s\n' "$i" "$c"; i=$((i + 1)); done |
  xargs -P "${JOBS:-4}" -I{} bash -c 'IFS="|" read -r n dir opts <<< "{}"; set +e; compare "$n" "$dir" "$opts"' |
  tee "$work/result"
! grep -q DIFFERENT "$work/result"
