#!/usr/bin/env python3
"""Writes the inputs whose work once grew faster than their size into a folder:

  licence.otf, licence2.otf  786 KB fonts whose name table has 65,535 records
                             naming one 65,535-byte string (licence2 differs
                             in one byte of its name table, for make)
  copies.otf, copies.pa      a 16 MiB CFF table and a 48 KB patch of 4,000
                             copy records, each the whole table to offset 0
  shared.otf, shared.pa      255 entries naming one block of 2^20 records

Usage: make_heavy.py FOLDER
"""
import os
import struct
import sys

OTTO = 0x4F54544F
FULL_NAME = b"HeavyTest Regular"
REVISION = 0x00010000


def head_table():
    t = bytearray(54)
    struct.pack_into(">IIII", t, 0, 0x00010000, REVISION, 0, 0x5F0F3CF5)
    struct.pack_into(">H", t, 18, 1000)
    return bytes(t)


def small_name_table():
    # Five records (the fifth the full name), then both licence strings.
    strings = [(1, 0, 0, i, s) for i, s in enumerate([b"C", b"F", b"R", b"U", FULL_NAME])]
    strings += [(1, 0, 0, 13, b"Mac licence"), (3, 1, 0x409, 13, "Win licence".encode("utf-16-be"))]
    recs, data = b"", b""
    for p, e, l, n, s in strings:
        recs += struct.pack(">HHHHHH", p, e, l, n, len(s), len(data))
        data += s
    return struct.pack(">HHH", 0, len(strings), 6 + len(recs)) + recs + data


def heavy_name_table(variant):
    # 65,535 records over one table; stringOffset 0, so each string lies over
    # the records themselves. Records 5 and 6 are printable ('A'), so that
    # the fifth record's string (at record 5) reads as a 24-byte name ending
    # at record 7's leading zero. All others name ID 13, 65,535 bytes from 0.
    count = 0xFFFF
    t = bytearray(6 + 12 * count)
    struct.pack_into(">HHH", t, 0, 0, count, 0)
    at5 = 6 + 12 * 5
    for i in range(count):
        r = 6 + 12 * i
        if i == 4:
            struct.pack_into(">HHHHHH", t, r, 1, 0, 0, 4, 24, at5)
        elif i in (5, 6):
            t[r:r + 12] = b"A" * 12
        elif i == count - 1:
            struct.pack_into(">HHHHHH", t, r, 3, 1, 0x409, 13, 0xFFFF, 0)
        else:
            struct.pack_into(">HHHHHH", t, r, 1, 0, 0, 13 if i >= 7 else i, 0xFFFF, 0)
    if variant:
        t[-1] ^= 1  # the last record's offset: still inside the table
    return bytes(t)


def font(tables):
    """tables: list of (tag, bytes), laid in this order after the directory."""
    n = len(tables)
    out = bytearray(struct.pack(">IHHHH", OTTO, n, 16, 0, n * 16 - 16))
    at = 12 + 16 * n
    body = bytearray()
    recs = []
    for tag, data in sorted(tables):
        recs.append((tag, at + len(body), len(data)))
        body += data + b"\0" * (-len(data) % 4)
    for tag, off, ln in recs:
        out += tag + struct.pack(">III", 0, off, ln)
    return bytes(out + body), {tag: (off, ln) for tag, off, ln in recs}


def patch(entries, font_length, blocks):
    """entries: (tag, dir index, block index or None, revised length, revised offset)."""
    name = FULL_NAME + b"\0" * (32 - len(FULL_NAME))
    head = b"VKPF" + name + struct.pack(">IIB", REVISION, font_length, len(entries)) + b"\0" * 8
    at = len(head) + 18 * len(entries)
    starts = []
    for b in blocks:
        starts.append(at)
        at += len(b)
    out = bytearray(head)
    for tag, index, block, length, offset in entries:
        out += tag + struct.pack(">BBIII", index, index, 0 if block is None else starts[block], length, offset)
    for b in blocks:
        out += b
    return bytes(out)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    write(folder, "licence.otf", font([(b"head", head_table()), (b"name", heavy_name_table(False))])[0])
    write(folder, "licence2.otf", font([(b"head", head_table()), (b"name", heavy_name_table(True))])[0])

    # One 16 MiB CFF table, and 4,000 copies of all of it to offset 0.
    cff_length = 16 << 20
    tables = [(b"CFF ", bytes(range(256)) * (cff_length // 256)), (b"head", head_table()),
              (b"name", small_name_table())]
    data, where = font(tables)
    write(folder, "copies.otf", data)
    block = struct.pack(">I", 4000) + struct.pack(">III", 0, cff_length, 0) * 4000 + struct.pack(">I", 0)
    entries = [(tag, i, 0 if tag == b"CFF " else None, where[tag][1], where[tag][0])
               for i, (tag, _) in enumerate(sorted(tables))]
    write(folder, "copies.pa", patch(entries, len(data), [block]))

    # 255 tables (the tags repeat: the directory allows it) and 255 entries
    # naming one block of 2^20 empty insert records.
    tags = [b"CFF ", b"head", b"name", b"post", b"cmap", b"hmtx"]
    tables = [(b"head", head_table()), (b"name", small_name_table())]
    tables += [(tags[i % len(tags)], b"\0" * 4) for i in range(253)]
    n = len(tables)
    out = bytearray(struct.pack(">IHHHH", OTTO, n, 16, 0, 0))
    body, at = bytearray(), 12 + 16 * n
    entries = []
    for i, (tag, data) in enumerate(tables):
        out += tag + struct.pack(">III", 0, at + len(body), len(data))
        entries.append((tag, i, 0, 4 * len(data) if tag in (b"head", b"name") else 4, at + len(body)))
        body += data + b"\0" * (-len(data) % 4)
    write(folder, "shared.otf", bytes(out + body))
    block = struct.pack(">II", 0, 1 << 20) + struct.pack(">II", 0, 0) * (1 << 20)
    write(folder, "shared.pa", patch(entries, len(out) + len(body), [block]))


if __name__ == "__main__":
    main()
