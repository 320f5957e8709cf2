"""Makes the patch of one font and proves it before anything is built.

Checks, in order (the first that fails refuses the font, with its reason):
  inputs      both fonts are OpenType fonts with CFF outlines the program
              accepts; the installed font has its font name and both licence
              strings
  patch       `fontpatch make` makes it and `fontpatch info` reads it back
  applied     `fontpatch apply` (the program's own assembly) on the installed
              font gives the revised font, byte for byte, except the name
              ID 13 strings, the name and head directory checksums and
              head checkSumAdjustment
  licences    the revised result carries the installed font's licence strings
              whole, and its checksums and checkSumAdjustment fit its bytes
  ots         `ots-sanitize` passes the revised result
  fonttools   fontTools reads every table of it, every glyph program included
  identity    the patch names the installed font by the name and revision the
              program's search compares, and a revised copy does not match it
              again
"""
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess

import sfnt

PATCH_MAGIC = b"VKPF"
PATCH_HEADER = 53

CHECKS = [
    ("inputs", "installed and revised fonts are CFF OpenType with the program's tables; "
               "installed font has its font name and licence strings"),
    ("patch", "fontpatch make, read back by fontpatch info"),
    ("applied", "installed font + patch = revised font, up to the licence strings and the three sums"),
    ("licences", "installed licence strings kept whole; checksums and checkSumAdjustment right"),
    ("ots", "ots-sanitize passes the revised result"),
    ("fonttools", "fontTools loads every table and glyph of the revised result"),
    ("identity", "patch names the installed font's name and revision; a revised copy does not match again"),
]


class Refused(Exception):
    """A font the release does not take; the message is the reason."""


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def _run(cmd, what):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        lines = (r.stderr or r.stdout).decode("utf-8", "replace").strip().splitlines()
        if r.returncode < 0:
            reason = f"killed by signal {-r.returncode} ({signal.Signals(-r.returncode).name})"
        else:
            reason = lines[-1] if lines else f"exit status {r.returncode}"
        raise Refused(f"{what}: {reason}")
    return r.stdout.decode("utf-8", "replace")


def _read_inputs(installed_path, revised_path):
    try:
        installed = sfnt.read(installed_path, "installed font")
        revised = sfnt.read(revised_path, "revised font")
    except sfnt.FontError as e:
        raise Refused(str(e))
    name = installed.font_name()
    if name is None:
        raise Refused("installed font has no font name: the program reads the string of the name "
                      "table's fifth record, which must be a non-empty byte string (a Macintosh record)")
    if len(name) > sfnt.PATCH_FONT_NAME_BYTES:
        raise Refused(f"installed font name \"{name.decode('latin-1')}\" is {len(name)} bytes; a patch names at most "
                      f"{sfnt.PATCH_FONT_NAME_BYTES}")
    if installed.revision() is None:
        raise Refused("installed font has no head table with a fontRevision")
    mac, win = installed.licence_strings()
    if mac is None or win is None:
        missing = " and ".join(w for w, s in (("Macintosh (1,0,0)", mac), ("Windows (3,1,0x409)", win))
                               if s is None)
        raise Refused(f"installed font has no licence strings: name ID 13 {missing} missing; "
                      f"the program keeps the customer's licence strings and refuses a font without them")
    if revised.revision() is None or revised.table(b"name") is None:
        raise Refused("revised font has no head or no name table")
    return installed, revised


def _check_applied(installed, revised, produced):
    if len(produced.data) != len(revised.data):
        raise Refused(f"applying the patch gives {len(produced.data)} bytes, the revised font has "
                      f"{len(revised.data)}")
    at = sfnt.first_difference(revised.data, produced.data, sfnt.licence_spans(revised))
    if at is not None:
        raise Refused(f"applying the patch does not give the revised font: first difference at "
                      f"{sfnt.where(revised, at)}")


def _check_licences(installed, produced):
    mac, win = installed.licence_strings()
    for r in produced.name_records():
        if r.name_id != 13:
            continue
        want = mac if r.platform == 1 else win
        got = produced.string(r)
        if got != want:
            how = ("cut" if len(want) > r.length else "padded with zero bytes") if len(want) != r.length else "changed"
            raise Refused(f"the customer's licence string would be {how}: the revised font's name ID 13 "
                          f"record ({r.platform},{r.encoding},0x{r.language:X}) has {r.length} bytes, "
                          f"the installed font's string {len(want)}; give the revised font licence "
                          f"strings of the installed font's lengths")
    problems = produced.checksum_problems()
    if problems:
        raise Refused("the revised result's sums are wrong: " + "; ".join(problems))


def _check_ots(path):
    r = subprocess.run(["ots-sanitize", path, os.devnull], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        text = r.stdout.decode("utf-8", "replace").strip().splitlines()
        raise Refused("ots-sanitize refuses the revised result: " + ("; ".join(text[-3:]) or
                                                                     f"exit status {r.returncode}"))


def _check_fonttools(path):
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        raise Refused("fontTools is missing (Debian package python3-fonttools; run with /usr/bin/python3)")
    try:
        font = TTFont(path, lazy=False, checkChecksums=2, recalcBBoxes=False, recalcTimestamp=False)
        for tag in font.keys():
            if tag != "GlyphOrder":
                font[tag]
        if "CFF " in font:
            for top in font["CFF "].cff.topDictIndex:
                charstrings = top.CharStrings
                for name in charstrings.keys():
                    charstrings[name].decompile()
        font.getGlyphOrder()
        font.close()
    except Exception as e:  # fontTools raises many kinds; any of them refuses the font
        raise Refused(f"fontTools cannot read the revised result: {type(e).__name__}: {e}")


def _check_identity(installed, revised, patch):
    if len(patch) < PATCH_HEADER or patch[:4] != PATCH_MAGIC:
        raise Refused("the patch has no patch header")
    field = patch[4:36]
    patch_name = field.split(b"\0", 1)[0]
    (patch_revision,) = struct.unpack_from(">I", patch, 36)
    name, revision = installed.font_name(), installed.revision()
    if patch_name != name:
        raise Refused(f"the patch names the font \"{patch_name.decode('latin-1')}\", the program reads "
                      f"\"{name.decode('latin-1')}\" from the installed font")
    if patch_revision != revision:
        raise Refused(f"the patch expects revision {sfnt.show_revision(patch_revision)}, the installed "
                      f"font has {sfnt.show_revision(revision)}")
    if revised.font_name() == name and revised.revision() == revision:
        raise Refused(f"the revised font has the installed font's name and revision "
                      f"({sfnt.show_revision(revision)}): the program would take a revised copy for an "
                      f"installed one and revise it again; give the revised font a new fontRevision")


def prove(installed_path, revised_path, fontpatch, work, key_extra=""):
    """Makes work/patch.pa and work/expected.otf (what the program makes of
    the installed font) and returns the facts for the report. Refused when a
    check fails. Cached on the inputs, the tool and the checks' own code."""
    os.makedirs(work, exist_ok=True)
    patch_path = os.path.join(work, "patch.pa")
    expected_path = os.path.join(work, "expected.otf")
    facts_path = os.path.join(work, "proof.json")
    here = os.path.dirname(os.path.abspath(__file__))
    key = "\n".join([sha256_file(installed_path), sha256_file(revised_path), sha256_file(fontpatch),
                     sha256_file(os.path.join(here, "proof.py")), sha256_file(os.path.join(here, "sfnt.py")),
                     _tool_version(), key_extra])
    try:
        with open(facts_path) as f:
            facts = json.load(f)
        if facts.get("key") == key and os.path.isfile(patch_path) and os.path.isfile(expected_path) \
                and sha256_file(patch_path) == facts["patch_sha256"] \
                and sha256_file(expected_path) == facts["expected_sha256"]:
            facts["cached"] = True
            return facts
    except (OSError, ValueError, KeyError):
        pass
    if os.path.exists(facts_path):
        os.unlink(facts_path)

    installed, revised = _read_inputs(installed_path, revised_path)
    _run([fontpatch, "make", installed_path, revised_path, "-o", patch_path], "fontpatch make")
    _run([fontpatch, "info", patch_path], "fontpatch info")
    _run([fontpatch, "apply", installed_path, patch_path, "-o", expected_path], "fontpatch apply")
    try:
        produced = sfnt.read(expected_path, "revised result")
    except sfnt.FontError as e:
        raise Refused(str(e))
    _check_applied(installed, revised, produced)
    _check_licences(installed, produced)
    _check_ots(expected_path)
    _check_fonttools(expected_path)
    with open(patch_path, "rb") as f:
        patch = f.read()
    _check_identity(installed, revised, patch)

    facts = {
        "key": key,
        "font_name": installed.font_name().decode("latin-1"),
        "installed_revision": installed.revision(),
        "revised_revision": revised.revision(),
        "installed_size": len(installed.data),
        "revised_size": len(revised.data),
        "patch_size": len(patch),
        "tables": len(revised.tables),
        "changed_tables": _changed_tables(installed, revised),
        "patch_sha256": hashlib.sha256(patch).hexdigest(),
        "expected_sha256": sha256_file(expected_path),
        "checks": [name for name, _ in CHECKS],
    }
    with open(facts_path + ".tmp", "w") as f:
        json.dump(facts, f, indent=1)
    os.replace(facts_path + ".tmp", facts_path)
    facts["cached"] = False
    return facts


def _changed_tables(installed, revised):
    changed = []
    for t in revised.tables:
        old = installed.table(t.tag)
        if old is None or installed.table_bytes(old) != revised.table_bytes(t):
            changed.append(t.shown_tag)
    return changed


_ots_version = None


def _tool_version():
    global _ots_version
    if _ots_version is None:
        if shutil.which("ots-sanitize") is None:
            raise Refused("ots-sanitize is missing (Debian package opentype-sanitizer; scripts/install-deps)")
        r = subprocess.run(["ots-sanitize", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        _ots_version = r.stdout.decode("utf-8", "replace").strip()
    return _ots_version
