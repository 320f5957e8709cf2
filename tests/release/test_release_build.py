#!/usr/bin/python3
"""A release of two small fonts end to end: the fonts' patches are proved
(the revised fonts' licence strings are longer than the installed ones in
one font and shorter in the other: the release fits them), the program is
built from a clean tree and signed with a throw-away key, its resources hold
the definition and the patches, the signature verifies (and fails against
another CA). The same release made in another folder (its program linked in
release A's tree: one compile for the test) gives the same program, report
and picture, signed and unsigned; a run without a key says it is unsigned.
Two runs whose signature does not verify (the certificate without its CA)
leave DIST as it was: an earlier release untouched, no DIST where there was
none.

The build is reproducible across folders and times: release A's tree,
given the demo's update data, links the very program that demo/make-demo
built from a clean tree of its own, elsewhere and earlier (when DEMO holds
that build: DEMO/update and DEMO/win/app/plinth_202210.exe; a demo tree
older than the sources is brought up to date first).

    test_release_build.py OUT [DEMO]

OUT is emptied first; afterwards OUT/a holds release A (OUT/a/fonts/work: its
update data, installed and expected fonts; OUT/a/dist: what a maker ships),
which the end-to-end scenario tests/release/e2e_release.sh runs under Wine.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "release"))

import fixture_fonts  # noqa: E402
import pe  # noqa: E402

OUT = None
DEMO = None
PROGRAM = "plinth_202210.exe"
FONTS = ["FixSans-Regular.otf", "FixSerif-Bold.otf"]
# The revised licence strings: 6 characters longer in the first font, 20
# shorter in the second.
LICENCE_EXTRAS = (6, -20)


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, **kwargs)


def openssl(*args):
    r = run(["openssl", *args])
    if r.returncode != 0:
        raise RuntimeError("openssl " + " ".join(args) + ": " + r.stderr)


def make_ca(d, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{d}/{name}.key", "-out",
            f"{d}/{name}.pem", "-days", "30", "-subj", f"/CN=Release Test {name}",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_keys(d):
    """A throw-away CA, a code-signing key and certificate issued by it
    (chain.pem: the certificate and the CA), and a second, unrelated CA."""
    os.makedirs(d)
    make_ca(d, "ca")
    make_ca(d, "other-ca")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{d}/key.pem", "-out", f"{d}/signer.csr",
            "-subj", "/CN=Release Test Signer")
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", f"{d}/signer.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-days", "30", "-extfile", f"{d}/ext.cnf", "-out", f"{d}/signer.pem")
    with open(f"{d}/chain.pem", "w") as out:
        for name in ("signer.pem", "ca.pem"):
            with open(f"{d}/{name}") as f:
                out.write(f.read())


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ReleaseBuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT, ignore_errors=True)
        os.makedirs(OUT)
        keys = os.path.join(OUT, "keys")
        make_keys(keys)
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(int(time.time())))
        sign = ["--sign", f"{keys}/key.pem", f"{keys}/chain.pem", "--ca", f"{keys}/ca.pem"]
        # Two clean trees in folders of different names and depths.
        cls.folders = {"a": os.path.join(OUT, "a", "fonts"), "b": os.path.join(OUT, "b", "deeper", "fonts")}
        cls.dists = {"a": os.path.join(OUT, "a", "dist"), "b": os.path.join(OUT, "b", "deeper", "dist"),
                     "c": os.path.join(OUT, "c", "dist")}
        cls.runs = {}
        for name, folder in cls.folders.items():
            fixture_fonts.write_release(folder, LICENCE_EXTRAS)
        tree = os.path.join(cls.folders["a"], "work", "win")
        # Release A from a clean tree; release B, the same fonts in another
        # folder, built in A's tree (it compiles nothing, links anew).
        cls.runs["a"] = run([os.path.join(ROOT, "scripts", "release"), cls.folders["a"], "-o", cls.dists["a"]] + sign,
                            env=env)
        cls.runs["b"] = run([os.path.join(ROOT, "scripts", "release"), cls.folders["b"], "-o", cls.dists["b"],
                             "--tree", tree] + sign, env=env)
        # Without a key, on release B's work folder.
        cls.runs["c"] = run([os.path.join(ROOT, "scripts", "release"), cls.folders["b"], "-o", cls.dists["c"],
                             "--tree", tree, "--no-screenshot"], env=env)
        cls.unsigned = read(os.path.join(tree, "app", PROGRAM))
        # A signature that does not verify (a CA-issued certificate, no --ca):
        # over a copy of release A, and where no DIST was.
        cls.dists["d"] = os.path.join(OUT, "d", "dist")
        cls.dists["e"] = os.path.join(OUT, "e", "dist")
        shutil.copytree(cls.dists["a"], cls.dists["d"])
        os.makedirs(os.path.dirname(cls.dists["e"]))
        for name in "de":
            cls.runs[name] = run([os.path.join(ROOT, "scripts", "release"), cls.folders["b"], "-o", cls.dists[name],
                                  "--tree", tree, "--no-screenshot", "--sign", f"{keys}/key.pem",
                                  f"{keys}/signer.pem"], env=env)
        # The demo's program, linked in A's tree from the demo's update data.
        cls.demo_program = cls.demo_relinked = None
        demo_program = os.path.join(DEMO or "", "win", "app", PROGRAM)
        if DEMO and os.path.isfile(demo_program) and os.path.isfile(os.path.join(DEMO, "update", "update.ini")):
            # Brought up to date first where the sources changed since
            # demo/make-demo (nothing to do right after it).
            r = run(["cmake", "--build", os.path.join(DEMO, "win"), "--target", "plinth_202210"])
            if r.returncode != 0:
                raise RuntimeError("the demo's tree does not build: " + r.stdout + r.stderr)
            cls.demo_program = read(demo_program)
            r = run(["cmake", "-S", ROOT, "-B", tree, "-DPLINTH_UPDATE_DATA=" + os.path.join(DEMO, "update")])
            if r.returncode == 0:
                r = run(["cmake", "--build", tree, "--target", "plinth_202210"])
            cls.demo_relink_log = r.stdout + r.stderr
            if r.returncode == 0:
                cls.demo_relinked = read(os.path.join(tree, "app", PROGRAM))
        # A release for customers on two installed revisions of its first
        # font, linked in A's tree without a picture: its program is what
        # e2e_release_several runs.
        cls.dists["s"] = os.path.join(OUT, "s", "dist")
        fixture_fonts.write_several_release(os.path.join(OUT, "s", "fonts"))
        cls.runs["s"] = run([os.path.join(ROOT, "scripts", "release"), os.path.join(OUT, "s", "fonts"), "-o",
                             cls.dists["s"], "--tree", tree, "--no-screenshot"], env=env)
        cls.keys = keys

    def dist(self, name):
        return self.dists[name]

    def work(self, name):
        return os.path.join(self.folders[name], "work")

    def test_1_releases_go_through_with_a_line_per_font(self):
        for name, r in self.runs.items():
            if name in "des":
                continue
            with self.subTest(name):
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for i, font in enumerate(FONTS, 1):
                    self.assertRegex(r.stdout, rf"release: \[{i}/2\] {re.escape(font)}: patch [0-9,]+ B .*"
                                               rf"licence slots fitted .*7 checks passed")
                # No step silent for long: the build says how far it is.
                if name != "c":
                    self.assertRegex(r.stdout, r"release: building plinth_202210 and e2edrive: done in [0-9]+ s")
        self.assertIn("release: signed for CN=Release Test Signer", self.runs["a"].stdout)
        self.assertIn("release: UNSIGNED", self.runs["c"].stdout)
        self.assertNotIn("UNSIGNED", self.runs["a"].stdout)

    def test_1_several_installed_revisions_release(self):
        r = self.runs["s"]
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("release: 2 fonts at 3 installed revisions (one patch each)", r.stdout)
        self.assertEqual(pe.Image(read(os.path.join(self.dist("s"), PROGRAM))).machine, 0x14C)

    def test_2_reproducible_wherever_and_whenever_built(self):
        a, b = (os.path.join(self.dist(n), PROGRAM) for n in "ab")
        self.assertEqual(read(a), read(b), "the signed programs of the two releases differ")
        unsigned = self.unsigned
        self.assertEqual(read(os.path.join(self.dist("c"), PROGRAM)), unsigned)
        self.assertNotEqual(read(a), unsigned)
        self.assertEqual(pe.Image(unsigned).time_date_stamp, 0)
        # The program customers run is 32-bit x86, with 4 GiB of address
        # space on 64-bit Windows.
        self.assertEqual(pe.Image(unsigned).machine, 0x14C)
        self.assertTrue(pe.Image(unsigned).characteristics & 0x20, "not large-address-aware")
        for path in (ROOT, OUT, "release-test", "/usr/"):
            self.assertNotIn(path.encode(), unsigned, f"the program holds the path {path}")
        if self.demo_program is None:
            self.skipTest(f"no demo build in {DEMO} (demo/make-demo) to compare a build made elsewhere with")
        self.assertIsNotNone(self.demo_relinked, self.demo_relink_log)
        self.assertEqual(self.demo_relinked, self.demo_program,
                         "the demo's program linked in release A's tree differs from demo/make-demo's own build")

    def test_3_resources_hold_the_definition_and_patches(self):
        update = os.path.join(self.work("a"), "update")
        exe = read(os.path.join(self.dist("a"), PROGRAM))
        res = pe.Image(exe).resources()
        ini = read(os.path.join(update, "update.ini"))
        want = {("INIFILE", 2000, 1041): ini}
        for i, font in enumerate(FONTS):
            want[("FONT_PA", 2001 + i, 1041)] = read(os.path.join(update, font[:-4] + ".pa"))
        for key, data in want.items():
            self.assertEqual(res.get(key), data, key)
            # Independent of the resource reader: the bytes are in the file.
            self.assertIn(data, exe, key)
        self.assertEqual(sorted(k for k in res if k[0] in ("INIFILE", "FONT_PA")), sorted(want))
        # Shift-JIS with CRLF, the start dialog's lines in title-position order.
        self.assertNotIn(b"\n", ini.replace(b"\r\n", b""))
        text = ini.decode("cp932")
        self.assertIn("FONT_TEXTTITLE1=\u3000\u3000・フィクスセリフ ボールド\r\n"
                      "FONT_TEXTTITLE2=\u3000\u3000・フィクスサンズ レギュラー\r\n", text)
        names = read(os.path.join(update, "download-names.txt")).decode("ascii").split()
        self.assertEqual(names, [str(31001 + i) for i in range(9)])
        for n in names:
            self.assertIn(n.encode() + b"\0", exe)

    def test_4_expected_fonts_are_the_revised_fonts(self):
        """What the release proved: the installed font and the patch give the
        revised font up to the licence strings and the sums; checked here
        table by table with fontTools' reader."""
        from fontTools.ttLib import TTFont
        for font in FONTS:
            with self.subTest(font):
                work = self.work("a")
                expected = TTFont(os.path.join(work, "expected", font))
                revised = TTFont(os.path.join(self.folders["a"], "revised", font))
                installed = TTFont(os.path.join(work, "installed", font))
                self.assertEqual(read(os.path.join(work, "installed", font)),
                                 read(os.path.join(self.folders["a"], "installed", font)))
                self.assertEqual(sorted(expected.reader.keys()), sorted(revised.reader.keys()))
                for tag in revised.reader.keys():
                    got, want = expected.reader[tag], revised.reader[tag]
                    if tag == "head":
                        got, want = got[:8] + got[12:], want[:8] + want[12:]
                    if tag != "name":
                        self.assertEqual(got, want, tag)
                licences = lambda f: sorted((r.platformID, r.toBytes()) for r in f["name"].names if r.nameID == 13)
                others = lambda f: sorted((r.platformID, r.nameID, r.toBytes()) for r in f["name"].names if r.nameID != 13)
                self.assertEqual(licences(expected), licences(installed))
                self.assertEqual(others(expected), others(revised))
                self.assertNotEqual(licences(expected), licences(revised))

    def test_5_signature_verifies_against_its_ca_only(self):
        exe = os.path.join(self.dist("a"), PROGRAM)
        r = run(["osslsigncode", "verify", "-CAfile", f"{self.keys}/ca.pem", "-in", exe])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Signature verification: ok", r.stdout)
        r = run(["osslsigncode", "verify", "-CAfile", f"{self.keys}/other-ca.pem", "-in", exe])
        self.assertNotEqual(r.returncode, 0, "the signature verifies against an unrelated CA")
        r = run(["osslsigncode", "verify", "-CAfile", f"{self.keys}/ca.pem", "-in",
                 os.path.join(self.dist("c"), PROGRAM)])
        self.assertNotEqual(r.returncode, 0, "the unsigned program verifies")

    def test_7_failed_signature_leaves_dist_as_it_was(self):
        for name in "de":
            with self.subTest(name):
                r = self.runs[name]
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertIn("checking the signature (osslsigncode verify) failed", r.stderr)
                self.assertIn("--sign KEY.pem CHAIN.pem --ca ROOT.pem", r.stderr)
                # Nothing of the failed release beside DIST either.
                self.assertEqual(os.listdir(os.path.dirname(self.dist(name))), ["dist"] if name == "d" else [])
        d = self.dist("d")
        self.assertEqual(sorted(os.listdir(d)), sorted(os.listdir(self.dist("a"))))
        for n in os.listdir(d):
            self.assertEqual(read(os.path.join(d, n)), read(os.path.join(self.dist("a"), n)), n)

    def test_6_dist_holds_program_sums_report_and_picture(self):
        dist = self.dist("a")
        self.assertEqual(sorted(os.listdir(dist)), ["SHA256SUMS", PROGRAM, "report.md", "start-dialog.png"])
        # The staging folder is gone.
        self.assertFalse([n for n in os.listdir(os.path.dirname(dist)) if "staging" in n])
        # Its "OK" is translated under the Japanese locale the Windows tests run in.
        r = run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, env=dict(os.environ, LC_ALL="C", LANGUAGE=""))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(sorted(r.stdout.splitlines()),
                         ["plinth_202210.exe: OK", "report.md: OK", "start-dialog.png: OK"])
        report = read(os.path.join(dist, "report.md")).decode("utf-8")
        for words in ["Signed (Authenticode, SHA-256) for `CN=Release Test Signer`", "PE TimeDateStamp 0",
                      "| 1 | `FixSans-Regular.otf` | \"Fix Sans Regular\" | 1.000 | 1.100 | 1,472 | 1,504 |",
                      "| 2 | `FixSerif-Bold.otf` | \"Fix Serif Bold\" | 2.000 | 2.100 |",
                      "inputs, patch, applied, licences, ots, fonttools, identity",
                      "Licence slots fitted", "- `FixSerif-Bold.otf`: name ID 13 record (1,0,0x0): 28 bytes, "
                      "fitted to the installed font's 48",
                      "Note: the start dialog shows the program's own heading",
                      "![start dialog](start-dialog.png)", "FONT_RESNUM2=2002",
                      "Program `plinth_202210.exe` (32-bit x86, large-address-aware): "]:
            self.assertIn(words, report)
        png = read(os.path.join(dist, "start-dialog.png"))
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", png[16:24])
        # The start dialog (322 x 197 dialog units), not the whole screen.
        self.assertTrue(300 < width < 1000 and 150 < height < 700, (width, height))
        # The same release made elsewhere gives the same report and picture.
        for name in ("report.md", "start-dialog.png", "SHA256SUMS"):
            self.assertEqual(read(os.path.join(dist, name)), read(os.path.join(self.dist("b"), name)), name)
        self.assertIn("**Unsigned**", read(os.path.join(self.dist("c"), "report.md")).decode("utf-8"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    OUT = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2 and not sys.argv[2].startswith("-"):
        DEMO = os.path.abspath(sys.argv.pop(2))
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
