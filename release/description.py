"""The release description: FOLDER/release.txt (docs/release.md).

Everything the program will show or compare is checked here, with the line it
came from, before any font is read: Shift-JIS forms, lengths, counts, file
names, duplicate names, missing files.
"""
import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "py"))

from plinth_files import sha256_file  # noqa: E402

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
    """One [font] block: one installed revision of a revised font, one entry
    of the update definition, one patch."""
    def __init__(self, line):
        self.line = line          # line of its [font] header
        self.keys = {}            # key -> Value
        self.installed = self.revised = None   # absolute paths
        self.file_name = None     # the installed file name on customers' computers
        self.title_line = None    # the start dialog's line (str): the revised font's
        self.position = None      # 1-based place in the start dialog's list: the revised font's
        self.revised_font = None  # the RevisedFont it belongs to
        self.nth = 1              # 1 for the first block of its file name, 2 for the second, ...

    @property
    def base(self):
        return self.file_name[:-len(".otf")]

    @property
    def patch_name(self):
        """The program keeps a patch file name's base and drops its extension:
        a second installed revision of a file name gets ".pa2", a third
        ".pa3", ..., and the program still looks for <base>.otf."""
        return self.base + ".pa" + (str(self.nth) if self.nth > 1 else "")

    @property
    def work_name(self):
        """Its folder below WORK/proof, WORK/installed and WORK/expected: the
        base (proof) or nothing (installed, expected) for the first block of
        a file name, a number folder below them for the others (no file
        name holds a "/")."""
        return "" if self.nth == 1 else str(self.nth)


class RevisedFont:
    """A revised font and every [font] block that revises an installed
    revision of it into it: one file name, one revised file, one line of the
    start dialog."""
    def __init__(self, first):
        self.fonts = [first]
        self.title_line = None
        self.position = None

    @property
    def file_name(self):
        return self.fonts[0].file_name


class Release:
    def __init__(self, folder):
        self.folder = folder
        self.path = os.path.join(folder, FILE_NAME)
        self.keys = {}
        self.fonts = []           # the [font] blocks, in order: the definition's entries
        self.revised_fonts = []   # in the order of their first block
        self.main_title = None
        self.download_names = []

    def where(self, line):
        return f"{self.path}:{line}"

    def titles_in_order(self):
        return [r.title_line for r in sorted(self.revised_fonts, key=lambda r: r.position)]

    def several_revisions(self):
        return len(self.revised_fonts) != len(self.fonts)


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
    _group(rel)
    for r in rel.revised_fonts:
        _check_title(rel, r)
    _check_positions(rel)
    for r in rel.revised_fonts:
        for f in r.fonts:
            f.title_line, f.position = r.title_line, r.position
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
    # The block's own line, if it gives one: every installed revision of a
    # revised font shares one line (_check_title).
    font.own_title = None
    if "title-line" in font.keys:
        line = font.keys["title-line"]
        text = line.text
    elif "title" in font.keys:
        line = _required(rel, font.keys, "title", font.line)
        text = TITLE_PREFIX + line.text
    else:
        return
    _encodable(rel, Value(text, line.line), f"the start dialog's line \"{text}\"", VALUE_BYTES)
    _refuse_quoted(rel, line.line, text, f"the start dialog's line {text}")
    font.own_title = Value(text, line.line)


def _group(rel):
    """Blocks of one file name are installed revisions of one revised font:
    they name the same revised file (the same bytes). Windows folders do not
    tell case apart but the program's name test does: file names that differ
    only in case are refused."""
    by_name = {}
    digests = {}
    for f in rel.fonts:
        key = f.file_name.casefold()
        where = rel.where(f.keys["installed"].line)
        if key not in by_name:
            r = RevisedFont(f)
            f.revised_font = r
            by_name[key] = r
            rel.revised_fonts.append(r)
            continue
        r = by_name[key]
        first = r.fonts[0]
        lines = f"lines {first.keys['installed'].line} and {f.keys['installed'].line}"
        if f.file_name != first.file_name:
            raise DescriptionError(
                f"{where}: two fonts with the same file name but for case, {first.file_name} and {f.file_name} "
                f"({lines}): the program tells its fonts apart by file name; Windows folders do not tell case "
                f"apart, the program's search does: installed revisions of one font are named alike")
        for x in (first, f):
            if x.revised not in digests:
                digests[x.revised] = sha256_file(x.revised)
        if digests[f.revised] != digests[first.revised]:
            raise DescriptionError(
                f"{where}: two fonts with the same file name {f.file_name} ({lines}) but different revised "
                f"files ({first.keys['revised'].text} on line {first.keys['revised'].line}, {f.keys['revised'].text} "
                f"on line {f.keys['revised'].line}): the program tells its fonts apart by file name; blocks of "
                f"one file name are installed revisions of one font and name the same revised file")
        f.revised_font = r
        f.nth = len(r.fonts) + 1
        r.fonts.append(f)


def _check_title(rel, r):
    """One start-dialog line per revised font: given in one of its blocks, or
    the same in several."""
    given = [f for f in r.fonts if f.own_title is not None]
    if not given:
        first = r.fonts[0]
        if len(r.fonts) == 1:
            _required(rel, first.keys, "title", first.line)
        raise DescriptionError(f"{rel.where(first.line)}: 'title' is missing in this [font] block and in the "
                               f"other blocks of {r.file_name} (lines "
                               f"{', '.join(str(f.line) for f in r.fonts[1:])}): give it once for the font")
    first = given[0]
    for f in given[1:]:
        if f.own_title.text != first.own_title.text:
            raise DescriptionError(
                f"{rel.where(f.own_title.line)}: the start dialog's line \"{f.own_title.text}\" differs from "
                f"\"{first.own_title.text}\" (line {first.own_title.line}) for the same font {r.file_name}: the "
                f"start dialog shows one line per revised font; give its title once, or the same again")
    r.title_line = first.own_title.text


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


def names_meet(fontpatch, a, b):
    """Can one found file fit the entries of both fonts? The program takes a
    file for a copy of font B when its base name is B's or B's with two or
    three more bytes (copies such as B_1.otf): some name fits both when one
    base begins with the other and is at most three bytes longer. Asked of
    the program's own name test, with the name that would fit both: the
    longer font's own name (two or three bytes longer), or that name with
    two more bytes (one byte longer)."""
    return any(name_fits(fontpatch, name, other.base)
               for x, other in ((a, b), (b, a))
               for name in (x.file_name, x.base + "_1.otf"))


def _show(revision):
    return f"{revision / 65536:.3f}"


def check_lookup(rel, facts, fontpatch):
    """The program qualifies a found file under the first entry whose name
    fits and whose font name and installed revision it has, then finds its
    patch again by file name and installed revision only, first entry first.
    Refused: two blocks of one file name at one installed revision; a copy of
    a font that an earlier entry's name fits at the same installed revision
    (it would get that entry's patch); a revised font that has the font name
    and installed revision of an entry its copies' names fit (a revised copy
    would be revised again). facts: each block's proof, in order (font_name,
    installed_revision, revised_font_name, revised_revision)."""
    fonts = rel.fonts
    line = lambda f, key="installed": f.keys[key].line  # noqa: E731
    for j, later in enumerate(fonts):
        for i in range(j):
            earlier = fonts[i]
            rev = facts[j]["installed_revision"]
            if facts[i]["installed_revision"] != rev:
                continue
            if later.file_name == earlier.file_name:
                raise DescriptionError(
                    f"{rel.where(line(later))}: two installed revisions of {later.file_name} are both "
                    f"{_show(rev)} (lines {line(earlier)} and {line(later)}): the program finds a copy's patch by "
                    f"file name and installed revision and would take line {line(earlier)}'s for both; give "
                    f"each block an installed font of another revision")
            if names_meet(fontpatch, later, earlier):
                raise DescriptionError(
                    f"{rel.where(line(later))}: a copy of {later.file_name} would be revised with the "
                    f"patch of {earlier.file_name} (line {line(earlier)}): the program finds a "
                    f"font's patch by file name and installed revision, takes a name with two or three more "
                    f"bytes for the same font's (a copy such as B_1.otf), and both have installed revision "
                    f"{_show(rev)}; rename one of them")
    for j, f in enumerate(fonts):
        identity = (facts[j].get("revised_font_name"), facts[j]["revised_revision"])
        for k, entry in enumerate(fonts):
            if identity != (facts[k]["font_name"], facts[k]["installed_revision"]):
                continue
            if k == j or names_meet(fontpatch, f, entry):
                raise DescriptionError(
                    f"{rel.where(line(f, 'revised'))}: the revised font of {f.file_name} (line {line(f)}) has "
                    f"the font name \"{identity[0]}\" and revision {_show(identity[1])} of the installed font "
                    f"of line {line(entry)} ({entry.file_name}): the program would take a revised copy for an "
                    f"installed one and revise it again; give the revised font a new fontRevision")


def _check_positions(rel):
    """title-position belongs to a revised font: given in one of its blocks,
    or the same in several; for every revised font or for none."""
    fonts = rel.revised_fonts
    given = {id(r): [f.keys["title-position"] for f in r.fonts if "title-position" in f.keys] for r in fonts}
    if not any(given.values()):
        for i, r in enumerate(fonts, 1):
            r.position = i
        return
    missing = next((r for r in fonts if not given[id(r)]), None)
    if missing is not None:
        raise DescriptionError(f"{rel.where(missing.fonts[0].line)}: 'title-position' is given for some fonts "
                               f"but not for this one: give it for all or none")
    taken = {}
    for r in fonts:
        values = given[id(r)]
        for v in values:
            if not re.fullmatch(r"[0-9]+", v.text) or not 1 <= int(v.text) <= len(fonts):
                raise DescriptionError(f"{rel.where(v.line)}: title-position must be a number from 1 to "
                                       f"{len(fonts)}")
        for v in values[1:]:
            if int(v.text) != int(values[0].text):
                raise DescriptionError(f"{rel.where(v.line)}: title-position {v.text} differs from "
                                       f"{values[0].text} (line {values[0].line}) for the same font "
                                       f"{r.file_name}: its one line has one place; give it once, or the same "
                                       f"again")
        v = values[0]
        p = int(v.text)
        if p in taken:
            raise DescriptionError(f"{rel.where(v.line)}: title-position {p} is taken already (line {taken[p]})")
        taken[p] = v.line
        r.position = p
