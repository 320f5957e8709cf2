"""The release description: FOLDER/release.txt (docs/release.md).

Everything the program will show or compare is checked here, with the line it
came from, before any font is read: Shift-JIS forms, lengths, counts, file
names, duplicate names, missing files.
"""
import os
import re
import subprocess
import unicodedata

FILE_NAME = "release.txt"

# What the program holds (docs/update-data.md): its patch resources are
# FONT_PA 2001 to 2009 and its start dialog lists one line per font.
MAX_FONTS = 9
FIRST_RESNUM = 2001
DOWNLOAD_NAME_COUNT = 9
# The program reads INI values into fixed buffers (one byte for the end).
MAIN_TITLE_BYTES = 1023
VALUE_BYTES = 254
OTF_NAME_BYTES = 255
# A start-dialog line: two ideographic spaces, a katakana middle dot, the name.
TITLE_PREFIX = "\u3000\u3000・"

TOP_KEYS = ("main-title", "download-names")
FONT_KEYS = ("installed", "revised", "title", "title-line", "title-position")
# Characters no Windows file name may hold.
BAD_NAME_CHARS = set('\\/:*?"<>|')
# Names Windows keeps for devices, whatever their extension.
DEVICE_NAMES = {"con", "prn", "aux", "nul"} | {f"{d}{i}" for d in ("com", "lpt") for i in range(1, 10)}


class DescriptionError(Exception):
    pass


class Value:
    def __init__(self, text, line):
        self.text, self.line = text, line


class Font:
    def __init__(self, line):
        self.line = line          # line of its [font] header
        self.keys = {}            # key -> Value
        self.installed = self.revised = None   # absolute paths
        self.file_name = None     # the installed file name on customers' computers
        self.title_line = None    # the start dialog's line (str)
        self.position = None      # 1-based place in the start dialog's list

    @property
    def base(self):
        return self.file_name[:-len(".otf")]

    @property
    def patch_name(self):
        return self.base + ".pa"


class Release:
    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, FILE_NAME)
        self.keys = {}
        self.fonts = []
        self.main_title = None
        self.download_names = []

    def where(self, line):
        return f"{self.path}:{line}"

    def titles_in_order(self):
        return [f.title_line for f in sorted(self.fonts, key=lambda f: f.position)]


def sjis(text):
    """The Shift-JIS (code page 932) bytes of text, or the first character
    that has none."""
    try:
        return text.encode("cp932"), None
    except UnicodeEncodeError as e:
        return None, text[e.start]


def show_char(c):
    name = unicodedata.name(c, "")
    return f"U+{ord(c):04X} {c!r}" + (f" ({name})" if name else "")


def parse(folder):
    rel = Release(os.path.abspath(folder))
    if not os.path.isdir(rel.folder):
        raise DescriptionError(f"{folder}: no such folder")
    try:
        with open(rel.path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise DescriptionError(f"{rel.path}: {e.strerror} (the release description; see docs/release.md)")
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        line = raw[:e.start].count(b"\n") + 1
        raise DescriptionError(f"{rel.where(line)}: not UTF-8 text")

    font = None
    for n, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r").strip(" \t")
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            if line != "[font]":
                raise DescriptionError(f"{rel.where(n)}: unknown section {line} (only [font])")
            font = Font(n)
            rel.fonts.append(font)
            if len(rel.fonts) > MAX_FONTS:
                raise DescriptionError(f"{rel.where(n)}: a tenth font: the program holds at most "
                                       f"{MAX_FONTS} fonts (patch resources {FIRST_RESNUM}-"
                                       f"{FIRST_RESNUM + MAX_FONTS - 1})")
            continue
        if "=" not in line:
            raise DescriptionError(f"{rel.where(n)}: expected KEY = VALUE, a [font] line or a # comment")
        key, value = (s.strip(" \t") for s in line.split("=", 1))
        allowed = FONT_KEYS if font else TOP_KEYS
        keys = font.keys if font else rel.keys
        if key not in allowed:
            place = "in a [font] block" if font else "before the first [font]"
            raise DescriptionError(f"{rel.where(n)}: unknown key '{key}' {place} "
                                   f"(known: {', '.join(allowed)})")
        if key in keys:
            raise DescriptionError(f"{rel.where(n)}: '{key}' given twice (first on line {keys[key].line})")
        bad = next((c for c in value if unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp")), None)
        if bad is not None:
            raise DescriptionError(f"{rel.where(n)}: '{key}' holds the control character {show_char(bad)}")
        keys[key] = Value(value, n)

    _check_top(rel)
    if not rel.fonts:
        raise DescriptionError(f"{rel.path}: no [font] block: a release revises 1 to {MAX_FONTS} fonts")
    for f in rel.fonts:
        _check_font(rel, f)
    _check_names_differ(rel)
    _check_positions(rel)
    return rel


def _required(rel, keys, key, block_line):
    """keys[key], refused when missing or empty. block_line: the line of the
    [font] block the key belongs to; None for a key before the first [font]."""
    if key in keys and keys[key].text:
        return keys[key]
    if key in keys:
        raise DescriptionError(f"{rel.where(keys[key].line)}: '{key}' is empty")
    if block_line is not None:
        raise DescriptionError(f"{rel.where(block_line)}: '{key}' is missing in this [font] block")
    raise DescriptionError(f"{rel.path}: '{key}' is missing")


def _encodable(rel, value, what, limit):
    data, bad = sjis(value.text)
    if bad is not None:
        raise DescriptionError(f"{rel.where(value.line)}: {what} has no Shift-JIS form: {show_char(bad)}")
    if len(data) > limit:
        raise DescriptionError(f"{rel.where(value.line)}: {what} is {len(data)} bytes in Shift-JIS; "
                               f"the program reads at most {limit}")
    return data


def _refuse_quoted(rel, line, text, what):
    """The program's INI reader takes one pair of equal quotes (' or ") off
    a value: the program would show another text than the release's."""
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "\"'":
        raise DescriptionError(f"{rel.where(line)}: {what} is enclosed in quotes, "
                               f"which the program's INI reader removes")


def _check_top(rel):
    title = _required(rel, rel.keys, "main-title", None)
    _encodable(rel, title, "main-title", MAIN_TITLE_BYTES)
    _refuse_quoted(rel, title.line, title.text, "main-title")
    rel.main_title = title.text
    names = _required(rel, rel.keys, "download-names", None)
    rel.download_names = names.text.replace(",", " ").split()
    bad = [x for x in rel.download_names if not re.fullmatch(r"[0-9]{5}", x)]
    if bad:
        raise DescriptionError(f"{rel.where(names.line)}: download name '{bad[0]}' is not five decimal digits")
    if len(rel.download_names) != DOWNLOAD_NAME_COUNT:
        raise DescriptionError(f"{rel.where(names.line)}: {len(rel.download_names)} download names; "
                               f"the program holds exactly {DOWNLOAD_NAME_COUNT}")


def _font_file(rel, font, key):
    value = _required(rel, font.keys, key, font.line)
    path = os.path.normpath(os.path.join(rel.folder, value.text))
    if not os.path.exists(path):
        raise DescriptionError(f"{rel.where(value.line)}: {key} font {value.text}: missing file ({path})")
    if not os.path.isfile(path):
        raise DescriptionError(f"{rel.where(value.line)}: {key} font {value.text}: not a regular file")
    return path


def _check_font(rel, font):
    font.installed = _font_file(rel, font, "installed")
    font.revised = _font_file(rel, font, "revised")
    value = font.keys["installed"]
    name = os.path.basename(font.installed)
    where = rel.where(value.line)
    if not name.endswith(".otf") or name == ".otf":
        raise DescriptionError(f"{where}: installed file name {name!r} does not end in \".otf\" "
                               f"(the program finds only names ending in lower-case \".otf\")")
    bad = next((c for c in name if c in BAD_NAME_CHARS or ord(c) < 32), None)
    if bad is not None or name != name.strip(" ") or name.split(".")[0].casefold() in DEVICE_NAMES:
        raise DescriptionError(f"{where}: installed file name {name!r} is no Windows file name")
    _encodable(rel, Value(name, value.line), f"installed file name {name!r}", OTF_NAME_BYTES)
    font.file_name = name

    if "title" in font.keys and "title-line" in font.keys:
        raise DescriptionError(f"{rel.where(font.keys['title-line'].line)}: give 'title' or 'title-line', not both")
    if "title-line" in font.keys:
        line = font.keys["title-line"]
        text = line.text
    else:
        line = _required(rel, font.keys, "title", font.line)
        text = TITLE_PREFIX + line.text
    _encodable(rel, Value(text, line.line), f"the start dialog's line \"{text}\"", VALUE_BYTES)
    _refuse_quoted(rel, line.line, text, f"the start dialog's line {text}")
    font.title_line = text


def _check_names_differ(rel):
    seen = {}
    for f in rel.fonts:
        # Windows folders and the update-data folder do not tell case apart.
        key = f.file_name.casefold()
        if key in seen:
            first = seen[key]
            raise DescriptionError(
                f"{rel.where(f.keys['installed'].line)}: two fonts with the same file name "
                f"{f.file_name} (lines {first.keys['installed'].line} and {f.keys['installed'].line}): "
                f"the program tells its fonts apart by file name")
        seen[key] = f


def name_fits(fontpatch, file_name, entry_base):
    """The program's own name test (`fontpatch name-fits`) on the Shift-JIS
    bytes the program compares: does a found file of this name fit the target
    entry of this base name?"""
    r = subprocess.run([fontpatch, b"name-fits", sjis(file_name)[0], sjis(entry_base)[0]],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    answer = r.stdout.decode("ascii", "replace").strip()
    if r.returncode != 0 or answer not in ("fits", "does not fit"):
        raise DescriptionError(f"fontpatch name-fits failed (exit status {r.returncode}): "
                               f"{r.stderr.decode('utf-8', 'replace').strip()}")
    return answer == "fits"


def check_lookup(rel, revisions, fontpatch):
    """The revision finds its patch by file name and installed revision
    only, first entry first: a font whose base name fits an earlier font's
    entry and has its installed revision would be revised with the earlier
    font's patch. revisions: the installed revision of each font, in order."""
    for j, later in enumerate(rel.fonts):
        for i in range(j):
            earlier = rel.fonts[i]
            if revisions[i] == revisions[j] and name_fits(fontpatch, later.file_name, earlier.base):
                raise DescriptionError(
                    f"{rel.where(later.keys['installed'].line)}: {later.file_name} would be revised with the "
                    f"patch of {earlier.file_name} (line {earlier.keys['installed'].line}): the program finds a "
                    f"font's patch by file name and installed revision, takes a name with two or three more "
                    f"bytes for the same font's, and both have installed revision {revisions[i] / 65536:.3f}; "
                    f"rename one, or list {later.file_name} first")


def _check_positions(rel):
    given = [f for f in rel.fonts if "title-position" in f.keys]
    if not given:
        for i, f in enumerate(rel.fonts, 1):
            f.position = i
        return
    if len(given) != len(rel.fonts):
        missing = next(f for f in rel.fonts if "title-position" not in f.keys)
        raise DescriptionError(f"{rel.where(missing.line)}: 'title-position' is given for some fonts "
                               f"but not for this one: give it for all or none")
    taken = {}
    for f in rel.fonts:
        v = f.keys["title-position"]
        if not re.fullmatch(r"[0-9]+", v.text) or not 1 <= int(v.text) <= len(rel.fonts):
            raise DescriptionError(f"{rel.where(v.line)}: title-position must be a number from 1 to {len(rel.fonts)}")
        p = int(v.text)
        if p in taken:
            raise DescriptionError(f"{rel.where(v.line)}: title-position {p} is taken already (line {taken[p]})")
        taken[p] = v.line
        f.position = p
