#!/usr/bin/python3
"""Small font pairs for the release tests: an installed and a revised CFF
OpenType font of a few glyphs each, built with fontTools.

The name table is laid out the way the program reads it: Macintosh and
Windows records of name IDs 0-6 and 13, so that the fifth record is the
Macintosh full name, and licence strings (name ID 13) of one length in both
releases. The revised release redraws one glyph, adds one, and bumps the
fontRevision. Every byte is fixed: the same call gives the same files.

    fixture_fonts.py [--several] OUT_DIR

writes a release folder of two fonts (write_release): OUT_DIR/release.txt,
OUT_DIR/installed/ and OUT_DIR/revised/; with --several the first font has a
second installed revision (write_several_release).
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable

CREATED = 3_700_000_000
LICENCE_MAC = 48      # bytes (Mac Roman)
LICENCE_WIN = 48      # UTF-16BE characters

BASE_GLYPHS = ["A", "B", "C", "D", "E", "F", "G", "H"]


def _box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x1, y0))
    pen.lineTo((x1, y1))
    pen.lineTo((x0, y1))
    pen.closePath()


def _draw(pen, index, redrawn):
    """A glyph of two boxes whose shape depends on its index."""
    w = 60 + 10 * index + (35 if redrawn else 0)
    _box(pen, 50, 0, 50 + w, 700)
    _box(pen, 50 + w + 40, 200 + 5 * index, 450, 500)


def _licence(serial, revised, extra):
    mac = "Fixture Type licence %s" % ("(revised)" if revised else serial)
    win = "Fixture Type font licence %s" % ("(revised)" if revised else serial)
    # A negative extra cuts the text: shorter strings than the installed ones.
    return (mac[:LICENCE_MAC + extra].ljust(LICENCE_MAC + extra),
            win[:LICENCE_WIN + extra].ljust(LICENCE_WIN + extra))


def build(full_name, revision, revised, *, truetype=False, licences=True, serial="FX-0001",
          family=None, licence_extra=0, drop_tables=(), dsig=False):
    """One release as a fontTools TTFont (not saved).

    licences: False for a name table without name ID 13 records;
    licence_extra: that many more characters in both licence strings (fewer
    when negative);
    drop_tables: tags left out; dsig: an empty DSIG table added (a table the
    program does not accept)."""
    glyphs = [".notdef", "space"] + BASE_GLYPHS + (["I"] if revised else [])
    fb = FontBuilder(1000, isTTF=truetype)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({0x20: "space", **{ord(g): g for g in glyphs[2:]}})
    metrics = {".notdef": (500, 0), "space": (250, 0)}
    if truetype:
        shapes = {}
        for i, g in enumerate(glyphs):
            pen = TTGlyphPen(None)
            if g != "space":
                _draw(pen, i, revised and g == "B")
            shapes[g] = pen.glyph()
        fb.setupGlyf(shapes)
    else:
        charstrings = {}
        for i, g in enumerate(glyphs):
            pen = T2CharStringPen(600, None)
            if g != "space":
                _draw(pen, i, revised and g == "B")
            charstrings[g] = pen.getCharString()
        ps_name = full_name.replace(" ", "-")
        fb.setupCFF(ps_name, {"FullName": full_name}, charstrings, {})
    for g in glyphs[2:]:
        metrics[g] = (600 + (40 if revised and g == "B" else 0), 50)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    head = fb.font["head"]
    head.fontRevision = revision
    head.created = CREATED
    head.modified = CREATED + 86_400 * (400 if revised else 30)
    fb.font.recalcTimestamp = False

    family = family or full_name.rsplit(" ", 1)[0]
    version = "Version %.3f" % revision
    texts = {0: "Copyright 2022 Fixture Type.", 1: family, 2: "Regular",
             3: "%s;%s" % (full_name, version), 4: full_name, 5: version,
             6: full_name.replace(" ", "-")}
    name = newTable("name")
    name.names = []
    for nid, text in texts.items():
        name.setName(text, nid, 1, 0, 0)
        name.setName(text, nid, 3, 1, 0x409)
    if licences:
        mac, win = _licence(serial, revised, licence_extra)
        name.setName(mac, 13, 1, 0, 0)
        name.setName(win, 13, 3, 1, 0x409)
    fb.font["name"] = name
    for tag in drop_tables:
        del fb.font[tag]
    if dsig:
        table = newTable("DSIG")
        table.ulVersion, table.usFlag, table.usNumSigs, table.signatureRecords = 1, 0, 0, []
        fb.font["DSIG"] = table
    return fb.font


def write_pair(out_dir, file_name, full_name, revision=1.0, step=0.1, installed=None, revised=None):
    """OUT_DIR/installed/FILE_NAME and OUT_DIR/revised/FILE_NAME; returns both
    paths. installed and revised: keyword arguments of build() for that one."""
    paths = []
    for sub, is_revised, kwargs in (("installed", False, installed), ("revised", True, revised)):
        os.makedirs(os.path.join(out_dir, sub), exist_ok=True)
        path = os.path.join(out_dir, sub, file_name)
        build(full_name, revision + (step if is_revised else 0), is_revised, **(kwargs or {})).save(path)
        paths.append(path)
    return paths


def write_installed(out_dir, file_name, full_name, revision, **kwargs):
    """OUT_DIR/installed/<revision>/FILE_NAME: another installed revision of
    a font (1.050: installed/1.050/); returns its path relative to OUT_DIR."""
    rel = os.path.join("installed", "%.3f" % revision, file_name)
    os.makedirs(os.path.dirname(os.path.join(out_dir, rel)), exist_ok=True)
    build(full_name, revision, False, **kwargs).save(os.path.join(out_dir, rel))
    return rel


# A good release of the two fixture fonts; the start dialog lists the second
# font first.
RELEASE_TXT = """\
# Two fonts of the fixture maker.
main-title = フィクスチャフォント製品をご利用のお客様は、下記2フォントが改訂対象です。
download-names = 31001 31002 31003 31004 31005 31006 31007 31008 31009

[font]
installed = installed/FixSans-Regular.otf
revised = revised/FixSans-Regular.otf
title = フィクスサンズ レギュラー
title-position = 2

[font]
installed = installed/FixSerif-Bold.otf
revised = revised/FixSerif-Bold.otf
title = フィクスセリフ ボールド
title-position = 1
"""


def write_release(out_dir, licence_extras=(0, 0)):
    """licence_extras: licence_extra of each revised font (other lengths than
    the installed strings: the release fits them)."""
    write_pair(out_dir, "FixSans-Regular.otf", "Fix Sans Regular", revised=dict(licence_extra=licence_extras[0]))
    write_pair(out_dir, "FixSerif-Bold.otf", "Fix Serif Bold", revision=2.0,
               revised=dict(licence_extra=licence_extras[1]))
    with open(os.path.join(out_dir, "release.txt"), "w", encoding="utf-8") as f:
        f.write(RELEASE_TXT)


# The first font's customers hold two installed revisions, 1.000 and 1.050,
# both revised into its 1.100; the block of its second installed revision
# comes after the second font's and repeats its title (a title given once
# would do).
SEVERAL_BLOCK = """
[font]
installed = installed/1.050/FixSans-Regular.otf
revised = revised/FixSans-Regular.otf
title = フィクスサンズ レギュラー
"""


def write_several_release(out_dir):
    """The release of write_release with a second installed revision of its
    first font (SEVERAL_BLOCK)."""
    write_release(out_dir)
    write_installed(out_dir, "FixSans-Regular.otf", "Fix Sans Regular", 1.05, serial="FX-0105")
    with open(os.path.join(out_dir, "release.txt"), "a", encoding="utf-8") as f:
        f.write(SEVERAL_BLOCK)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--several":
        write_several_release(sys.argv[2])
    elif len(sys.argv) == 2:
        write_release(sys.argv[1])
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
