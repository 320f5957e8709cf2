"""Reads the resources and header fields of a PE executable (64-bit), for the
release's check that the built program carries exactly the update data it was
given. Every offset is checked; a file that does not hold together raises
PEError."""
import struct


class PEError(Exception):
    pass


def _u16(data, at):
    if at < 0 or at + 2 > len(data):
        raise PEError(f"offset {at} outside the file")
    return struct.unpack_from("<H", data, at)[0]


def _u32(data, at):
    if at < 0 or at + 4 > len(data):
        raise PEError(f"offset {at} outside the file")
    return struct.unpack_from("<I", data, at)[0]


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PEError("no MZ header")
        pe = _u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PEError("no PE signature")
        coff = pe + 4
        self.machine = _u16(data, coff)
        self.sections_count = _u16(data, coff + 2)
        self.time_date_stamp = _u32(data, coff + 4)
        optional_size = _u16(data, coff + 16)
        self.characteristics = _u16(data, coff + 18)
        opt = coff + 20
        magic = _u16(data, opt)
        # PE32 (the 32-bit program) and PE32+ differ in the optional header's
        # length before the data directories.
        if magic == 0x10B:
            count_at = opt + 92
        elif magic == 0x20B:
            count_at = opt + 108
        else:
            raise PEError(f"neither a 32-bit nor a 64-bit image (optional header magic {magic:#x})")
        self.checksum_at = opt + 64
        dirs = count_at + 4
        count = _u32(data, count_at)
        self.directories = [(_u32(data, dirs + 8 * i), _u32(data, dirs + 8 * i + 4)) for i in range(min(count, 16))]
        self.sections = []
        table = opt + optional_size
        for i in range(self.sections_count):
            s = table + 40 * i
            name = bytes(data[s:s + 8]).rstrip(b"\0").decode("latin-1")
            vsize, va, rsize, raw = (_u32(data, s + 8), _u32(data, s + 12), _u32(data, s + 16), _u32(data, s + 20))
            self.sections.append((name, va, max(vsize, rsize), raw, rsize))

    def width(self):
        """What the program is, for a reader: "32-bit x86", "64-bit x86-64"."""
        kind = {0x14C: "32-bit x86", 0x8664: "64-bit x86-64"}.get(self.machine, f"machine {self.machine:#x}")
        # IMAGE_FILE_LARGE_ADDRESS_AWARE: 4 GiB of address space on 64-bit Windows.
        if self.machine == 0x14C and self.characteristics & 0x20:
            kind += ", large-address-aware"
        return kind

    def offset(self, rva, size):
        for _, va, vsize, raw, rsize in self.sections:
            if va <= rva and rva + size <= va + min(vsize, rsize):
                return raw + (rva - va)
        raise PEError(f"RVA {rva:#x} (+{size}) lies in no section")

    def resources(self):
        """{(type, id, language): bytes}; type and id are ints or names (str)."""
        if len(self.directories) < 3 or self.directories[2] == (0, 0):
            return {}
        rva, size = self.directories[2]
        base = self.offset(rva, size)
        found = {}
        seen = set()

        def directory(at, path):
            if at in seen or len(path) > 2:
                raise PEError("resource directory loops or nests too deep")
            seen.add(at)
            named, ids = _u16(self.data, base + at + 12), _u16(self.data, base + at + 14)
            for k in range(named + ids):
                e = base + at + 16 + 8 * k
                name, target = _u32(self.data, e), _u32(self.data, e + 4)
                if name & 0x80000000:
                    s = base + (name & 0x7FFFFFFF)
                    n = _u16(self.data, s)
                    key = bytes(self.data[s + 2:s + 2 + 2 * n]).decode("utf-16-le")
                else:
                    key = name & 0xFFFF
                if target & 0x80000000:
                    directory(target & 0x7FFFFFFF, path + [key])
                else:
                    if len(path) != 2:
                        raise PEError("resource data outside the type/name/language levels")
                    d = base + target
                    data_rva, data_size = _u32(self.data, d), _u32(self.data, d + 4)
                    at_file = self.offset(data_rva, data_size)
                    found[(path[0], path[1], key)] = bytes(self.data[at_file:at_file + data_size])

        directory(0, [])
        return found


def read(path):
    with open(path, "rb") as f:
        return Image(f.read())
