# Sourced by the benchmarks: make_corpus DIR fills DIR with the corpus every
# Debian machine can build: licence texts, C headers up to about 24 MB and a
# few programs.
make_corpus() {
  mkdir -p "$1/licenses" "$1/include" "$1/bin"
  cp -L /usr/share/common-licenses/* "$1/licenses/" 2>/dev/null || true
  (cd /usr/include && find . -type f -name '*.h' | LC_ALL=C sort) | {
    total=0
    while IFS= read -r f; do
      size=$(stat -c %s "/usr/include/$f")
      [ $((total + size)) -gt 25165824 ] && break
      mkdir -p "$1/include/$(dirname "$f")"
      cp "/usr/include/$f" "$1/include/$f"
      total=$((total + size))
    done
  }
  for b in bash ls cp tar gzip grep sed find; do
    [ -f "/usr/bin/$b" ] && cp -L "/usr/bin/$b" "$1/bin/"
  done
  return 0
}
