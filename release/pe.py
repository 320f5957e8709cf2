"""The resources and header fields of a built program, read with Debian's
pefile (python3-pefile), for the release's check that the program carries
exactly the update data it was given."""
import pefile


class PEError(Exception):
    pass


def _key(entry):
    return str(entry.name) if entry.name is not None else entry.id


class Image:
    def __init__(self, data):
        try:
            self.pe = pefile.PE(data=data, fast_load=True)
            self.pe.parse_data_directories(
                directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        except pefile.PEFormatError as e:
            raise PEError(str(e))
        self.time_date_stamp = self.pe.FILE_HEADER.TimeDateStamp
        self.machine = self.pe.FILE_HEADER.Machine
        self.characteristics = self.pe.FILE_HEADER.Characteristics

    def width(self):
        """What the program is, for a reader: "32-bit x86", "64-bit x86-64"."""
        kind = {0x14C: "32-bit x86", 0x8664: "64-bit x86-64"}.get(self.machine, f"machine {self.machine:#x}")
        # IMAGE_FILE_LARGE_ADDRESS_AWARE: 4 GiB of address space on 64-bit Windows.
        if self.machine == 0x14C and self.characteristics & 0x20:
            kind += ", large-address-aware"
        return kind

    def resources(self):
        """{(type, id, language): bytes}; type and id are ints or names (str)."""
        found = {}
        root = getattr(self.pe, "DIRECTORY_ENTRY_RESOURCE", None)
        if root is None:
            return found
        for kind in root.entries:
            for name in getattr(kind, "directory", None) and kind.directory.entries or []:
                for lang in getattr(name, "directory", None) and name.directory.entries or []:
                    d = lang.data.struct
                    data = self.pe.get_data(d.OffsetToData, d.Size)
                    if len(data) != d.Size:
                        raise PEError(f"resource {_key(kind)} {_key(name)} lies outside the file")
                    found[(_key(kind), _key(name), lang.id)] = data
        return found


def read(path):
    with open(path, "rb") as f:
        return Image(f.read())
