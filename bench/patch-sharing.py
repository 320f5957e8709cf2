#!/usr/bin/python3
"""What sharing difference data across the patches of one revised font would
save: the patches of its installed revisions (one per entry, FONT_PA
resources of their own) each carry their own difference blocks, and the
format has no way for one patch to use another's bytes. This measures what a
format that could would save, without building it.

    patch-sharing.py PATCH PATCH...

PATCH: the patches of one revised font (`fontpatch make` from each installed
revision to the same revised font). Printed: each patch's size and its
difference blocks, then the bytes a later patch repeats of an earlier one's:
  blocks   whole difference blocks byte for byte the same (same table)
  inserts  insert records with the same destination and the same bytes
           (their data and 8-byte record heads), in blocks that differ
The patch layout is docs/update-data.md's `.pa` (`fontpatch make`).
"""
import struct
import sys

HEADER = 53
ENTRY = 18


class PatchError(Exception):
    pass


def _be32(data, at):
    if at + 4 > len(data):
        raise PatchError(f"runs past the end at {at}")
    return struct.unpack_from(">I", data, at)[0]


def read(path):
    """{tag: block bytes} of the tables that have difference data, and the
    patch size."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER or data[:4] != b"VKPF":
        raise PatchError(f"{path}: not a patch")
    count = data[44]
    if HEADER + ENTRY * count > len(data):
        raise PatchError(f"{path}: table entries run past the end")
    starts = []
    for i in range(count):
        p = HEADER + ENTRY * i
        tag = data[p:p + 4].decode("latin-1")
        offset = _be32(data, p + 6)
        if offset:
            starts.append((offset, tag))
    starts.sort()
    blocks = {}
    for k, (offset, tag) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else len(data)
        if not HEADER <= offset <= end <= len(data):
            raise PatchError(f"{path}: block of '{tag}' out of place")
        blocks[tag] = data[offset:end]
    return blocks, len(data)


def inserts(block):
    """The insert records of a block: {(destination, data)} with their
    sizes as stored."""
    copies = _be32(block, 0)
    q = 4 + 12 * (copies if copies < 0x80000000 else 0)
    n = _be32(block, q)
    q += 4
    records = {}
    for _ in range(n if n < 0x80000000 else 0):
        dest, length = _be32(block, q), _be32(block, q + 4)
        if q + 8 + length > len(block):
            raise PatchError("insert record runs past its block")
        records[(dest, block[q + 8:q + 8 + length])] = 8 + length
        q += 8 + length
    return records


def main(paths):
    patches = [(p, *read(p)) for p in paths]
    total = sum(size for _, _, size in patches)
    for path, blocks, size in patches:
        print(f"{path}: {size:,} bytes, {len(blocks)} difference blocks "
              f"({sum(map(len, blocks.values())):,} bytes)")
    same_blocks = same_inserts = 0
    for j, (_, blocks, _) in enumerate(patches):
        for tag, block in blocks.items():
            earlier = [b[tag] for _, b, _ in patches[:j] if tag in b]
            if any(block == e for e in earlier):
                same_blocks += len(block)
                continue
            seen = {}
            for e in earlier:
                seen.update(inserts(e))
            same_inserts += sum(size for key, size in inserts(block).items() if key in seen)
    print(f"all patches: {total:,} bytes")
    print(f"blocks: {same_blocks:,} bytes repeated ({100 * same_blocks / total:.1f} %)")
    print(f"inserts: {same_inserts:,} bytes repeated ({100 * same_inserts / total:.1f} %)")
    print(f"sharing both would save {same_blocks + same_inserts:,} bytes of {total:,} "
          f"({100 * (same_blocks + same_inserts) / total:.1f} %)")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, PatchError) as e:
        sys.exit(f"patch-sharing: {e}")
