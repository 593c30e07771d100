#!/usr/bin/env bash
# Testing speed on RAR 2.9 and RAR 5 archives (the library's own decoders): `rarfmt t`
# beside `lsar -t` and `unar` on the archives of
# testing/fixtures/modern, which RAR itself wrote. Nothing on this machine
# writes such archives, so these are what there is: small archives are run
# in a loop until about a second has passed, and the 231 MB PPMd file of the
# volume set gives the one large figure. Prints unpacked MB/s, best of RUNS:
# the reading library alone (unrar_bench), then whole programs, whose times
# on archives this small are mostly their start.
#
#   RUNS=3 bench/modern_bench.sh [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${RUNS:-3}
rarfmt=$build/bin/rarfmt
fixtures=$here/testing/fixtures/modern
[ -x "$rarfmt" ] || { echo "modern_bench: $rarfmt not built" >&2; exit 1; }
command -v lsar >/dev/null || { echo "modern_bench: unar not installed (apt-get install unar)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/modern-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$rarfmt" "$fixtures" "$work" "$runs" <<'PY'
import os, re, shutil, subprocess, sys, time
rarfmt, fixtures, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
library_bench = os.path.join(os.path.dirname(rarfmt), "unrar_bench")

cases = [
    ("rar_filter.rar", "RAR 2.9 LZ, x86 filter"),
    ("rar_compress_best.rar", "RAR 2.9 PPMd, best"),
    ("rar_compress_normal.rar", "RAR 2.9 LZ, normal"),
    ("rar_multivolume.part0001.rar", "RAR 2.9 PPMd + LZ, 4 volumes"),
    ("rar5_multiarchive.part01.rar", "RAR 5, 8 volumes"),
    ("rar5_solid.rar", "RAR 5 solid"),
]

def unpacked_size(archive):
    out = subprocess.run([rarfmt, "l", archive], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*(\d+)\s+\d+\s+\d+%\s+\d+ files?", line)
        if m:
            return int(m.group(1))
    return 0

def timed(cmd, loops, out_dir=None):
    start = time.perf_counter()
    for _ in range(loops):
        if out_dir:
            shutil.rmtree(out_dir, ignore_errors=True)
            os.makedirs(out_dir)
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

def best(cmd, out_dir=None):
    loops = 1
    while timed(cmd, loops, out_dir) < 0.5 and loops < 4096:
        loops *= 2
    return min(timed(cmd, loops, out_dir) for _ in range(runs)) / loops

print(f"{'archive':30} {'what':30} {'unpacked':>10} {'library':>10} {'rarfmt t':>10} {'lsar -t':>10} {'unar':>10}  MB/s")
for name, what in cases:
    archive = os.path.join(fixtures, name)
    size = unpacked_size(archive)
    ok = subprocess.run([rarfmt, "t", archive], capture_output=True).returncode == 0
    # The reading library alone, without the start of a process per run.
    lib = subprocess.run([library_bench, archive, str(max(runs, 20))], capture_output=True, text=True).stdout
    m = re.match(r"\s*([\d.]+) MB/s", lib)
    row = [f"{float(m.group(1)) if m else 0.0:10.1f}"]
    for cmd, out in (([rarfmt, "t", archive], None), (["lsar", "-t", archive], None),
                     (["unar", "-q", "-f", "-o", os.path.join(work, "out"), archive], os.path.join(work, "out"))):
        seconds = best(cmd, out)
        row.append(f"{size / seconds / 1e6:10.1f}")
    note = "" if ok else "  (rarfmt t failed)"
    print(f"{name:30} {what:30} {size:10d} {' '.join(row)}{note}")
PY
