#!/usr/bin/python3
"""The demo build's update data: nine target fonts, their patches, the update
definition and the download file names.

    recipe.py --fontpatch PATH --out DIR

Writes DIR/update/ (update.ini, the nine .pa files, download-names.txt),
DIR/installed/ (the installed fonts), DIR/expected/ (what the program makes
of each installed font) and keeps its work in DIR/work/. Work whose inputs
did not change is skipped.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fonts  # noqa: E402

NOTO = "/usr/share/fonts/opentype/noto/"
GYRE = "/usr/share/texmf/fonts/opentype/public/tex-gyre/"

# One customer's installed copies carry that customer's serial.
CUSTOMER_SERIAL = "QT-2022-048213"

# The nine targets in update-definition order. file: the installed file name;
# title: the display name in the start dialog; salt: which glyphs the revision
# reshapes and widens (demo/fonts.py).
TARGETS = [
    dict(file="QuillonGothic-W3.otf", title="クイロン角ゴシック W3",
         source=NOTO + "NotoSansCJK-Regular.ttc", face=0, source_note="Noto Sans CJK JP",
         family="Quillon Gothic", style="W3", full="Quillon Gothic W3", psname="QuillonGothic-W3",
         revision=2.004, revision_step=0.003, salt=1, added=40),
    dict(file="QuillonGothic-W6.otf", title="クイロン角ゴシック W6",
         source=NOTO + "NotoSansCJK-Bold.ttc", face=0, source_note="Noto Sans CJK JP Bold",
         family="Quillon Gothic", style="W6", full="Quillon Gothic W6", psname="QuillonGothic-W6",
         revision=2.004, revision_step=0.003, salt=2, added=24),
    dict(file="QuillonMincho-W3.otf", title="クイロン明朝 W3",
         source=NOTO + "NotoSerifCJK-Regular.ttc", face=0, source_note="Noto Serif CJK JP",
         family="Quillon Mincho", style="W3", full="Quillon Mincho W3", psname="QuillonMincho-W3",
         revision=1.101, revision_step=0.002, salt=3, added=32),
    dict(file="QuillonSans-Regular.otf", title="クイロンサンズ レギュラー",
         source=GYRE + "texgyreheros-regular.otf", source_note="TeX Gyre Heros",
         family="Quillon Sans", style="Regular", full="Quillon Sans Regular", psname="QuillonSans-Regular",
         revision=1.000, revision_step=0.010, salt=4, added=6),
    dict(file="QuillonSans-Bold.otf", title="クイロンサンズ ボールド",
         source=GYRE + "texgyreheros-bold.otf", source_note="TeX Gyre Heros Bold",
         family="Quillon Sans", style="Bold", full="Quillon Sans Bold", psname="QuillonSans-Bold",
         revision=1.000, revision_step=0.010, salt=5, added=6),
    dict(file="QuillonRoman-Regular.otf", title="クイロンローマン レギュラー",
         source=GYRE + "texgyretermes-regular.otf", source_note="TeX Gyre Termes",
         family="Quillon Roman", style="Regular", full="Quillon Roman Regular", psname="QuillonRoman-Regular",
         revision=1.200, revision_step=0.001, salt=6, added=5),
    dict(file="QuillonRoman-Italic.otf", title="クイロンローマン イタリック",
         source=GYRE + "texgyretermes-italic.otf", source_note="TeX Gyre Termes Italic",
         family="Quillon Roman", style="Italic", full="Quillon Roman Italic", psname="QuillonRoman-Italic",
         revision=1.200, revision_step=0.001, salt=7, added=5),
    dict(file="QuillonBook-Regular.otf", title="クイロンブック レギュラー",
         source=GYRE + "texgyrepagella-regular.otf", source_note="TeX Gyre Pagella",
         family="Quillon Book", style="Regular", full="Quillon Book Regular", psname="QuillonBook-Regular",
         revision=2.010, revision_step=0.010, salt=8, added=8),
    dict(file="QuillonSchool-Regular.otf", title="クイロンスクール レギュラー",
         source=GYRE + "texgyreschola-regular.otf", source_note="TeX Gyre Schola",
         family="Quillon School", style="Regular", full="Quillon School Regular", psname="QuillonSchool-Regular",
         revision=1.050, revision_step=0.050, salt=9, added=4),
]

# The start dialog lists the fonts in an order of its own: Japanese faces
# first, Mincho before Gothic, then the Latin families.
TITLE_ORDER = [2, 0, 1, 3, 4, 5, 6, 7, 8]

# The nine names the maker's download service gives its copies (product data,
# like the font names).
DOWNLOAD_NAMES = ["40117", "40118", "40119", "40125", "40126", "40133", "40134", "40141", "40142"]

MAIN_TEXTTITLE = "クイロンフォント製品をご利用のお客様は、下記9フォントが改訂対象です。"


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def stamp_ok(stamp_path, key, outputs):
    if not all(os.path.exists(p) for p in outputs):
        return False
    try:
        with open(stamp_path) as f:
            return f.read() == key
    except OSError:
        return False


def write_stamp(stamp_path, key):
    with open(stamp_path, "w") as f:
        f.write(key)


def write_atomically(path, data):
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def copy_if_changed(src, dst):
    with open(src, "rb") as f:
        write_if_changed(dst, f.read())


def write_if_changed(dst, data):
    try:
        with open(dst, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    write_atomically(dst, data)


def build_fonts(target, work, code_key):
    """installed.otf and revised.otf of one target, cached on the source and the recipe."""
    installed = os.path.join(work, "installed.otf")
    revised = os.path.join(work, "revised.otf")
    st = os.stat(target["source"])
    key = "%s\n%s\n%d %d\n%r\n" % (code_key, target["source"], st.st_size, int(st.st_mtime),
                                   sorted(target.items()))
    stamp = os.path.join(work, "fonts.stamp")
    if stamp_ok(stamp, key, [installed, revised]):
        return False
    desc = dict(target, serial=CUSTOMER_SERIAL)
    from fontTools.ttLib import TTFont
    src = fonts.load_source(target["source"], target.get("face", 0))
    glyph_total = len(src.getGlyphOrder())
    del src
    for is_revised, path in ((False, installed), (True, revised)):
        font = fonts.build_release(desc, is_revised, glyph_total, target["added"])
        fonts.save(font, path + ".tmp")
        os.replace(path + ".tmp", path)
    # The program reads the font name from the fifth name record: it must be
    # the Macintosh full name, a byte string under 32 bytes.
    for path in (installed, revised):
        rec = TTFont(path)["name"].names[4]
        if rec.platformID != 1 or rec.nameID != 4 or rec.toBytes() != target["full"].encode("ascii"):
            raise SystemExit("recipe: %s: fifth name record is %r" % (path, rec))
    write_stamp(stamp, key)
    return True


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise SystemExit("recipe: %s failed: %s" % (" ".join(cmd), r.stderr.strip()))


def update_ini(targets):
    lines = ["[UPDATE_FONT]", "MAXNUM=%d" % len(targets)]
    for i, t in enumerate(targets, 1):
        lines.append("FONT_PAFILE%d=%s" % (i, t["file"][:-len(".otf")] + ".pa"))
        lines.append("FONT_RESNUM%d=%d" % (i, 2000 + i))
    lines += ["", "[UPDATE_STARTDLG_STRING]", "MAIN_TEXTTITLE=" + MAIN_TEXTTITLE,
              "MAXNUM=%d" % len(TITLE_ORDER)]
    for j, idx in enumerate(TITLE_ORDER, 1):
        lines.append("FONT_TEXTTITLE%d=\u3000\u3000・%s" % (j, targets[idx]["title"]))
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fontpatch", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", help="comma-separated installed file names (for trying things out)")
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    dirs = {d: os.path.join(out, d) for d in ("update", "installed", "expected", "work")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)

    code_key = sha256_file(os.path.join(HERE, "fonts.py")) + sha256_file(os.path.abspath(__file__))
    tool_key = sha256_file(args.fontpatch)
    only = set(args.only.split(",")) if args.only else None

    for t in TARGETS:
        if only and t["file"] not in only:
            continue
        base = t["file"][:-len(".otf")]
        work = os.path.join(dirs["work"], base)
        os.makedirs(work, exist_ok=True)
        rebuilt = build_fonts(t, work, code_key)
        installed = os.path.join(dirs["installed"], t["file"])
        patch = os.path.join(dirs["update"], base + ".pa")
        expected = os.path.join(dirs["expected"], t["file"])
        key = "%s\n%s\n%s\n" % (tool_key, sha256_file(os.path.join(work, "installed.otf")),
                                sha256_file(os.path.join(work, "revised.otf")))
        stamp = os.path.join(work, "patch.stamp")
        if not rebuilt and stamp_ok(stamp, key, [installed, patch, expected]):
            print("recipe: %s up to date" % t["file"])
            continue
        print("recipe: %s" % t["file"], flush=True)
        # Made in the work folder and copied out only when the bytes changed,
        # so that the Windows build re-embeds nothing needlessly.
        work_patch = os.path.join(work, "patch.pa")
        work_expected = os.path.join(work, "expected.otf")
        run([args.fontpatch, "make", os.path.join(work, "installed.otf"),
             os.path.join(work, "revised.otf"), "-o", work_patch])
        run([args.fontpatch, "apply", os.path.join(work, "installed.otf"), work_patch,
             "-o", work_expected])
        copy_if_changed(os.path.join(work, "installed.otf"), installed)
        copy_if_changed(work_patch, patch)
        copy_if_changed(work_expected, expected)
        write_stamp(stamp, key)

    write_if_changed(os.path.join(dirs["update"], "update.ini"), update_ini(TARGETS))
    write_if_changed(os.path.join(dirs["update"], "download-names.txt"),
                     ("\n".join(DOWNLOAD_NAMES) + "\n").encode("ascii"))
    # Anything else in update/ would be embedded by nobody and confuse readers.
    wanted = {t["file"][:-len(".otf")] + ".pa" for t in TARGETS} | {"update.ini", "download-names.txt"}
    for name in os.listdir(dirs["update"]):
        if name not in wanted:
            os.unlink(os.path.join(dirs["update"], name))


if __name__ == "__main__":
    main()
