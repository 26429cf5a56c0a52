#!/usr/bin/env python3
"""Writes the DGN seed files "seed_2d.dgn" and "seed_3d.dgn" of the data
directory from the published DGN (version 7) layout.

Each seed is a design file made of a 1536-byte TCB (units: master unit "m",
sub unit "mm", 1000 sub units per master unit, 1 UOR per sub unit, global
origin 0), a digitizer setup element and a level symbology element, then
the end marker. The views are left empty.

Usage: gen-dgn-seeds.py [output directory]   (default: the data directory)
"""
import os
import struct
import sys


def int32_me(value):
    """32-bit integer in the format's order: high word first, each word
    little-endian."""
    v = value & 0xFFFFFFFF
    return bytes([(v >> 16) & 0xFF, (v >> 24) & 0xFF, v & 0xFF, (v >> 8) & 0xFF])


def vax_d(value):
    """IEEE double to an 8-byte VAX D-format double."""
    if value == 0.0:
        return bytes(8)
    (bits,) = struct.unpack("<Q", struct.pack("<d", value))
    sign = bits >> 63
    exp = ((bits >> 52) & 0x7FF) - 1023 + 129
    mant = bits & ((1 << 52) - 1)
    if exp <= 0:
        return bytes(8)
    if exp > 255:
        exp, mant = 255, (1 << 52) - 1
    big = (sign << 63) | (exp << 55) | (mant << 3)
    out = b""
    for shift in (48, 32, 16, 0):
        word = (big >> shift) & 0xFFFF
        out += struct.pack("<H", word)
    return out


def tcb(dim):
    elem = bytearray(1536)
    elem[0:4] = bytes([0xC8 if dim == 3 else 0x08, 0x09, 0xFE, 0x02])
    if dim == 3:
        elem[1214] |= 0x40
    elem[1112:1116] = int32_me(1000)  # sub units per master unit
    elem[1116:1120] = int32_me(1)  # UORs per sub unit
    elem[1120:1122] = b"m\0"
    elem[1122:1124] = b"mm"
    for off in (1240, 1248, 1256):
        elem[off:off + 8] = vax_d(0.0)
    return bytes(elem)


def plain_element(level, elem_type, nbytes):
    elem = bytearray(nbytes)
    elem[0] = level & 0x3F
    elem[1] = elem_type & 0x7F
    elem[2:4] = struct.pack("<H", nbytes // 2 - 2)
    return bytes(elem)


def seed(dim):
    return (tcb(dim) + plain_element(0, 8, 48) + plain_element(0, 10, 48) +
            b"\xff\xff")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    for dim, name in ((2, "seed_2d.dgn"), (3, "seed_3d.dgn")):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(seed(dim))


if __name__ == "__main__":
    main()
