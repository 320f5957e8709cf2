#!/usr/bin/python3
"""The demo build's font pairs and their release description: nine target
fonts, each as an installed and a revised release, made from Debian font
packages.

    recipe.py --out DIR [--only FILE,...]

Writes DIR/release/ (release.txt, installed/ and revised/ with the nine
pairs), the folder that demo/make-demo hands to scripts/release, and keeps
its work in DIR/work/. Work whose inputs did not change is skipped.
"""

import argparse
import concurrent.futures
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fonts  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "py"))
from plinth_files import sha256_file, write_if_changed  # noqa: E402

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


def link_if_changed(src, dst):
    """dst becomes a hard link to src (the fonts are large: no copies)."""
    try:
        if os.path.samefile(src, dst):
            return
    except OSError:
        pass
    tmp = dst + ".tmp"
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.link(src, tmp)
    os.replace(tmp, dst)


def release_txt(targets):
    """The release description (docs/release.md) of the targets, in
    update-definition order, with the start dialog's order of its own."""
    order = [i for i in TITLE_ORDER if TARGETS[i] in targets]
    lines = ["# The demo build's fonts (made by demo/recipe.py).",
             "main-title = " + MAIN_TEXTTITLE,
             "download-names = " + " ".join(DOWNLOAD_NAMES)]
    for t in targets:
        lines += ["", "[font]",
                  "installed = installed/" + t["file"],
                  "revised = revised/" + t["file"],
                  "title = " + t["title"],
                  "title-position = %d" % (order.index(TARGETS.index(t)) + 1)]
    return ("\n".join(lines) + "\n").encode("utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", help="comma-separated installed file names (for trying things out)")
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    release = os.path.join(out, "release")
    for d in ("work", "release/installed", "release/revised"):
        os.makedirs(os.path.join(out, d), exist_ok=True)

    code_key = sha256_file(os.path.join(HERE, "fonts.py")) + sha256_file(os.path.abspath(__file__))
    only = set(args.only.split(",")) if args.only else None
    targets = [t for t in TARGETS if not only or t["file"] in only]

    works = []
    for t in targets:
        work = os.path.join(out, "work", t["file"][:-len(".otf")])
        os.makedirs(work, exist_ok=True)
        works.append(work)
    # One font per core: each is made on its own, from its own source.
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(len(targets), os.cpu_count() or 1) or 1) as pool:
        jobs = {pool.submit(build_fonts, t, work, code_key): t for t, work in zip(targets, works)}
        for job in concurrent.futures.as_completed(jobs):
            print("recipe: %s %s" % (jobs[job]["file"], "made" if job.result() else "up to date"), flush=True)
    for t, work in zip(targets, works):
        for kind in ("installed", "revised"):
            link_if_changed(os.path.join(work, kind + ".otf"), os.path.join(release, kind, t["file"]))

    write_if_changed(os.path.join(release, "release.txt"), release_txt(targets))
    # A font of an earlier run would only confuse a reader.
    for kind in ("installed", "revised"):
        for name in os.listdir(os.path.join(release, kind)):
            if name not in {t["file"] for t in targets}:
                os.unlink(os.path.join(release, kind, name))


if __name__ == "__main__":
    main()
