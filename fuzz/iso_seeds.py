#!/usr/bin/env python3
"""Writes small ISO base media seeds for fuzz_iso_meta that the encoders do not make: a 2x1 grid
of HEVC tiles with rotation, its layout in "idat", 16-bit property indices, and an Exif item
found through "cdsc". Usage: iso_seeds.py <folder>"""
import struct
import sys


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full(kind, version, flags, body):
    return box(kind, struct.pack(">I", version << 24 | flags) + body)


def hvcc():
    # Configuration record with one VPS array of one 3-byte unit.
    head = bytes([1, 0x01]) + b"\x60\0\0\0" + b"\x90\0\0\0\0\0" + bytes([90, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F])
    return box(b"hvcC", head + bytes([1, 0x20]) + struct.pack(">HH", 1, 3) + b"\x40\x01\x0c")


def seed(grid_version_flags, with_exif):
    tile = struct.pack(">I", 3) + b"\x26\x01\xaf"  # one length-prefixed slice
    exif = b"\0\0\0\0II*\0\x08\0\0\0\0\0"
    items = [(1, b"grid"), (2, b"hvc1"), (3, b"hvc1")] + ([(4, b"Exif")] if with_exif else [])
    iinf = full(b"iinf", 0, 0, struct.pack(">H", len(items)) + b"".join(
        full(b"infe", 2, 0, struct.pack(">HH4s", i, 0, t) + b"\0") for i, t in items))
    refs = box(b"dimg", struct.pack(">HHHH", 1, 2, 2, 3))
    if with_exif:
        refs += box(b"cdsc", struct.pack(">HHH", 4, 1, 1))
    iref = full(b"iref", 0, 0, refs)
    ipco = box(b"ipco", hvcc() + full(b"ispe", 0, 0, struct.pack(">II", 32, 16)) +
               full(b"ispe", 0, 0, struct.pack(">II", 16, 16)) + box(b"irot", b"\x01"))
    assoc = [(1, [0x8002, 0x0004]), (2, [0x8001, 0x0003]), (3, [0x8001, 0x0003])]
    ipma = full(b"ipma", 0, 1, struct.pack(">I", len(assoc)) + b"".join(
        struct.pack(">HB", i, len(p)) + b"".join(struct.pack(">H", x) for x in p) for i, p in assoc))
    iprp = box(b"iprp", ipco + ipma)
    layout = bytes([0, grid_version_flags, 0, 1]) + (struct.pack(">II", 32, 16) if grid_version_flags & 1 else struct.pack(">HH", 32, 16))
    idat = box(b"idat", layout)
    payloads = [tile, tile] + ([exif] if with_exif else [])

    def build(mdat_start):
        entries = struct.pack(">HHHH", 1, 1, 0, 1) + struct.pack(">II", 0, len(layout))
        offset = mdat_start + 8
        for number, payload in zip([2, 3, 4], payloads):
            entries += struct.pack(">HHHH", number, 0, 0, 1) + struct.pack(">II", offset, len(payload))
            offset += len(payload)
        iloc = full(b"iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", 1 + len(payloads)) + entries)
        meta = full(b"meta", 0, 0, full(b"hdlr", 0, 0, b"\0" * 4 + b"pict" + b"\0" * 13) +
                    full(b"pitm", 0, 0, struct.pack(">H", 1)) + iinf + iref + iprp + idat + iloc)
        return box(b"ftyp", b"heic\0\0\0\0mif1heic") + meta

    head = build(0)
    head = build(len(head))
    return head + box(b"mdat", b"".join(payloads))


folder = sys.argv[1]
for name, version_flags, exif in [("grid16", 0, False), ("grid32_exif", 1, True)]:
    with open(f"{folder}/{name}.heic", "wb") as out:
        out.write(seed(version_flags, exif))
