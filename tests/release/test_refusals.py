#!/usr/bin/python3
"""scripts/release refuses a release it cannot make, before anything is built:
each row changes one thing in a good release of two small fonts and names
the words its refusal must have (and the line of release.txt it must point
at, where the refusal comes from the description). The first row is the good
release itself, which goes through.

    test_refusals.py --fontpatch PATH [unittest arguments]
"""
import contextlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import fixture_fonts  # noqa: E402

FONTPATCH = None

GOOD = fixture_fonts.RELEASE_TXT

FONT_BLOCK = """
[font]
installed = installed/{0}
revised = revised/{0}
title = フィクス {1}
"""


def edit(old, new):
    def change(d):
        path = os.path.join(d, "release.txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        assert old in text, old
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))
    return change


def append(text):
    def change(d):
        with open(os.path.join(d, "release.txt"), "a", encoding="utf-8") as f:
            f.write(text)
    return change


def pair(file_name, full_name, **kwargs):
    def change(d):
        fixture_fonts.write_pair(d, file_name, full_name, **kwargs)
    return change


def sans(**kwargs):
    """The first font made again with other arguments."""
    return pair("FixSans-Regular.otf", "Fix Sans Regular", **kwargs)


def write(rel, data):
    def change(d):
        os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
        with open(os.path.join(d, rel), "wb") as f:
            f.write(data)
    return change


def copy(src, dst):
    def change(d):
        os.makedirs(os.path.dirname(os.path.join(d, dst)), exist_ok=True)
        shutil.copyfile(os.path.join(d, src), os.path.join(d, dst))
    return change


def more_fonts(count):
    """count fonts more, each a pair of its own."""
    def change(d):
        for i in range(count):
            fixture_fonts.write_pair(d, f"FixExtra{i}.otf", f"Fix Extra {i}")
            append(FONT_BLOCK.format(f"FixExtra{i}.otf", i))(d)
    return change


def second_as_sans_b(revision):
    """The second font as FixSans-Regular-B.otf: the first font's name and
    two bytes more, which the program's name test takes for a copy of it."""
    return both(pair("FixSans-Regular-B.otf", "Fix Serif Bold", revision=revision),
                edit("installed/FixSerif-Bold.otf", "installed/FixSans-Regular-B.otf"),
                edit("revised/FixSerif-Bold.otf", "revised/FixSans-Regular-B.otf"))


def bump_num_glyphs(rel):
    """maxp numGlyphs one more than the font has: the patch still reproduces
    the bytes, but the font no longer holds together."""
    def change(d):
        path = os.path.join(d, rel)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        count = struct.unpack_from(">H", data, 4)[0]
        for i in range(count):
            tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            if tag == b"maxp":
                n = struct.unpack_from(">H", data, offset + 4)[0]
                struct.pack_into(">H", data, offset + 4, n + 1)
                # Its directory checksum fits again (maxp is 6 bytes: two
                # words, the second padded).
                words = struct.unpack_from(">II", data[offset:offset + 6] + b"\0\0")
                struct.pack_into(">I", data, 12 + 16 * i + 4, sum(words) & 0xFFFFFFFF)
        with open(path, "wb") as f:
            f.write(data)
    return change


def strict(change):
    return with_args(change, "--strict-licence")


def with_args(change, *args):
    """change, and these arguments for scripts/release ({d}: the release's
    folder)."""
    def changed(d):
        if change:
            change(d)
    changed.release_args = args
    return changed


def outside(rel, name):
    """The font rel moved out of FOLDER (into its parent, as name) and named
    by a ../ path."""
    def change(d):
        target = os.path.join(os.path.dirname(d), name)
        shutil.move(os.path.join(d, rel), target)
        edit(rel, "../" + name)(d)
    return change


def linked(rel, name):
    """The font rel moved out of FOLDER and a symbolic link to it in its place."""
    def change(d):
        target = os.path.join(os.path.dirname(d), name)
        shutil.move(os.path.join(d, rel), target)
        os.symlink(target, os.path.join(d, rel))
    return change


def sans_at(revision, **kwargs):
    """Another installed revision of the first font (installed/<revision>/)."""
    def change(d):
        fixture_fonts.write_installed(d, "FixSans-Regular.otf", "Fix Sans Regular", revision, **kwargs)
    return change


def several(*lines):
    """The first font's second installed revision, 1.050, as a block of its
    own after the others; lines: the block's own key lines (its title when
    none is given)."""
    block = "\n[font]\ninstalled = installed/1.050/FixSans-Regular.otf\nrevised = revised/FixSans-Regular.otf\n"
    block += "\n".join(lines or ("title = フィクスサンズ レギュラー",)) + "\n"
    return both(sans_at(1.05, serial="FX-0105"), append(block))


def second_named(file_name, full_name="Fix Serif Bold", revision=2.0):
    """The second font under another file name (and font name, revision)."""
    return both(pair(file_name, full_name, revision=revision),
                edit("installed/FixSerif-Bold.otf", "installed/" + file_name),
                edit("revised/FixSerif-Bold.otf", "revised/" + file_name))


def both(*changes):
    def change(d):
        for c in changes:
            c(d)
    return change


# (what, change, words of the refusal, text of the release.txt line it names -
# its last occurrence - or None)
ROWS = [
    ("missing installed font", edit("installed = installed/FixSans-Regular.otf", "installed = installed/Nope.otf"),
     ["missing file", "Nope.otf"], "installed/Nope.otf"),
    ("missing revised font", edit("revised = revised/FixSerif-Bold.otf", "revised = revised/Gone.otf"),
     ["missing file", "Gone.otf"], "revised/Gone.otf"),
    ("installed font with TrueType outlines", sans(installed=dict(truetype=True)),
     ["FixSans-Regular.otf", "installed font is not an OpenType font with CFF outlines", "TrueType"], None),
    ("revised font that is no font", write("revised/FixSerif-Bold.otf", b"just some text, not a font\n"),
     ["FixSerif-Bold.otf", "revised font is not an OpenType font with CFF outlines"], None),
    ("installed font with a table the program refuses", sans(installed=dict(dsig=True), revised=dict(dsig=True)),
     ["FixSans-Regular.otf", "installed font has table 'DSIG'", "not one of the 17 known table tags"], None),
    ("installed font without licence strings", sans(installed=dict(licences=False)),
     ["FixSans-Regular.otf", "installed font has no licence strings", "Macintosh", "Windows"], None),
    ("revised licence strings longer, --strict-licence", strict(sans(revised=dict(licence_extra=6))),
     ["FixSans-Regular.otf", "licence string would be padded", "has 54 bytes, the installed font's string 48",
      "--strict-licence"], None),
    ("revised licence strings shorter, --strict-licence", strict(sans(revised=dict(licence_extra=-20))),
     ["FixSans-Regular.otf", "licence string would be cut", "has 28 bytes, the installed font's string 48"], None),
    ("every refused font listed, not only the first",
     both(sans(installed=dict(licences=False)), bump_num_glyphs("revised/FixSerif-Bold.otf")),
     ["2 of 2 fonts refused", "FixSans-Regular.otf (installed installed/FixSans-Regular.otf",
      "installed font has no licence strings", "FixSerif-Bold.otf (installed installed/FixSerif-Bold.otf",
      "ots-sanitize refuses"], None),
    ("DIST is FOLDER", with_args(None, "-o", "{d}"), ["the release's FOLDER itself"], None),
    ("DIST holds an input", with_args(None, "-o", "{d}/revised"), ["an input of the release"], None),
    ("DIST holds the release description", with_args(None, "-o", "{d}/.."), ["an input of the release"], None),
    ("DIST holds files a release does not make",
     with_args(write("keep/notes.txt", b"mine\n"), "-o", "{d}/keep"), ["notes.txt", "replaced whole"], None),
    ("font name longer than a patch holds",
     pair("FixSans-Regular.otf", "Fix Sans Regular With A Long Full Name"),
     ["FixSans-Regular.otf", "is 38 bytes; a patch names at most 32"], None),
    ("revised font keeps the installed revision", sans(step=0.0),
     ["FixSans-Regular.otf", "revise it again"], None),
    ("revised font with a table the installed one lacks", sans(installed=dict(drop_tables=["post"])),
     ["FixSans-Regular.otf", "fontpatch make", "table 'post'"], None),
    ("revised result ots-sanitize refuses", bump_num_glyphs("revised/FixSerif-Bold.otf"),
     ["FixSerif-Bold.otf", "ots-sanitize refuses"], None),
    ("two fonts with the same file name",
     both(copy("installed/FixSans-Regular.otf", "other/FixSans-Regular.otf"),
          edit("installed = installed/FixSerif-Bold.otf", "installed = other/FixSans-Regular.otf")),
     ["two fonts with the same file name", "FixSans-Regular.otf"], "other/FixSans-Regular.otf"),
    ("file names that differ only in case",
     both(copy("installed/FixSans-Regular.otf", "installed/fixsans-regular.otf"),
          edit("installed = installed/FixSerif-Bold.otf", "installed = installed/fixsans-regular.otf")),
     ["two fonts with the same file name", "fixsans-regular.otf"], "installed/fixsans-regular.otf"),
    ("ten fonts", more_fonts(8), ["a tenth font", "at most 9 fonts"], "[font]"),
    ("installed file name not ending in .otf",
     both(copy("installed/FixSans-Regular.otf", "installed/FixSans-Regular.OTF"),
          edit("installed = installed/FixSans-Regular.otf", "installed = installed/FixSans-Regular.OTF")),
     ["does not end in \".otf\""], "installed/FixSans-Regular.OTF"),
    ("file name Windows keeps for a device",
     both(copy("installed/FixSans-Regular.otf", "installed/nul.otf"),
          edit("installed = installed/FixSans-Regular.otf", "installed = installed/nul.otf")),
     ["'nul.otf' is no Windows file name"], "installed/nul.otf"),
    ("a later font's name fits an earlier font's entry, same installed revision",
     second_as_sans_b(revision=1.0),
     ["FixSans-Regular-B.otf would be revised with the patch of FixSans-Regular.otf", "revision 1.000"],
     "installed/FixSans-Regular-B.otf"),
    ("a copy of a later font, one byte longer, gets an earlier font's patch, same installed revision",
     second_named("FixSans-RegularB.otf", revision=1.0),
     ["a copy of FixSans-RegularB.otf would be revised with the patch of FixSans-Regular.otf", "revision 1.000"],
     "installed/FixSans-RegularB.otf"),
    ("a copy of a later, shorter font fits an earlier font's entry, same installed revision",
     both(pair("FixSans-Regular-B.otf", "Fix Serif Bold", revision=1.0),
          edit("installed = installed/FixSans-Regular.otf", "installed = installed/FixSans-Regular-B.otf"),
          edit("revised = revised/FixSans-Regular.otf", "revised = revised/FixSans-Regular-B.otf"),
          edit("installed = installed/FixSerif-Bold.otf", "installed = installed/FixSans-Regular.otf"),
          edit("revised = revised/FixSerif-Bold.otf", "revised = revised/FixSans-Regular.otf")),
     ["a copy of FixSans-Regular.otf would be revised with the patch of FixSans-Regular-B.otf"],
     "installed = installed/FixSans-Regular.otf"),
    ("two installed revisions of one font at one revision",
     both(copy("installed/FixSans-Regular.otf", "other/FixSans-Regular.otf"),
          append("\n[font]\ninstalled = other/FixSans-Regular.otf\nrevised = revised/FixSans-Regular.otf\n")),
     ["two installed revisions of FixSans-Regular.otf are both 1.000", "would take line 6's for both"],
     "other/FixSans-Regular.otf"),
    ("installed revisions of one file name with different revised files",
     both(sans_at(1.05), copy("revised/FixSerif-Bold.otf", "revised/1.050/FixSans-Regular.otf"),
          append("\n[font]\ninstalled = installed/1.050/FixSans-Regular.otf\n"
                 "revised = revised/1.050/FixSans-Regular.otf\n")),
     ["two fonts with the same file name FixSans-Regular.otf", "different revised files",
      "revised/1.050/FixSans-Regular.otf on line"], "installed/1.050/FixSans-Regular.otf"),
    ("installed revisions of one font named with other case",
     both(sans_at(1.05), copy("installed/1.050/FixSans-Regular.otf", "installed/1.050/FixSans-regular.otf"),
          append("\n[font]\ninstalled = installed/1.050/FixSans-regular.otf\n"
                 "revised = revised/FixSans-Regular.otf\n")),
     ["two fonts with the same file name but for case", "FixSans-Regular.otf and FixSans-regular.otf"],
     "installed/1.050/FixSans-regular.otf"),
    ("installed revisions of one font with different titles", several("title = フィクスサンズ 旧版"),
     ["differs from", "for the same font FixSans-Regular.otf", "one line per revised font"],
     "title = フィクスサンズ 旧版"),
    ("installed revisions of one font with title and another title-line",
     several("title-line = フィクスサンズ レギュラー"),
     ["\"フィクスサンズ レギュラー\" differs from \"\u3000\u3000・フィクスサンズ レギュラー\""],
     "title-line = "),
    ("installed revisions of one font at different title positions",
     several("title-position = 1"), ["title-position 1 differs from 2", "FixSans-Regular.otf"],
     "title-position = 1"),
    ("installed revisions of one font, none with a title",
     both(edit("title = フィクスサンズ レギュラー\n", ""), several("title-position = 2")),
     ["release.txt:5: 'title' is missing in this [font] block and in the other blocks of FixSans-Regular.otf"],
     None),
    ("a title position beyond the revised fonts' count", several("title-position = 3"),
     ["title-position must be a number from 1 to 2"], "title-position = 3"),
    ("a revised font has the font name and revision of another font's installed revision",
     second_named("FixSans-Regular-B.otf", full_name="Fix Sans Regular", revision=1.1),
     ["the revised font of FixSans-Regular.otf (line 6) has the font name \"Fix Sans Regular\" and revision "
      "1.100 of the installed font of line 12 (FixSans-Regular-B.otf)", "revise it again"],
     "revised = revised/FixSans-Regular.otf"),
    ("ten installed revisions",
     both(more_fonts(6), several(), sans_at(1.06),
          append("\n[font]\ninstalled = installed/1.060/FixSans-Regular.otf\n"
                 "revised = revised/FixSans-Regular.otf\n")),
     ["a tenth font", "at most 9 fonts"], "[font]"),
    ("file name without a Shift-JIS form",
     both(copy("installed/FixSans-Regular.otf", "installed/FixSans-€.otf"),
          edit("installed = installed/FixSans-Regular.otf", "installed = installed/FixSans-€.otf")),
     ["no Shift-JIS form", "U+20AC"], "installed/FixSans-€.otf"),
    ("title without a Shift-JIS form", edit("title = フィクスセリフ ボールド", "title = フィクスセリフ 😀"),
     ["no Shift-JIS form", "U+1F600"], "title = フィクスセリフ"),
    ("main title without a Shift-JIS form", edit("main-title = フィクスチャ", "main-title = Café フィクスチャ"),
     ["main-title has no Shift-JIS form", "U+00E9"], "main-title"),
    ("title line too long for the program", edit("title = フィクスサンズ レギュラー", "title = " + "字" * 125),
     ["256 bytes in Shift-JIS", "at most 254"], "title = 字"),
    ("main title in double quotes",
     both(edit("対象です。\n", "対象です。\"\n"), edit("main-title = ", "main-title = \"")),
     ["main-title is enclosed in quotes"], "main-title"),
    ("main title in single quotes",
     both(edit("対象です。\n", "対象です。'\n"), edit("main-title = ", "main-title = '")),
     ["main-title is enclosed in quotes"], "main-title"),
    ("title line in double quotes",
     edit("title = フィクスセリフ ボールド", "title-line = \"フィクスセリフ ボールド\""),
     ["is enclosed in quotes", "INI reader removes"], "title-line = \""),
    ("title line in single quotes",
     edit("title = フィクスセリフ ボールド", "title-line = 'フィクスセリフ ボールド'"),
     ["is enclosed in quotes"], "title-line = '"),
    ("no main title", edit("main-title = フィクスチャ", "# main-title = フィクスチャ"),
     ["'main-title' is missing"], None),
    ("eight download names", edit(" 31009", ""), ["8 download names", "exactly 9"], "download-names"),
    ("download name not five digits", edit("31004", "3100x"), ["'3100x' is not five decimal digits"],
     "download-names"),
    ("unknown section", edit("[font]", "[fonts]"), ["unknown section [fonts]"], "[fonts]"),
    ("no font", write("release.txt", GOOD[:GOOD.index("[font]")].encode("utf-8")), ["no [font] block"], None),
    ("font without a title", edit("title = フィクスセリフ ボールド", ""),
     ["'title' is missing in this [font] block"], "[font]"),
    ("empty title", edit("title = フィクスセリフ ボールド", "title ="), ["'title' is empty"], "title ="),
    ("unknown key", edit("title = フィクスサンズ", "titel = フィクスサンズ"), ["unknown key 'titel'"], "titel"),
    ("two fonts at one title position", edit("title-position = 2", "title-position = 1"),
     ["title-position 1 is taken already"], "title-position = 1"),
    ("title position for one font only", edit("title-position = 1", ""),
     ["'title-position' is given for some fonts"], "[font]"),
]


# Releases that go through with something to say: (what, change, words on
# stdout).
NOTES = [
    ("revised licence strings longer: fitted", sans(revised=dict(licence_extra=6)),
     ["FixSans-Regular.otf: patch", "licence slots fitted",
      "name ID 13 record (1,0,0x0): 54 bytes, fitted to the installed font's 48",
      "name ID 13 record (3,1,0x409): 108 bytes, fitted to the installed font's 96"]),
    ("revised licence strings shorter: fitted", sans(revised=dict(licence_extra=-20)),
     ["licence slots fitted", "name ID 13 record (1,0,0x0): 28 bytes, fitted to the installed font's 48"]),
    ("installed font outside FOLDER", outside("installed/FixSans-Regular.otf", "outside-FixSans-Regular.otf"),
     ["WARNING: ", "installed ../outside-FixSans-Regular.otf lies outside FOLDER"]),
    ("revised font through a symbolic link", linked("revised/FixSerif-Bold.otf", "linked-FixSerif-Bold.otf"),
     ["WARNING: ", "revised revised/FixSerif-Bold.otf is reached through a symbolic link",
      "revised/FixSerif-Bold.otf lies outside FOLDER"]),
    ("main title other than the program's heading", None,
     ["NOTE: the start dialog shows the program's own heading \"クイロンフォント製品をご利用のお客様は、"
      "下記９フォントが改訂対象です。\", not main-title \"フィクスチャフォント製品"]),
]


class ReleaseRefusalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="release-refusals-")
        cls.pool = os.path.join(cls.tmp.name, "pool")
        fixture_fonts.write_release(cls.pool)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def release(self, name, change):
        d = os.path.join(self.tmp.name, name.replace(" ", "-"))
        shutil.copytree(self.pool, d)
        if change:
            change(d)
        extra = [a.replace("{d}", d) for a in getattr(change, "release_args", ())]
        r = subprocess.run([os.path.join(ROOT, "scripts", "release"), d, "--no-build", "--fontpatch", FONTPATCH]
                           + extra, capture_output=True, text=True)
        return d, r

    def test_good_release_goes_through(self):
        d, r = self.release("good", None)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("release: [1/2] FixSans-Regular.otf: patch ", r.stdout)
        self.assertIn("release: [2/2] FixSerif-Bold.otf: patch ", r.stdout)
        update = os.path.join(d, "work", "update")
        self.assertEqual(sorted(os.listdir(update)),
                         ["FixSans-Regular.pa", "FixSerif-Bold.pa", "download-names.txt", "update.ini"])
        with open(os.path.join(update, "update.ini"), "rb") as f:
            ini = f.read()
        self.assertEqual(ini.count(b"\r\n"), ini.count(b"\n"))
        # The start dialog lists the second font first (title-position).
        self.assertIn("FONT_TEXTTITLE1=\u3000\u3000・フィクスセリフ ボールド\r\n".encode("cp932"), ini)
        self.assertIn("FONT_PAFILE1=FixSans-Regular.pa\r\nFONT_RESNUM1=2001\r\n".encode("cp932"), ini)

    def test_fitting_names_of_other_revisions_go_through(self):
        """The lookup tells them apart by their installed revisions."""
        d, r = self.release("fitting names", second_as_sans_b(revision=2.0))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_several_installed_revisions(self):
        """Two installed revisions of the first font, 1.000 and 1.050, both
        revised into its 1.100: each its own entry, patch and proofs, one
        start-dialog line for the font."""
        d, r = self.release("several revisions", several())
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("release: 2 fonts at 3 installed revisions (one patch each)", r.stdout)
        self.assertIn("[1/3] FixSans-Regular.otf: patch ", r.stdout)
        self.assertRegex(r.stdout, r"\[3/3\] FixSans-Regular\.otf: patch .* 1\.050 -> 1\.100, 7 checks passed")
        work = os.path.join(d, "work")
        update = os.path.join(work, "update")
        self.assertEqual(sorted(os.listdir(update)), ["FixSans-Regular.pa", "FixSans-Regular.pa2", "FixSerif-Bold.pa",
                                                      "download-names.txt", "update.ini"])
        with open(os.path.join(update, "update.ini"), "rb") as f:
            ini = f.read().decode("cp932")
        fonts, titles = ini.split("[UPDATE_STARTDLG_STRING]")
        self.assertIn("MAXNUM=3\r\n", fonts)
        # The program keeps the base of a patch file name: .pa2 is looked for
        # as FixSans-Regular.otf like .pa.
        self.assertIn("FONT_PAFILE1=FixSans-Regular.pa\r\nFONT_RESNUM1=2001\r\n", fonts)
        self.assertIn("FONT_PAFILE3=FixSans-Regular.pa2\r\nFONT_RESNUM3=2003\r\n", fonts)
        self.assertIn("MAXNUM=2\r\n", titles)
        self.assertEqual(titles.count("FONT_TEXTTITLE"), 2)
        self.assertEqual(titles.count("フィクスサンズ レギュラー"), 1)
        # Each patch names its own installed revision.
        for name, revision in (("FixSans-Regular.pa", 0x00010000), ("FixSans-Regular.pa2", 0x00010CCD)):
            info = json.loads(subprocess.run([FONTPATCH, "info", "--json", os.path.join(update, name)],
                                             capture_output=True, text=True, check=True).stdout)
            self.assertEqual(info["installed_revision"], revision, name)
            self.assertEqual(bytes.fromhex(info["font_name"]), b"Fix Sans Regular", name)
        # The end-to-end layout: the second installed revision in 2/, each
        # revised with its own licence strings whole.
        from fontTools.ttLib import TTFont
        licences = lambda path: sorted((n.platformID, n.toBytes()) for n in TTFont(path)["name"].names
                                       if n.nameID == 13)
        pairs = (("installed/FixSans-Regular.otf", "FixSans-Regular.otf"),
                 ("installed/1.050/FixSans-Regular.otf", os.path.join("2", "FixSans-Regular.otf")))
        for maker, name in pairs:
            with open(os.path.join(d, maker), "rb") as a, open(os.path.join(work, "installed", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
            self.assertEqual(licences(os.path.join(work, "expected", name)), licences(os.path.join(d, maker)))
            self.assertAlmostEqual(TTFont(os.path.join(work, "expected", name))["head"].fontRevision, 1.1, places=3)
        self.assertNotEqual(*(licences(os.path.join(d, maker)) for maker, _ in pairs))

    def test_several_installed_revisions_report(self):
        """The report (the Windows build left out): a row per installed
        revision, under its revised font."""
        d = os.path.join(self.tmp.name, "several-report")
        shutil.copytree(self.pool, d)
        several()(d)
        sys.path.insert(0, os.path.join(ROOT, "release"))
        import main

        def build_program(work, update, jobs, with_driver, tree=None):
            tree = os.path.join(work, "no-win")
            os.makedirs(os.path.join(tree, "app"), exist_ok=True)
            with open(os.path.join(tree, "app", main.PROGRAM), "wb") as f:
                f.write(b"MZ not built\n")
            return tree

        class Image:
            time_date_stamp = 0

            def width(self):
                return "32-bit x86"

        stubs = {"build_program": build_program, "check_resources": lambda exe, rel, update: 1 + len(rel.fonts)}
        saved = {k: getattr(main, k) for k in stubs}
        saved_read = main.pe.read
        out = io.StringIO()
        try:
            for k, v in stubs.items():
                setattr(main, k, v)
            main.pe.read = lambda path: Image()
            with contextlib.redirect_stdout(out):
                code = main.main([d, "--fontpatch", FONTPATCH, "--no-screenshot"])
        finally:
            for k, v in saved.items():
                setattr(main, k, v)
            main.pe.read = saved_read
        self.assertEqual(code, 0, out.getvalue())
        with open(os.path.join(d, "dist", "report.md"), encoding="utf-8") as f:
            report = f.read()
        rows = [line for line in report.splitlines() if re.match(r"\| [0-9] \|", line)]
        self.assertEqual([row.split(" | ")[0] for row in rows], ["| 1", "| 3", "| 2"], report)
        self.assertIn("| 1.050 | 1.100 |", rows[1])
        self.assertIn("- `FixSans-Regular.otf`, revised 1.100: installed 1.000 (#1, `FixSans-Regular.pa`, "
                      "`FONT_PA` 2001, ", report)
        self.assertIn("installed 1.050 (#3, `FixSans-Regular.pa2`, `FONT_PA` 2003, ", report)
        self.assertIn("- `FixSans-Regular.otf` (installed 1.050): CFF ", report)
        self.assertEqual(report.count("    \u3000\u3000・"), 2)

    def test_revised_file_changed_between_copies(self):
        """The installed revisions of a font are proved against copies of one
        revised file, each made on its own: a file changed between two
        copies (here the second copy gets a revised font of 1.200) stops the
        release, though each copy proves."""
        d = os.path.join(self.tmp.name, "revised-changed")
        shutil.copytree(self.pool, d)
        several()(d)
        changed = io.BytesIO()
        fixture_fonts.build("Fix Sans Regular", 1.2, True).save(changed)
        sys.path.insert(0, os.path.join(ROOT, "release"))
        import main
        real = main.snapshot

        def snapshot(src, dst):
            if dst.endswith(os.path.join("FixSans-Regular", "2", "revised.otf")):
                with open(dst, "wb") as f:
                    f.write(changed.getvalue())
            else:
                real(src, dst)

        out, err = io.StringIO(), io.StringIO()
        main.snapshot = snapshot
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                code = main.main([d, "--no-build", "--fontpatch", FONTPATCH])
        finally:
            main.snapshot = real
        self.assertEqual(code, 1, out.getvalue() + err.getvalue())
        self.assertIn("[3/3] FixSans-Regular.otf: patch ", out.getvalue())
        with open(os.path.join(d, "release.txt"), encoding="utf-8") as f:
            text = f.read()
        line = text[:text.rindex("revised = revised/FixSans-Regular.otf")].count("\n") + 1
        self.assertIn(f"release.txt:{line}: revised font revised/FixSans-Regular.otf changed while the release "
                      f"read it", err.getvalue())
        self.assertFalse(os.path.exists(os.path.join(d, "work", "update", "update.ini")))

    def test_notes(self):
        for what, change, words in NOTES:
            with self.subTest(what):
                d, r = self.release(what, change)
                self.assertEqual(r.returncode, 0, f"{what}: {r.stdout}{r.stderr}")
                for w in words:
                    self.assertIn(w, r.stdout, what)
                self.assertTrue(os.path.exists(os.path.join(d, "work", "update", "update.ini")), what)

    def test_fitted_font_is_a_copy(self):
        """The maker's revised font stays as it was; the patch gives the
        installed font's licence strings whole."""
        d, r = self.release("fitted copy", sans(revised=dict(licence_extra=-20)))
        self.assertEqual(r.returncode, 0, r.stderr)
        pf = os.path.join(d, "work", "proof", "FixSans-Regular")
        with open(os.path.join(self.pool, "revised", "FixSans-Regular.otf"), "rb") as f:
            pool_revised = f.read()
        with open(os.path.join(pf, "revised.otf"), "rb") as f:
            maker_revised = f.read()
        self.assertNotEqual(pool_revised, maker_revised)  # the row's own revised font
        with open(os.path.join(d, "revised", "FixSans-Regular.otf"), "rb") as f:
            self.assertEqual(f.read(), maker_revised)
        from fontTools.ttLib import TTFont
        licences = lambda path: sorted((n.platformID, n.toBytes()) for n in TTFont(path)["name"].names
                                       if n.nameID == 13)
        installed = licences(os.path.join(d, "installed", "FixSans-Regular.otf"))
        self.assertEqual(licences(os.path.join(pf, "fitted.otf")), installed)
        self.assertEqual(licences(os.path.join(d, "work", "expected", "FixSans-Regular.otf")), installed)

    def test_refusals(self):
        for what, change, words, at in ROWS:
            with self.subTest(what):
                d, r = self.release(what, change)
                self.assertEqual(r.returncode, 1, f"{what}: exit {r.returncode}\n{r.stdout}{r.stderr}")
                for w in words:
                    self.assertIn(w, r.stderr, what)
                self.assertIn("stopped before anything was built", r.stderr, what)
                if at is not None:
                    # The line of the last occurrence: the one that breaks the release.
                    with open(os.path.join(d, "release.txt"), encoding="utf-8") as f:
                        text = f.read()
                    line = text[:text.rindex(at)].count("\n") + 1
                    self.assertIn(f"release.txt:{line}:", r.stderr, what)
                self.assertFalse(os.path.exists(os.path.join(d, "work", "update", "update.ini")), what)
                self.assertFalse(os.path.exists(os.path.join(d, "dist")), what)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--fontpatch":
        FONTPATCH = os.path.abspath(args[1])
        args = args[2:]
    else:
        sys.exit(__doc__)
    unittest.main(argv=[sys.argv[0]] + args)
