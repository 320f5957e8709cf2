"""An OpenType file read the way the program reads it: the offset table, the
directory, the head table's fontRevision, the name table's fifth record (the
font name) and its name ID 13 strings (the licence strings). Every offset is
checked against the file; a font that does not hold together raises
FontError with the reason."""
import struct
import sys
from array import array

# The only tables the program accepts in a font it revises.
KNOWN_TAGS = {b"BASE", b"CFF ", b"GPOS", b"GSUB", b"OS/2", b"VORG", b"cmap", b"head", b"hhea",
              b"hmtx", b"maxp", b"name", b"post", b"vhea", b"vmtx", b"EBDT", b"EBLC"}

CFF_MAGIC = b"OTTO"
# What a file starting with other bytes most likely is, for the refusal.
OTHER_KINDS = {b"\x00\x01\x00\x00": "a TrueType-outline font", b"true": "a TrueType-outline font",
               b"ttcf": "a font collection", b"wOFF": "a WOFF web font", b"wOF2": "a WOFF2 web font"}

# The patch header's font-name field: a longer name is never matched.
PATCH_FONT_NAME_BYTES = 32
# The program's name buffer: a fifth record of 255 bytes or more gives no name.
FONT_NAME_LIMIT = 255


class FontError(Exception):
    pass


def be32_words(data):
    """The file's big-endian 32-bit words (zero-padded to a multiple of four)."""
    pad = (-len(data)) % 4
    words = array("I", bytes(data) + b"\0" * pad)
    if words.itemsize != 4:  # pragma: no cover - every platform we run on
        words = array("L", bytes(data) + b"\0" * pad)
    if sys.byteorder == "little":
        words.byteswap()
    return words


def table_checksum(data):
    return sum(be32_words(data)) & 0xFFFFFFFF


class Table:
    def __init__(self, index, tag, checksum, offset, length):
        self.index, self.tag, self.checksum, self.offset, self.length = index, tag, checksum, offset, length

    @property
    def record(self):
        """Offset of this table's 16-byte directory record in the file."""
        return 12 + 16 * self.index

    @property
    def shown_tag(self):
        return self.tag.decode("latin-1")


class NameRecord:
    def __init__(self, platform, encoding, language, name_id, at, length):
        self.platform, self.encoding, self.language, self.name_id = platform, encoding, language, name_id
        self.at, self.length = at, length  # the string's place in the file


class Font:
    def __init__(self, data, what="font"):
        self.data = data
        self.what = what
        if len(data) < 12:
            raise FontError(f"{what} is too short for an OpenType font ({len(data)} bytes)")
        magic = bytes(data[:4])
        if magic != CFF_MAGIC:
            kind = OTHER_KINDS.get(magic, "no OpenType font")
            raise FontError(f"{what} is not an OpenType font with CFF outlines: it begins with "
                            f"{magic.hex(' ')}, {kind} (a CFF font begins with \"OTTO\")")
        (count,) = struct.unpack_from(">H", data, 4)
        if 12 + 16 * count > len(data):
            raise FontError(f"{what}: its table directory ({count} tables) runs past the end of the file")
        self.tables = []
        seen = set()
        for i in range(count):
            tag, checksum, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            shown = tag.decode("latin-1")
            if tag not in KNOWN_TAGS:
                raise FontError(f"{what} has table '{shown}', which the program does not accept "
                                f"(it takes only {', '.join(sorted(t.decode() for t in KNOWN_TAGS))})")
            if tag in seen:
                raise FontError(f"{what} names table '{shown}' twice")
            if offset + length > len(data):
                raise FontError(f"{what}: table '{shown}' lies outside the file")
            seen.add(tag)
            self.tables.append(Table(i, tag, checksum, offset, length))

    def table(self, tag):
        for t in self.tables:
            if t.tag == tag:
                return t
        return None

    def table_bytes(self, t):
        return bytes(self.data[t.offset:t.offset + t.length])

    def revision(self):
        """head fontRevision (16.16, unsigned), or None."""
        t = self.table(b"head")
        if t is None or t.length < 8:
            return None
        return struct.unpack_from(">I", self.data, t.offset + 4)[0]

    def name_records(self):
        """The name table's records whose strings lie inside the table."""
        t = self.table(b"name")
        if t is None or t.length < 6:
            return []
        _, count, strings = struct.unpack_from(">HHH", self.data, t.offset)
        records = []
        for j in range(count):
            at = 6 + 12 * j
            if at + 12 > t.length:
                break
            pid, eid, lid, nid, length, offset = struct.unpack_from(">HHHHHH", self.data, t.offset + at)
            if strings + offset + length > t.length:
                continue
            records.append(NameRecord(pid, eid, lid, nid, t.offset + strings + offset, length))
        return records

    def string(self, record):
        return bytes(self.data[record.at:record.at + record.length])

    def font_name(self):
        """The program's font name: the fifth record's string up to its first
        zero byte; None when there is no such name."""
        records = self.name_records()
        if len(records) < 5:
            return None
        name = self.string(records[4]).split(b"\0", 1)[0]
        if not name or len(name) >= FONT_NAME_LIMIT:
            return None
        return name

    def licence_strings(self):
        """(Macintosh, Windows) name ID 13 strings, each None when missing."""
        mac = win = None
        for r in self.name_records():
            if r.name_id != 13:
                continue
            if mac is None and (r.platform, r.encoding, r.language) == (1, 0, 0):
                mac = self.string(r)
            if win is None and (r.platform, r.encoding, r.language) == (3, 1, 0x409):
                win = self.string(r)
        return mac, win

    def checksum_problems(self):
        """Directory checksums and checkSumAdjustment that do not fit the bytes."""
        problems = []
        head = self.table(b"head")
        for t in self.tables:
            data = self.table_bytes(t)
            if t is head and len(data) >= 12:
                data = data[:8] + b"\0\0\0\0" + data[12:]
            got = table_checksum(data)
            if got != t.checksum:
                problems.append(f"table '{t.shown_tag}' checksum is {t.checksum:08X}, its bytes sum to {got:08X}")
        if head is not None and head.length >= 12:
            (adjustment,) = struct.unpack_from(">I", self.data, head.offset + 8)
            whole = bytearray(self.data)
            whole[head.offset + 8:head.offset + 12] = b"\0\0\0\0"
            want = (0xB1B0AFBA - table_checksum(whole)) & 0xFFFFFFFF
            if adjustment != want:
                problems.append(f"head checkSumAdjustment is {adjustment:08X}, the file needs {want:08X}")
        return problems


def read(path, what):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise FontError(f"{what} {path}: {e.strerror}")
    return Font(data, what)


def show_revision(value):
    """16.16 fontRevision as the maker writes it (1.101) and as stored."""
    return f"{value / 65536:.3f} (0x{value:08X})"


def licence_spans(font):
    """Spans (offset, length) a revision may change in a font: every name ID 13
    string, the name and head directory checksums, head checkSumAdjustment."""
    spans = []
    for tag in (b"head", b"name"):
        t = font.table(tag)
        if t is not None:
            spans.append((t.record + 4, 4))
    head = font.table(b"head")
    if head is not None and head.length >= 12:
        spans.append((head.offset + 8, 4))
    spans += [(r.at, r.length) for r in font.name_records() if r.name_id == 13]
    return sorted(spans)


def first_difference(expected, produced, skip):
    """Offset of the first byte where two equally long byte strings differ
    outside the (offset, length) spans of skip; None when they do not."""
    pos = 0
    for at, length in sorted(skip) + [(len(expected), 0)]:
        if at > pos and expected[pos:at] != produced[pos:at]:
            for i in range(pos, at):
                if expected[i] != produced[i]:
                    return i
        pos = max(pos, at + length)
    return None


def where(font, offset):
    """A byte offset described by the table (or header part) holding it."""
    if offset < 12:
        return f"byte {offset} (offset table)"
    if offset < 12 + 16 * len(font.tables):
        t = font.tables[(offset - 12) // 16]
        return f"byte {offset} (directory record of '{t.shown_tag}')"
    for t in font.tables:
        if t.offset <= offset < t.offset + t.length:
            return f"byte {offset} (table '{t.shown_tag}', byte {offset - t.offset})"
    return f"byte {offset} (between tables)"
