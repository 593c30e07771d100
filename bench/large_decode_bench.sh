#!/usr/bin/env bash
# Decoding speed on RAR 2.9 and RAR 5 archives of 100 MB and more, beside
# unar. Nothing here writes RAR 2.9 data, so aes29_archive repeats the
# entries of the RAR-written fixtures (in the clear) into large archives;
# RAR 5 archives come from the RAR 5 coder (rar5_archive) over 64 MB of
# prose-like text, the corpus of corpus.sh as one tar and the text again.
# Prints unpacked MB/s, best of RUNS: the reading library alone
# (unrar_bench), `rarfmt t`, `lsar -t` and `unar` (extracting).
#
#   RUNS=3 bench/large_decode_bench.sh [BUILD_DIR]
set -eu  # not pipefail: make_corpus stops reading a listing early

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${RUNS:-3}
bin=$build/bin
fixtures=$here/testing/fixtures/modern
for p in rarfmt unrar_bench aes29_archive rar5_archive; do
  [ -x "$bin/$p" ] || { echo "large_decode_bench: $bin/$p not built" >&2; exit 1; }
done
command -v lsar >/dev/null || { echo "large_decode_bench: unar not installed (apt-get install unar)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/large-decode-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/bench/corpus.sh"

python3 - "$work/text.txt" <<'PY'
import random, sys
rng = random.Random(20)
words = ("the archive window match length distance of and a compressed block table code "
         "solid stream file header to in is for with data bytes").split()
with open(sys.argv[1], "w") as f:
    written = 0
    while written < 64 * 1024 * 1024:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + ".\n"
        f.write(line)
        written += len(line)
PY
make_corpus "$work/corpus"
tar cf "$work/corpus.tar" -C "$work/corpus" .
cp "$work/text.txt" "$work/text2.txt"

"$bin/aes29_archive" "$work/v29-filter.rar" - --from "$fixtures/rar_filter.rar" 600
"$bin/aes29_archive" "$work/v29-normal.rar" - --from "$fixtures/rar_compress_normal.rar" 3000
"$bin/rar5_archive" "$work/v5-level3.rar" 3 5 "$work/text.txt" "$work/corpus.tar" "$work/text2.txt"
"$bin/rar5_archive" "$work/v5-level1-solid.rar" 1 5 --solid "$work/text.txt" "$work/corpus.tar" "$work/text2.txt"

python3 - "$bin" "$work" "$runs" <<'PY'
import os, re, shutil, subprocess, sys, time
bin, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cases = [("v29-filter.rar", "RAR 2.9 LZ, x86 filter"), ("v29-normal.rar", "RAR 2.9 LZ, text"),
         ("v5-level3.rar", "RAR 5 level 3, 4 MB"), ("v5-level1-solid.rar", "RAR 5 level 1, solid")]

def best(cmd, out_dir=None):
    times = []
    for _ in range(runs):
        if out_dir:
            shutil.rmtree(out_dir, ignore_errors=True)
        t0 = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
        if r.returncode != 0:
            return None
    return min(times)

print(f"{'archive':22} {'what':26} {'MB':>6} {'library':>9} {'rarfmt t':>9} {'lsar -t':>9} {'unar':>9}  MB/s")
for name, what in cases:
    archive = os.path.join(work, name)
    lib = subprocess.run([os.path.join(bin, "unrar_bench"), archive, str(runs)], capture_output=True, text=True).stdout
    m = re.match(r"\s*([\d.]+) MB/s \((\d+) bytes", lib)
    if not m:
        print(f"{name:22} {what:26} library failed: {lib.strip()}")
        continue
    mb = int(m.group(2)) / 1048576
    row = [f"{float(m.group(1)):9.1f}"]
    out = os.path.join(work, "out")
    for cmd, d in (([os.path.join(bin, "rarfmt"), "t", archive], None), (["lsar", "-t", archive], None),
                   (["unar", "-q", "-f", "-o", out, archive], out)):
        t = best(cmd, d)
        row.append(f"{mb / t:9.1f}" if t else f"{'fail':>9}")
    print(f"{name:22} {what:26} {mb:6.0f} {' '.join(row)}")
PY
