#!/usr/bin/python3
"""Turns an update-data folder into the Windows build's inputs.

  update_data.py list   FOLDER          the .pa files update.ini names, one a line
  update_data.py rc     FOLDER OUT.rc   INIFILE 2000 + one FONT_PA per entry
  update_data.py header FOLDER OUT.h    the nine download file names as a table

The folder holds update.ini (Shift-JIS, CRLF), the .pa files it names and
download-names.txt (nine five-digit names, one a line). Anything the program
would stop on while reading the definition is refused here, with the reason,
so that a build never embeds a definition that cannot work.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "py"))

from plinth_files import write_atomically, write_if_changed  # noqa: E402

INI_NAME = "update.ini"
NAMES_NAME = "download-names.txt"
DOWNLOAD_NAME_COUNT = 9


class DataError(Exception):
    pass


def parse_ini(text):
    """Sections and keys the way the private-profile functions see them:
    names compared without case, first occurrence wins, blanks trimmed,
    one pair of enclosing quotes removed."""
    sections = {}
    current = None
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            end = line.find("]")
            name = (line[1:end] if end > 0 else line[1:]).strip().lower()
            current = sections.setdefault(name, {})
            continue
        if current is None or "=" not in line:
            continue
        key, value = line.split("=", 1)
        key = key.strip().lower()
        value = value.strip()
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
            value = value[1:-1]
        current.setdefault(key, value)
    return sections


def convert_decimal(value):
    """Like the C library's atoi: blanks, a sign, then the leading digits."""
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)([0-9]*)", value)
    if not m.group(2):
        return 0
    n = int(m.group(2))
    return -n if m.group(1) == "-" else n


def read_definition(folder):
    """Returns [(entry index, .pa path, resource number)] of update.ini."""
    ini_path = os.path.join(folder, INI_NAME)
    if not os.path.isfile(ini_path):
        raise DataError(f"{ini_path} is missing (demo/make-demo makes the demo's update data)")
    with open(ini_path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raise DataError(f"{ini_path}: has a UTF-8 byte-order mark; the definition is Shift-JIS (cp932)")
    try:
        text = raw.decode("cp932")
    except UnicodeDecodeError as e:
        raise DataError(f"{ini_path}: not Shift-JIS (cp932) text: {e}")
    fonts = parse_ini(text).get("update_font")
    if fonts is None:
        raise DataError(f"{ini_path}: no [UPDATE_FONT] section")
    count = convert_decimal(fonts.get("maxnum", ""))
    if count <= 0:
        raise DataError(f"{ini_path}: [UPDATE_FONT] MAXNUM must be a positive number")

    entries = []
    seen = {}
    for i in range(1, count + 1):
        pa_value = fonts.get(f"font_pafile{i}", "")
        if not pa_value:
            raise DataError(f"{ini_path}: FONT_PAFILE{i} is missing or empty (MAXNUM={count})")
        resnum_text = fonts.get(f"font_resnum{i}", "")
        if not re.fullmatch(r"[0-9]+", resnum_text) or not 1 <= int(resnum_text) <= 65535:
            raise DataError(f"{ini_path}: FONT_RESNUM{i} must be a number from 1 to 65535")
        resnum = int(resnum_text)
        if resnum in seen:
            raise DataError(f"{ini_path}: FONT_RESNUM{i} repeats the number of entry {seen[resnum]}")
        seen[resnum] = i
        # The program keeps only the base name; the file sits in this folder.
        pa_name = re.split(r"[\\/]", pa_value)[-1]
        pa_path = os.path.join(folder, pa_name)
        if not os.path.isfile(pa_path):
            raise DataError(f"{ini_path}: FONT_PAFILE{i} names {pa_name}, which is not in {folder}")
        if os.path.getsize(pa_path) == 0:
            raise DataError(f"{pa_path} is empty")
        entries.append((i, os.path.abspath(pa_path), resnum))
    return entries


def read_download_names(folder):
    path = os.path.join(folder, NAMES_NAME)
    if not os.path.isfile(path):
        raise DataError(f"{path} is missing")
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        raise DataError(f"{path}: only ASCII digits belong in it")
    names = [line.strip() for line in text.splitlines() if line.strip()]
    bad = [n for n in names if not re.fullmatch(r"[0-9]{5}", n)]
    if bad:
        raise DataError(f"{path}: {bad[0]!r} is not a five-digit name")
    if len(names) != DOWNLOAD_NAME_COUNT:
        raise DataError(f"{path}: {len(names)} names, {DOWNLOAD_NAME_COUNT} expected")
    return names


def rc_string(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '""') + '"'


def make_rc(folder):
    ini = os.path.abspath(os.path.join(folder, INI_NAME))
    lines = [
        "// Generated from the update-data folder " + os.path.abspath(folder) + ": do not edit.",
        "#include <winresrc.h>",
        "",
        "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT",
        "",
        f"2000 INIFILE {rc_string(ini)}",
    ]
    for _, pa_path, resnum in read_definition(folder):
        lines.append(f"{resnum} FONT_PA {rc_string(pa_path)}")
    return ("\n".join(lines) + "\n").encode("utf-8")


def make_header(folder):
    names = read_download_names(folder)
    lines = [
        "// Generated from " + NAMES_NAME + " of the update-data folder: do not edit.",
        "// The file names the maker's download service gives the target fonts.",
        "#pragma once",
        "",
        f"#define DOWNLOAD_NAME_COUNT {DOWNLOAD_NAME_COUNT}",
        "",
        "static const char g_szDownloadNames[DOWNLOAD_NAME_COUNT][260] = {",
    ]
    lines += [f'    "{n}",' for n in names]
    lines.append("};")
    return ("\n".join(lines) + "\n").encode("ascii")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("list", "rc", "header", "check"):
        sys.stderr.write(__doc__)
        return 2
    mode, folder = argv[1], argv[2]
    try:
        if mode == "list":
            for _, pa_path, _ in read_definition(folder):
                print(pa_path)
        elif mode == "check":
            read_definition(folder)
            read_download_names(folder)
        elif len(argv) != 4:
            sys.stderr.write(__doc__)
            return 2
        elif mode == "rc":
            # Always rewritten: the .rc only names the .pa files, so a changed
            # .pa must still make the resource compiler run again.
            write_atomically(argv[3], make_rc(folder))
        else:
            write_if_changed(argv[3], make_header(folder))
    except DataError as e:
        sys.stderr.write(f"update data: {e}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
