#!/usr/bin/python3
"""Writes the application icon (32x32 and 16x16, 32-bit colour): a blue
rounded tile with a white quill nib. Usage: make_icon.py OUT.ico"""
import math
import struct
import sys


def pixel(x, y, size):
    """RGBA of the pixel centre (x, y) in a size x size picture."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # Rounded tile.
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if math.hypot(u - cx, v - cy) > r:
        return (0, 0, 0, 0)
    # Quill nib: a slanted leaf from the upper right to the lower left, with a slit.
    t = (u + v - 1) / math.sqrt(2)      # across the nib
    s = (u + (1 - v)) / math.sqrt(2)    # along it, 0 at the lower left
    width = 0.17 * math.sin(math.pi * min(max((s - 0.25) / 0.95, 0.0), 1.0))
    if abs(t) < width and 0.25 < s < 1.2:
        if abs(t) < 0.02 and s < 0.75:
            return (30, 70, 150, 255)
        return (255, 255, 255, 255)
    # A short baseline stroke under the nib tip.
    if 0.62 < v < 0.70 and 0.50 < u < 0.82:
        return (255, 210, 80, 255)
    return (30, 90, 180, 255)


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up
        row = b''
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    xor = b''.join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if pixel(x, y, size)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + bytes(mask)


def main():
    sizes = (32, 16)
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
