"""Makes the patch of one font and proves it before anything is built.

Every font and patch is read by the engine itself (`fontpatch info --json`:
the program's own readers), never by a reader of ours. Checks, in order (the
first that fails refuses the font, with its reason):
  inputs      both fonts are OpenType fonts with CFF outlines the program
              accepts; the installed font has its font name and both licence
              strings
  patch       `fontpatch make` makes it (and checks it by applying it) and
              `fontpatch info` reads it back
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

Licence slots: the program writes each customer's own licence strings into
the revised font's name ID 13 records, cut or padded to the records' lengths.
A revised font whose records have other lengths than the installed font's
strings is fitted (`fontpatch fit-licences`: the records get the installed
strings) into a copy in the work folder, and that copy is what the patch
makes; with strict licences it is refused instead.
"""
import json
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "py"))

from plinth_files import sha256_file  # noqa: E402

# The patch header's font-name field: a longer name is never matched.
PATCH_FONT_NAME_BYTES = 32

# What a file starting with other bytes most likely is, for the refusal.
OTHER_KINDS = {b"\x00\x01\x00\x00": "a TrueType-outline font", b"true": "a TrueType-outline font",
               b"ttcf": "a font collection", b"wOFF": "a WOFF web font", b"wOF2": "a WOFF2 web font"}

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


def show_revision(value):
    """16.16 fontRevision as the maker writes it (1.101) and as stored."""
    return f"{value / 65536:.3f} (0x{value:08X})"


def _run(cmd, what):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        lines = (r.stderr or r.stdout).decode("utf-8", "replace").strip().splitlines()
        if r.returncode < 0:
            reason = f"killed by signal {-r.returncode} ({signal.Signals(-r.returncode).name})"
        else:
            reason = lines[-1].removeprefix("fontpatch: ") if lines else f"exit status {r.returncode}"
        raise Refused(f"{what}: {reason}")
    return r.stdout.decode("utf-8", "replace")


def info(fontpatch, path, what):
    """The engine's reading of a font or patch (`fontpatch info --json`)."""
    r = subprocess.run([fontpatch, "info", "--json", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        reason = r.stderr.decode("utf-8", "replace").strip().splitlines()
        reason = reason[-1].removeprefix("fontpatch: ") if reason else f"exit status {r.returncode}"
        if reason.startswith("font "):
            reason = reason[len("font "):]
        elif reason.startswith("font:"):
            reason = reason[len("font"):]
        text = f"{what} {reason}".replace(" :", ":")
        if "not an OpenType font with CFF outlines" in reason:
            with open(path, "rb") as f:
                magic = f.read(4)
            text += f": it begins with {magic.hex(' ')}, {OTHER_KINDS.get(magic, 'no OpenType font')}"
        raise Refused(text)
    facts = json.loads(r.stdout)
    with open(path, "rb") as f:
        facts["data"] = f.read()
    return facts


def _hex(value):
    return None if value is None else bytes.fromhex(value)


def table(font, tag):
    return next((t for t in font["tables"] if t["tag"] == tag), None)


def table_bytes(font, t):
    return font["data"][t["offset"]:t["offset"] + t["length"]]


def licence_records(font):
    return [r for r in font["name_records"] if r["name_id"] == 13 and r["inside"]]


def licence_for(installed, record):
    """The installed string the program writes into this name ID 13 record."""
    mac, win = (_hex(installed["licences"][k]) for k in ("mac", "win"))
    return mac if record["platform"] == 1 else win


def _read_inputs(installed_path, revised_path, fontpatch):
    installed = info(fontpatch, installed_path, "installed font")
    revised = info(fontpatch, revised_path, "revised font")
    name = _hex(installed["font_name"])
    if name is None:
        raise Refused("installed font has no font name: the program reads the string of the name "
                      "table's fifth record, which must be a non-empty byte string (a Macintosh record)")
    if len(name) > PATCH_FONT_NAME_BYTES:
        raise Refused(f"installed font name \"{name.decode('latin-1')}\" is {len(name)} bytes; a patch names at most "
                      f"{PATCH_FONT_NAME_BYTES}")
    if installed["revision"] is None:
        raise Refused("installed font has no head table with a fontRevision")
    lic = installed["licences"]
    if lic["mac"] is None or lic["win"] is None:
        missing = " and ".join(w for w, s in (("Macintosh (1,0,0)", lic["mac"]), ("Windows (3,1,0x409)", lic["win"]))
                               if s is None)
        raise Refused(f"installed font has no licence strings: name ID 13 {missing} missing; "
                      f"the program keeps the customer's licence strings and refuses a font without them")
    if revised["revision"] is None or table(revised, "name") is None:
        raise Refused("revised font has no head or no name table")
    return installed, revised


def _slots_to_fit(installed, revised):
    """The revised font's name ID 13 records whose lengths differ from the
    installed strings the program writes into them: (record, string)."""
    return [(r, licence_for(installed, r)) for r in licence_records(revised)
            if len(licence_for(installed, r)) != r["length"]]


def _strict_refusal(record, want):
    how = "cut" if len(want) > record["length"] else "padded with zero bytes"
    return Refused(f"the customer's licence string would be {how}: the revised font's name ID 13 "
                   f"record ({record['platform']},{record['encoding']},0x{record['language']:X}) has "
                   f"{record['length']} bytes, the installed font's string {len(want)} (--strict-licence: "
                   f"not fitted; give the revised font licence strings of the installed font's lengths)")


def licence_spans(font):
    """Spans (offset, length) a revision may change in a font: every name ID 13
    string, the name and head directory checksums, head checkSumAdjustment."""
    spans = []
    for i, t in enumerate(font["tables"]):
        if t["tag"] in ("head", "name"):
            spans.append((12 + 16 * i + 4, 4))
        if t["tag"] == "head" and t["length"] >= 12:
            spans.append((t["offset"] + 8, 4))
    spans += [(r["at"], r["length"]) for r in font["name_records"] if r["name_id"] == 13]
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
    if offset < 12 + 16 * len(font["tables"]):
        return f"byte {offset} (directory record of '{font['tables'][(offset - 12) // 16]['tag']}')"
    for t in font["tables"]:
        if t["offset"] <= offset < t["offset"] + t["length"]:
            return f"byte {offset} (table '{t['tag']}', byte {offset - t['offset']})"
    return f"byte {offset} (between tables)"


def _check_applied(revised, produced):
    if len(produced["data"]) != len(revised["data"]):
        raise Refused(f"applying the patch gives {len(produced['data'])} bytes, the revised font has "
                      f"{len(revised['data'])}")
    at = first_difference(revised["data"], produced["data"], licence_spans(revised))
    if at is not None:
        raise Refused(f"applying the patch does not give the revised font: first difference at "
                      f"{where(revised, at)}")


def _check_licences(installed, produced):
    for r in licence_records(produced):
        want = licence_for(installed, r)
        got = produced["data"][r["at"]:r["at"] + r["length"]]
        if got != want:
            raise Refused(f"the customer's licence string would not be kept whole: the result's name ID 13 "
                          f"record ({r['platform']},{r['encoding']},0x{r['language']:X}) has {r['length']} "
                          f"bytes, the installed font's string {len(want)}")
    if produced["checks"]["sums"]:
        raise Refused("the revised result's sums are wrong: " + "; ".join(produced["checks"]["sums"]))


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
    name, revision = _hex(installed["font_name"]), installed["revision"]
    patch_name = _hex(patch["font_name"])
    if patch_name != name:
        raise Refused(f"the patch names the font \"{patch_name.decode('latin-1')}\", the program reads "
                      f"\"{name.decode('latin-1')}\" from the installed font")
    if patch["installed_revision"] != revision:
        raise Refused(f"the patch expects revision {show_revision(patch['installed_revision'])}, the installed "
                      f"font has {show_revision(revision)}")
    if _hex(revised["font_name"]) == name and revised["revision"] == revision:
        raise Refused(f"the revised font has the installed font's name and revision "
                      f"({show_revision(revision)}): the program would take a revised copy for an "
                      f"installed one and revise it again; give the revised font a new fontRevision")


def prove(installed_path, revised_path, fontpatch, work, strict_licence=False):
    """Makes work/patch.pa and work/expected.otf (what the program makes of
    the installed font), and work/fitted.otf when the licence slots had to
    be fitted; returns the facts for the report. Refused when a check fails.
    Cached on the inputs, the tool, the option and the checks' own code."""
    os.makedirs(work, exist_ok=True)
    patch_path = os.path.join(work, "patch.pa")
    expected_path = os.path.join(work, "expected.otf")
    fitted_path = os.path.join(work, "fitted.otf")
    facts_path = os.path.join(work, "proof.json")
    key = "\n".join([sha256_file(installed_path), sha256_file(revised_path), sha256_file(fontpatch),
                     sha256_file(os.path.abspath(__file__)), _tool_version(), f"strict={strict_licence}"])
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
    for stale in (facts_path, fitted_path):
        if os.path.exists(stale):
            os.unlink(stale)

    installed, revised = _read_inputs(installed_path, revised_path, fontpatch)
    fitted = []
    target_path = revised_path
    slots = _slots_to_fit(installed, revised)
    if slots:
        if strict_licence:
            raise _strict_refusal(*slots[0])
        out = _run([fontpatch, "fit-licences", installed_path, revised_path, "-o", fitted_path],
                   "fontpatch fit-licences")
        fitted = [line for line in out.splitlines() if line]
        target_path = fitted_path
        revised = info(fontpatch, fitted_path, "fitted revised font")
    _run([fontpatch, "make", installed_path, target_path, "-o", patch_path], "fontpatch make")
    _run([fontpatch, "info", patch_path], "fontpatch info")
    patch = info(fontpatch, patch_path, "patch")
    _run([fontpatch, "apply", installed_path, patch_path, "-o", expected_path], "fontpatch apply")
    produced = info(fontpatch, expected_path, "revised result")
    _check_applied(revised, produced)
    _check_licences(installed, produced)
    _check_ots(expected_path)
    _check_fonttools(expected_path)
    _check_identity(installed, revised, patch)

    facts = {
        "key": key,
        "font_name": _hex(installed["font_name"]).decode("latin-1"),
        "installed_revision": installed["revision"],
        "revised_revision": revised["revision"],
        "revised_font_name": (None if revised["font_name"] is None
                              else _hex(revised["font_name"]).decode("latin-1")),
        "installed_size": len(installed["data"]),
        "revised_size": len(revised["data"]),
        "patch_size": patch["size"],
        "tables": len(revised["tables"]),
        "changed_tables": _changed_tables(installed, revised),
        "fitted": fitted,
        "patch_sha256": sha256_file(patch_path),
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
    for t in revised["tables"]:
        old = table(installed, t["tag"])
        if old is None or table_bytes(installed, old) != table_bytes(revised, t):
            changed.append(t["tag"])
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
