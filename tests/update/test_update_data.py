#!/usr/bin/python3
"""The update-data generator (update/update_data.py): what it embeds, and the
folders it refuses."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "update", "update_data.py")

NAMES = "".join(f"{20180 + i}\r\n" for i in range(1, 10))


def ini_text(entries, extra=""):
    lines = ["[UPDATE_FONT]", f"MAXNUM={len(entries)}"]
    for i, (pa, resnum) in enumerate(entries, 1):
        if pa is not None:
            lines.append(f"FONT_PAFILE{i}={pa}")
        if resnum is not None:
            lines.append(f"FONT_RESNUM{i}={resnum}")
    lines += ["", "[UPDATE_STARTDLG_STRING]", "MAIN_TEXTTITLE=クイロンフォント製品をご利用のお客様は", "MAXNUM=1",
              "FONT_TEXTTITLE1=　　・クイロン明朝", extra]
    return "\r\n".join(lines) + "\r\n"


def nine():
    return [(f"Font{i}.pa", 2000 + i) for i in range(1, 10)]


class Folder:
    """An update-data folder in a temporary directory."""

    def __init__(self, ini=None, names=NAMES, pa_files=None, ini_bytes=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = self.tmp.name
        if ini_bytes is None and ini is not None:
            ini_bytes = ini.encode("cp932")
        if ini_bytes is not None:
            self.write("update.ini", ini_bytes)
        if names is not None:
            self.write("download-names.txt", names.encode("ascii"))
        for name in (pa_files if pa_files is not None else [f"Font{i}.pa" for i in range(1, 10)]):
            self.write(name, b"VKPF" + name.encode("utf-8"))

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def run(self, *args):
        return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class FolderTest(unittest.TestCase):
    def folder(self, *args, **kwargs):
        f = Folder(*args, **kwargs)
        self.addCleanup(f.tmp.cleanup)
        return f


class GeneratesTest(FolderTest):
    def test_rc_embeds_the_ini_and_every_named_patch_in_japanese(self):
        entries = nine()
        entries[2] = ("C:\\patches\\Font3.pa", 2003)  # only the file name counts
        entries[5] = ("Font6.pa", 65535)
        d = self.folder(ini_text(entries))
        out = os.path.join(d.path, "out.rc")
        r = d.run("rc", d.path, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8") as f:
            rc = f.read().splitlines()
        self.assertIn("LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT", rc)
        self.assertIn(f'2000 INIFILE "{d.path}/update.ini"', rc)
        body = [line for line in rc if " FONT_PA " in line]
        expected = [f'{2000 + i} FONT_PA "{d.path}/Font{i}.pa"' for i in range(1, 10)]
        expected[5] = f'65535 FONT_PA "{d.path}/Font6.pa"'
        self.assertEqual(body, expected)
        # The resource statements come after the language statement.
        self.assertLess(rc.index("LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT"), rc.index(body[0]))

    def test_shift_jis_patch_names_and_quotes_in_paths(self):
        d = self.folder(ini_text([("表示.pa", 2001)]), pa_files=["表示.pa"])
        sub = os.path.join(d.path, 'a "b"')
        os.mkdir(sub)
        for name in os.listdir(d.path):
            if name != 'a "b"':
                os.rename(os.path.join(d.path, name), os.path.join(sub, name))
        out = os.path.join(d.path, "out.rc")
        r = d.run("rc", sub, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8") as f:
            rc = f.read()
        self.assertIn(f'2001 FONT_PA "{d.path}/a ""b""/表示.pa"', rc)

    def test_header_holds_the_nine_names_in_order(self):
        d = self.folder(ini_text(nine()))
        out = os.path.join(d.path, "download_names.h")
        r = d.run("header", d.path, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            text = f.read()
        self.assertIn("static const char g_szDownloadNames[DOWNLOAD_NAME_COUNT][260] = {", text)
        self.assertIn("#define DOWNLOAD_NAME_COUNT 9", text)
        self.assertEqual([line.strip() for line in text.splitlines() if line.startswith('    "')],
                         [f'"{20180 + i}",' for i in range(1, 10)])

    def test_header_is_rewritten_only_when_its_text_changes(self):
        d = self.folder(ini_text(nine()))
        out = os.path.join(d.path, "download_names.h")
        self.assertEqual(d.run("header", d.path, out).returncode, 0)
        os.utime(out, (1, 1))
        self.assertEqual(d.run("header", d.path, out).returncode, 0)
        self.assertEqual(os.stat(out).st_mtime, 1)
        d.write("download-names.txt", NAMES.replace("20189", "30000").encode())
        self.assertEqual(d.run("header", d.path, out).returncode, 0)
        self.assertNotEqual(os.stat(out).st_mtime, 1)

    def test_rc_is_rewritten_every_time(self):
        # The .rc only names the .pa files: a changed .pa must still reach
        # the resource compiler through a newer .rc.
        d = self.folder(ini_text(nine()))
        out = os.path.join(d.path, "out.rc")
        self.assertEqual(d.run("rc", d.path, out).returncode, 0)
        os.utime(out, (1, 1))
        self.assertEqual(d.run("rc", d.path, out).returncode, 0)
        self.assertGreater(os.stat(out).st_mtime, time.time() - 60)

    def test_list_names_the_patch_files(self):
        d = self.folder(ini_text(nine()))
        r = d.run("list", d.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines(), [os.path.join(d.path, f"Font{i}.pa") for i in range(1, 10)])

    def test_ini_keys_are_read_like_the_profile_functions(self):
        text = ("; comment\r\n[update_font]\r\nmaxnum = 9x\r\n"
                + "".join(f"Font_PaFile{i} = \"Font{i}.pa\"\r\nFONT_RESNUM{i}={2000 + i}\r\n" for i in range(1, 10))
                + "FONT_RESNUM1=2999\r\n")  # a later duplicate key is not seen
        d = self.folder(ini_bytes=text.encode("cp932"))
        r = d.run("list", d.path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 9)
        out = os.path.join(d.path, "out.rc")
        self.assertEqual(d.run("rc", d.path, out).returncode, 0)
        with open(out, encoding="utf-8") as f:
            self.assertIn(f'2001 FONT_PA "{d.path}/Font1.pa"', f.read())


class RefusesTest(FolderTest):
    def assertRefused(self, folder, mode, words):
        args = [mode, folder.path] + ([] if mode in ("list", "check") else [os.path.join(folder.path, "out")])
        r = folder.run(*args)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertTrue(r.stderr.startswith("update data: "), r.stderr)
        for w in words:
            self.assertIn(w, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder.path, "out")))

    def test_definition_problems(self):
        def entries(**changes):
            e = nine()
            for index, value in changes.items():
                e[int(index[1:]) - 1] = value
            return e

        cases = [
            ("no update.ini", self.folder(), ["update.ini is missing", "demo/make-demo"]),
            ("MAXNUM x9", self.folder(ini_text(nine()).replace("MAXNUM=9", "MAXNUM=x9", 1)), ["MAXNUM"]),
            ("MAXNUM 0", self.folder(ini_text(nine()).replace("MAXNUM=9", "MAXNUM=0", 1)), ["MAXNUM"]),
            ("MAXNUM missing", self.folder(ini_text(nine()).replace("MAXNUM=9\r\n", "", 1)), ["MAXNUM"]),
            ("no section", self.folder(ini_text(nine()).replace("[UPDATE_FONT]", "[OTHER]")), ["[UPDATE_FONT]"]),
            ("file key missing", self.folder(ini_text(entries(e3=(None, 2003)))), ["FONT_PAFILE3"]),
            ("file key empty", self.folder(ini_text(entries(e3=("", 2003)))), ["FONT_PAFILE3"]),
            ("number missing", self.folder(ini_text(entries(e4=("Font4.pa", None)))), ["FONT_RESNUM4"]),
            ("number 0", self.folder(ini_text(entries(e4=("Font4.pa", 0)))), ["FONT_RESNUM4"]),
            ("number over 65535", self.folder(ini_text(entries(e4=("Font4.pa", 67537)))), ["FONT_RESNUM4"]),
            ("number negative", self.folder(ini_text(entries(e4=("Font4.pa", -1)))), ["FONT_RESNUM4"]),
            ("number not decimal", self.folder(ini_text(entries(e4=("Font4.pa", "20x4")))), ["FONT_RESNUM4"]),
            ("number twice", self.folder(ini_text(entries(e5=("Font5.pa", 2001)))), ["FONT_RESNUM5", "entry 1"]),
            ("patch missing", self.folder(ini_text(nine()), pa_files=[f"Font{i}.pa" for i in range(1, 9)]),
             ["FONT_PAFILE9", "Font9.pa"]),
            ("not Shift-JIS", self.folder(ini_bytes=ini_text(nine()).encode("cp932") + b"\x81\x20\r\n"), ["cp932"]),
            ("UTF-8 BOM", self.folder(ini_bytes=b"\xef\xbb\xbf" + ini_text(nine()).encode("cp932")), ["byte-order mark"]),
        ]
        for label, folder, words in cases:
            with self.subTest(label):
                self.assertRefused(folder, "rc", words)
                self.assertRefused(folder, "list", words)

        empty = self.folder(ini_text(nine()))
        empty.write("Font2.pa", b"")
        with self.subTest("patch empty"):
            self.assertRefused(empty, "rc", ["Font2.pa is empty"])

    def test_download_name_problems(self):
        lines = NAMES.split()
        cases = [
            ("missing", None, ["download-names.txt is missing"]),
            ("eight", "\n".join(lines[:8]), ["8 names, 9 expected"]),
            ("ten", "\n".join(lines + ["20190"]), ["10 names, 9 expected"]),
            ("four digits", "\n".join(lines[:8] + ["2018"]), ["'2018'"]),
            ("six digits", "\n".join(lines[:8] + ["201899"]), ["'201899'"]),
            ("letter", "\n".join(lines[:8] + ["2018a"]), ["'2018a'"]),
            ("extension", "\n".join(lines[:8] + ["20189.otf"]), ["'20189.otf'"]),
        ]
        for label, names, words in cases:
            with self.subTest(label):
                self.assertRefused(self.folder(ini_text(nine()), names=names), "header", words)

    def test_unix_line_ends_and_a_final_blank_line_are_fine(self):
        d = self.folder(ini_text(nine()), names="\n".join(NAMES.split()) + "\n\n")
        self.assertEqual(d.run("check", d.path).returncode, 0)


if __name__ == "__main__":
    unittest.main()
