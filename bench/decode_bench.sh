#!/usr/bin/env bash
# Decoding speed of our reading library (through `rarfmt t` and `rarfmt x`)
# against unar/lsar on the same archives. Archives come from our writer
# (`rarfmt a`) when the build has it, otherwise stored archives are made by
# hand. Prints a table of MB/s (unpacked bytes per second, best of RUNS).
#
#   bench/decode_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
size_mb=${2:-32}
runs=${RUNS:-3}
rarfmt=$build/bin/rarfmt
[ -x "$rarfmt" ] || { echo "decode_bench: $rarfmt not built" >&2; exit 1; }
command -v unar >/dev/null || { echo "decode_bench: unar not installed (apt-get install unar)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/decode-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- Inputs: prose-like text and incompressible bytes.
python3 - "$work/data" "$size_mb" <<'PY'
import os, random, sys
out, mb = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
rng = random.Random(20)
words = ("the archive window match length distance of and a compressed block table code "
         "solid stream file header to in is for with data bytes").split()
size = mb * 1024 * 1024
with open(os.path.join(out, "text.txt"), "w") as f:
    written = 0
    while written < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + ".\n"
        f.write(line)
        written += len(line)
with open(os.path.join(out, "random.bin"), "wb") as f:
    f.write(rng.randbytes(size // 4))
PY

# Stored entries written by hand: marker, main header, file headers.
make_stored() {
  python3 - "$1" "$2" <<'PY'
import os, struct, sys, zlib
archive, src = sys.argv[1], sys.argv[2]
def block(body):  # body = header from offset 2
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body
with open(archive, "wb") as out:
    out.write(b"Rar!\x1a\x07\x00")
    out.write(block(struct.pack("<BHHHI", 0x73, 0, 13, 0, 0)))
    for name in sorted(os.listdir(src)):
        data = open(os.path.join(src, name), "rb").read()
        n = name.encode()
        body = struct.pack("<BHHIIBIIBBHI", 0x74, 0x8000, 32 + len(n), len(data), len(data), 2,
                           zlib.crc32(data), 0x5ACF6000, 20, 0x30, len(n), 0x20) + n
        out.write(block(body))
        out.write(data)
PY
}

archives=()
if "$rarfmt" --help 2>/dev/null | grep -q '^  a '; then
  # Our writer: RAR 2.0 at several settings, RAR 1.5, solid.
  for setting in "-m 1" "-m 2" "-m 3" "-m 4" "-s -m 2" "-f 4 -m 2"; do
    tag=$(echo "$setting" | tr -d ' -')
    name=$work/w-$tag.rar
    "$rarfmt" a -q $setting -C "$work/data" "$name" text.txt random.bin >/dev/null 2>&1 && archives+=("$name") ||
      echo "decode_bench: rarfmt a $setting is not available; left out" >&2
  done
fi
make_stored "$work/stored.rar" "$work/data"
archives+=("$work/stored.rar")

# ---- Timing: best wall time of RUNS runs for each reader.
python3 - "$rarfmt" "$work" "$runs" "${archives[@]}" <<'PY'
import os, shutil, subprocess, sys, time
rarfmt, work, runs, archives = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
unpacked = sum(os.path.getsize(os.path.join(work, "data", n)) for n in os.listdir(os.path.join(work, "data")))

def best(cmd, out_dir=None):
    times = []
    for _ in range(runs):
        if out_dir: shutil.rmtree(out_dir, ignore_errors=True)
        t0 = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = time.perf_counter() - t0
        if r.returncode != 0: return None
        times.append(t)
    return min(times)

def mbs(t): return "fail" if t is None else "%.1f" % (unpacked / 1048576 / t)

print("\nDecoding %.0f MB unpacked per archive (best of %d runs), MB/s:\n" % (unpacked / 1048576, runs))
print("%-18s %9s %10s %9s %10s %9s %8s" % ("archive", "packed MB", "rarfmt t", "lsar -t", "rarfmt x", "unar", "x / unar"))
for a in archives:
    x1, x2 = os.path.join(work, "x1"), os.path.join(work, "x2")
    t_t = best([rarfmt, "t", a])
    t_l = best(["lsar", "-t", a])
    t_x = best([rarfmt, "x", a, "-o", x1, "-y"], x1)
    t_u = best(["unar", "-q", "-f", "-o", x2, a], x2)
    ratio = "-" if t_x is None or t_u is None else "%.2f" % (t_u / t_x)
    print("%-18s %9.1f %10s %9s %10s %9s %8s" % (os.path.basename(a), os.path.getsize(a) / 1048576,
          mbs(t_t), mbs(t_l), mbs(t_x), mbs(t_u), ratio))
print("\nx / unar above 1: our extraction is faster than unar's.")
PY
