#!/usr/bin/env python3
"""Compares two RAR 1.5/2.0 archives block by block, leaving aside what differs
by the writing system alone: the host OS, file times and attributes of each
entry (and the header checksums that cover them).

    compare_archives.py A.rar B.rar      exit 0 when the rest is byte-identical
"""
import struct
import sys

MARKER = b"Rar!\x1a\x07\x00"


def blocks(data):
    at = data.find(MARKER)
    if at < 0:
        raise ValueError("no archive marker")
    pos = at + len(MARKER)
    while pos + 7 <= len(data):
        crc, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        if size < 7 or pos + size > len(data):
            raise ValueError(f"bad block at {pos}")
        header = bytearray(data[pos:pos + size])
        extra = struct.unpack_from("<I", data, pos + 7)[0] if flags & 0x8000 else 0
        if kind == 0x74:  # entry header: zero host OS, time, attributes, checksum
            header[0:2] = b"\0\0"
            header[15] = 0
            header[20:24] = b"\0\0\0\0"
            header[28:32] = b"\0\0\0\0"
        body = data[pos + size:pos + size + extra]
        yield kind, bytes(header), body
        pos += size + extra


def main():
    a = list(blocks(open(sys.argv[1], "rb").read()))
    b = list(blocks(open(sys.argv[2], "rb").read()))
    if len(a) != len(b):
        print(f"{len(a)} blocks against {len(b)}")
        return 1
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            print(f"block {i} (type 0x{x[0]:02x}) differs")
            return 1
    print(f"{len(a)} blocks alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
