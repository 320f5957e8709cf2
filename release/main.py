"""scripts/release: a font maker's release in one command (docs/release.md).

    scripts/release FOLDER [-o DIST] [--sign KEY.pem CERT.pem [--ca CA.pem]]
                    [--work DIR] [--tree DIR] [--fontpatch PATH] [--strict-licence] [--no-build]
                    [--no-screenshot]

FOLDER holds release.txt and the fonts it names. Every font's patch is made
and proved before anything is built (every problem is listed, not only the
first); then the update-data folder is written, the program is built from it
in a Windows tree of the release's own (reproducible: no time stamps, no
build paths, no debug information), signed when a key is given, and a
staging folder beside DIST receives the program, SHA256SUMS and report.md
with a picture of the start dialog. DIST is replaced by it only when every
step passed: a failed release leaves an earlier one as it was.
"""
import argparse
import concurrent.futures
import ctypes
import errno
import os
import re
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unicodedata

import description
import pe
import proof
import report

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "py"))

from plinth_files import sha256_file, write_if_changed  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = "plinth_202210.exe"
SHOT = "start-dialog.png"
RESOURCE_LANG = 1041  # Japanese
# The largest font the program reads (a length that fits a signed 32-bit
# count with one byte added).
MAX_FONT_BYTES = 0x7FFFFFFE
# Where the start-dialog picture's prefix is made (removed after it); the
# prefix template it is copied from is the harness's, shared by every user of
# the harness in this checkout (build/wine-templates).
WINE_WORK = os.path.join(ROOT, "build", "release-wine")


class Stop(Exception):
    """Ends the release with a message (exit status 1)."""


def say(text="", end="\n"):
    sys.stdout.write(text + end)
    sys.stdout.flush()


def snapshot(src, dst):
    """Copies src to dst through one descriptor checked to be a regular file:
    every later step works on these bytes, whatever becomes of src."""
    try:
        fd = os.open(src, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as e:
        raise proof.Refused(f"{src}: {e.strerror}")
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise proof.Refused(f"{src}: not a regular file")
        if st.st_size > MAX_FONT_BYTES:
            raise proof.Refused(f"{src}: {st.st_size:,} bytes; the program reads fonts of at most "
                                f"{MAX_FONT_BYTES:,} bytes")
        with os.fdopen(fd, "rb", closefd=False) as f:
            data = f.read()
    finally:
        os.close(fd)
    write_if_changed(dst, data)


# A long step says how far it is at least this often (seconds).
HEARTBEAT = 5
# cmake --build's own percentage: "[ 42%] Building ...".
BUILD_PERCENT = re.compile(rb"^\[ *([0-9]+)%\]")


def run_logged(cmd, log, what, progress=None):
    """Runs cmd with its output in log. progress: the words of a line that
    says, at least every HEARTBEAT seconds, how long the step has run (and
    the build's own percentage when its output shows one)."""
    started = time.monotonic()
    with open(log, "ab") as f:
        f.write(("$ " + " ".join(cmd) + "\n").encode())
        f.flush()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        percent, said, pending = None, started, b""
        while True:
            ready, _, _ = select.select([p.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(p.stdout.fileno(), 65536)
                if not chunk:
                    break
                f.write(chunk)
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    m = BUILD_PERCENT.match(line)
                    if m:
                        percent = int(m.group(1))
            now = time.monotonic()
            if progress and now - said >= HEARTBEAT:
                say(f"release: {progress}: {'%d %%, ' % percent if percent is not None else ''}"
                    f"{now - started:.0f} s")
                said = now
        code = p.wait()
    if progress:
        say(f"release: {progress}: done in {time.monotonic() - started:.0f} s")
    if code != 0:
        with open(log, "rb") as f:
            tail = f.read().decode("utf-8", "replace").splitlines()[-25:]
        raise Stop(f"{what} failed (exit status {code}); the end of {log}:\n  " + "\n  ".join(tail))


def fontpatch_tool(args, jobs):
    """The fontpatch to use: --fontpatch, else a Release build of our own in
    build/release-tools (one builder at a time)."""
    if args.fontpatch:
        if not os.access(args.fontpatch, os.X_OK):
            raise Stop(f"--fontpatch {args.fontpatch}: not an executable file")
        return os.path.abspath(args.fontpatch)
    import fcntl
    tools = os.path.join(ROOT, "build", "release-tools")
    os.makedirs(os.path.dirname(tools), exist_ok=True)
    log = tools + ".log"
    with open(tools + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        open(log, "w").close()
        run_logged(["cmake", "-S", ROOT, "-B", tools, "-DCMAKE_BUILD_TYPE=Release", "-DPLINTH_SANITIZE=OFF",
                    "-DPLINTH_TESTS=OFF"],
                   log, "configuring the native tools", "configuring the native tools")
        run_logged(["cmake", "--build", tools, "-j", str(jobs), "--target", "fontpatch"], log,
                   "building fontpatch", "building fontpatch")
    return os.path.join(tools, "tools", "fontpatch")


def update_ini(rel):
    lines = ["[UPDATE_FONT]", "MAXNUM=%d" % len(rel.fonts)]
    for i, f in enumerate(rel.fonts, 1):
        lines.append("FONT_PAFILE%d=%s" % (i, f.patch_name))
        lines.append("FONT_RESNUM%d=%d" % (i, description.FIRST_RESNUM - 1 + i))
    titles = rel.titles_in_order()
    lines += ["", "[UPDATE_STARTDLG_STRING]", "MAIN_TEXTTITLE=" + rel.main_title, "MAXNUM=%d" % len(titles)]
    for j, t in enumerate(titles, 1):
        lines.append("FONT_TEXTTITLE%d=%s" % (j, t))
    # Every text was checked to have a Shift-JIS form (description.py).
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def write_update_data(rel, work, proofs):
    """work/update (what the program embeds), work/installed and
    work/expected (each font before and after, for the end-to-end run; a
    second installed revision of a file name in the folder 2/ below them, a
    third in 3/, ...)."""
    dirs = {d: os.path.join(work, d) for d in ("update", "installed", "expected")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    for f, pf in zip(rel.fonts, proofs):
        for d in ("installed", "expected"):
            os.makedirs(os.path.join(dirs[d], f.work_name), exist_ok=True)
        for src, dst in ((os.path.join(pf, "patch.pa"), os.path.join(dirs["update"], f.patch_name)),
                         (os.path.join(pf, "installed.otf"), os.path.join(dirs["installed"], f.work_name, f.file_name)),
                         (os.path.join(pf, "expected.otf"), os.path.join(dirs["expected"], f.work_name, f.file_name))):
            with open(src, "rb") as fi:
                write_if_changed(dst, fi.read())
    write_if_changed(os.path.join(dirs["update"], "update.ini"), update_ini(rel))
    write_if_changed(os.path.join(dirs["update"], "download-names.txt"),
                     ("\n".join(rel.download_names) + "\n").encode("ascii"))
    # Nothing else: a file of an earlier release would confuse a reader.
    fonts = {f.file_name for f in rel.fonts if not f.work_name}
    numbered = {f.work_name for f in rel.fonts if f.work_name}
    wanted = {"update": {f.patch_name for f in rel.fonts} | {"update.ini", "download-names.txt"},
              "installed": fonts, "expected": fonts}
    for d, names in wanted.items():
        for name in os.listdir(dirs[d]):
            path = os.path.join(dirs[d], name)
            if name not in names and (os.path.isfile(path) or os.path.islink(path)):
                os.unlink(path)
            elif d != "update" and name.isdigit() and not os.path.islink(path) and os.path.isdir(path):
                # A number folder: the later installed revisions of a file name.
                if name not in numbered:
                    shutil.rmtree(path)
                    continue
                keep = {f.file_name for f in rel.fonts if f.work_name == name}
                for sub in os.listdir(path):
                    if sub not in keep and (os.path.isfile(os.path.join(path, sub))
                                            or os.path.islink(os.path.join(path, sub))):
                        os.unlink(os.path.join(path, sub))
    # The build's own check of the folder, before any compiler runs.
    r = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "update", "update_data.py"), "check",
                        dirs["update"]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise Stop(r.stdout.decode("utf-8", "replace").strip())
    return dirs["update"]


# The program a customer runs is a 32-bit x86 one (it runs on 32-bit
# Windows, and on 64-bit Windows through its 32-bit layer).
TOOLCHAIN = os.path.join(ROOT, "cmake", "mingw-w64-i686.cmake")


def tree_toolchain(tree):
    """The toolchain file an existing tree was configured with, or None."""
    try:
        with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_TOOLCHAIN_FILE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        return None
    return ""


def build_program(work, update, jobs, with_driver, tree=None):
    default_tree = os.path.join(work, "win")
    tree = tree or default_tree
    log = os.path.join(work, "win-build.log")
    open(log, "w").close()
    # CMake keeps a tree's compilers whatever toolchain is named later: a tree
    # made for another width would quietly give a program of that width.
    had = tree_toolchain(tree)
    if had is not None and os.path.realpath(had) != os.path.realpath(TOOLCHAIN):
        if os.path.realpath(tree) != os.path.realpath(default_tree):
            raise Stop(f"{tree}: a tree configured for another toolchain ({had or 'none'}); the program is "
                       f"built with {TOOLCHAIN}: give an empty folder or a tree of an earlier release")
        # The work folder's own tree: objects of the other width go with it.
        say(f"release: {tree} was configured for another toolchain ({had or 'none'}): built anew")
        shutil.rmtree(tree)
    run_logged(["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN,
                "-DCMAKE_BUILD_TYPE=Release", "-DPLINTH_REPRODUCIBLE=ON", "-DPLINTH_TESTS=OFF",
                "-DPLINTH_UPDATE_DATA=" + update],
               log, "configuring the Windows tree", "configuring the Windows tree")
    targets = ["plinth_202210"] + (["e2edrive"] if with_driver else [])
    run_logged(["cmake", "--build", tree, "-j", str(jobs), "--target"] + targets, log, "building the program",
               "building " + " and ".join(targets))
    return tree


def check_resources(exe, rel, update):
    """The built program carries exactly this definition and these patches."""
    try:
        res = pe.read(exe).resources()
    except (OSError, pe.PEError) as e:
        raise Stop(f"{exe}: cannot read its resources: {e}")
    wanted = {("INIFILE", 2000): os.path.join(update, "update.ini")}
    for i, f in enumerate(rel.fonts):
        wanted[("FONT_PA", description.FIRST_RESNUM + i)] = os.path.join(update, f.patch_name)
    for (kind, number), path in wanted.items():
        with open(path, "rb") as fi:
            data = fi.read()
        got = res.get((kind, number, RESOURCE_LANG))
        if got != data:
            raise Stop(f"{exe}: resource {kind} {number} is not {path}")
    extra = sorted(k for k in res if k[0] in ("INIFILE", "FONT_PA") and k[:2] not in wanted)
    if extra:
        raise Stop(f"{exe}: resources beyond the update data: {extra}")
    return len(wanted)


def signing_time(cert):
    """SOURCE_DATE_EPOCH, else the source's commit time; never before the
    certificate's notBefore (a signature made before it would not verify)."""
    t = os.environ.get("SOURCE_DATE_EPOCH")
    if t is None:
        r = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        t = r.stdout.decode().strip() if r.returncode == 0 else ""
    if not t.isdigit():
        raise Stop("no signing time: set SOURCE_DATE_EPOCH (seconds since 1970)")
    t = int(t)
    r = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-startdate", "-enddate"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise Stop(f"{cert}: not a PEM certificate: {r.stderr.decode(errors='replace').strip()}")
    dates = dict(line.split("=", 1) for line in r.stdout.decode().strip().splitlines())
    start = _openssl_time(dates["notBefore"])
    end = _openssl_time(dates["notAfter"])
    t = max(t, start)
    if t > end:
        raise Stop(f"{cert}: expired before the signing time {t}")
    return t


def _openssl_time(text):
    import calendar
    return calendar.timegm(time.strptime(text.replace("  ", " "), "%b %d %H:%M:%S %Y GMT"))


def sign(unsigned, out, key, cert, ca, work):
    """Signs into out (in the staging folder) and verifies the signature."""
    t = signing_time(cert)
    log = os.path.join(work, "sign.log")
    open(log, "w").close()
    tmp = out + ".signing"
    if os.path.exists(tmp):
        os.unlink(tmp)
    run_logged(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-time", str(t),
                "-in", unsigned, "-out", tmp], log, "signing (osslsigncode sign)")
    try:
        run_logged(["osslsigncode", "verify", "-CAfile", ca or cert, "-in", tmp], log,
                   "checking the signature (osslsigncode verify)")
    except Stop as e:
        raise Stop(f"{e}\nthe signature does not verify against {ca or cert}. For a certificate issued by a CA, "
                   f"put the chain in CERT.pem (the signing certificate first, then every intermediate "
                   f"certificate) and give the CA's root certificate: --sign KEY.pem CHAIN.pem --ca ROOT.pem")
    os.replace(tmp, out)
    r = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-subject", "-nameopt", "RFC2253"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    subject = r.stdout.decode("utf-8", "replace").strip().removeprefix("subject=")
    return {"time": t, "subject": subject, "ca": os.path.basename(ca or cert)}


def start_dialog_shot(exe, tree, work, out):
    driver = os.path.join(tree, "tests", "e2e", "driver", "e2edrive.exe")
    log = os.path.join(work, "start-dialog.log")
    open(log, "w").close()
    run_logged(["bash", os.path.join(ROOT, "release", "start-dialog.sh"), exe, driver, work, out, WINE_WORK],
               log, "showing the start dialog under Wine", "showing the start dialog under Wine")


def program_heading():
    """The heading the program's start dialog shows (its dialog template in
    res/plinth.rc): the same whatever the definition's main title says."""
    with open(os.path.join(ROOT, "res", "plinth.rc"), encoding="utf-8") as f:
        for line in f:
            if "IDC_STATIC_HEADING" in line:
                m = re.search(r'"((?:[^"]|"")*)"', line)
                if m:
                    return m.group(1).replace('""', '"').replace("\\n", "\n").strip()
    return None


# What a release puts in DIST; DIST holds nothing else (but the partial files
# earlier versions of this command could leave there).
DIST_FILES = (PROGRAM, "report.md", SHOT, "SHA256SUMS", PROGRAM + ".signing", PROGRAM + ".tmp")


def check_places(rel, dist, work):
    """DIST is replaced whole at the end: it must not be FOLDER, hold an input
    or the work folder, nor lie in what the release empties, and may hold only
    an earlier release's files."""
    for sub in ("", "update", "installed", "expected", "proof", "win"):
        taken = os.path.join(work, sub) if sub else work
        if dist == taken or dist.startswith(taken + os.sep) and sub:
            raise Stop(f"-o {dist}: inside the work folder's {sub or 'top'}; choose another output folder")
    real_dist = os.path.realpath(dist)
    if real_dist == os.path.realpath(rel.folder):
        raise Stop(f"-o {dist}: the release's FOLDER itself; DIST is replaced whole, so give it a folder of "
                   f"its own (the default is FOLDER/dist)")
    inside = [p for p in [rel.path, work] + [x for f in rel.fonts for x in (f.installed, f.revised)]
              if (os.path.realpath(p) + os.sep).startswith(real_dist + os.sep)]
    if inside:
        raise Stop(f"-o {dist}: holds {inside[0]}, an input of the release (or its work folder); DIST is "
                   f"replaced whole, so give it a folder of its own")
    if os.path.lexists(dist):
        if os.path.islink(dist) or not os.path.isdir(dist):
            raise Stop(f"-o {dist}: not a folder")
        other = sorted(set(os.listdir(dist)) - set(DIST_FILES))
        if other:
            raise Stop(f"-o {dist}: holds {', '.join(other[:3])}{' ...' if len(other) > 3 else ''}, which "
                       f"a release does not make; DIST is replaced whole: give an empty folder or an "
                       f"earlier release's")


def input_warnings(rel):
    """Inputs that lie outside FOLDER or are reached through a symbolic link:
    the release takes them, but a maker should know."""
    warnings = []
    folder = os.path.realpath(rel.folder)
    for f in rel.fonts:
        for key, path in (("installed", f.installed), ("revised", f.revised)):
            value = f.keys[key]
            where = rel.where(value.line)
            if os.path.realpath(path) != os.path.abspath(path):
                warnings.append(f"{where}: {key} {value.text} is reached through a symbolic link")
            if not (os.path.realpath(path) + os.sep).startswith(folder + os.sep):
                warnings.append(f"{where}: {key} {value.text} lies outside FOLDER")
    return warnings


def _renameat2_exchange(a, b):
    """Swaps two paths in one step (Linux renameat2 RENAME_EXCHANGE); False
    where the system or file system cannot."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        fn = libc.renameat2
    except (OSError, AttributeError):
        return False
    fn.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
    AT_FDCWD, RENAME_EXCHANGE = -100, 2
    if fn(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE) == 0:
        return True
    if ctypes.get_errno() in (errno.ENOSYS, errno.EINVAL, errno.ENOTSUP):
        return False
    raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()), b)


def put_in_place(staging, dist):
    """staging becomes DIST in one rename (or one swap with an earlier release,
    which is then removed)."""
    if not os.path.lexists(dist):
        os.rename(staging, dist)
        return
    if not _renameat2_exchange(staging, dist):
        old = staging + ".old"
        os.rename(dist, old)
        os.rename(staging, dist)
        staging = old
    shutil.rmtree(staging)


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="scripts/release", description="A font maker's release in one command "
                                 "(docs/release.md).")
    ap.add_argument("folder", help="folder with release.txt and the fonts it names")
    ap.add_argument("-o", dest="dist", help="output folder (default FOLDER/dist); replaced whole when the "
                    "release succeeds")
    ap.add_argument("--sign", nargs=2, metavar=("KEY.pem", "CERT.pem"),
                    help="Authenticode signature with this key and certificate (chain: the certificate first)")
    ap.add_argument("--ca", metavar="CA.pem", help="trust anchor the signature is verified against "
                    "(default: CERT.pem)")
    ap.add_argument("--work", help="work folder: proofs, update data, Windows tree (default FOLDER/work)")
    ap.add_argument("--tree", help="Windows tree to build the program in (default WORK/win); an earlier "
                    "release's tree compiles only what changed")
    ap.add_argument("--fontpatch", help="fontpatch to use (default: built in build/release-tools)")
    ap.add_argument("--strict-licence", action="store_true", help="refuse a revised font whose licence "
                    "strings (name ID 13) have other lengths than the installed font's, instead of fitting "
                    "a copy")
    ap.add_argument("--no-build", action="store_true", help="stop after proving the fonts and writing the "
                    "update data")
    ap.add_argument("--no-screenshot", action="store_true", help="no picture of the start dialog "
                    "(no Wine run)")
    ap.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("PLINTH_JOBS", "2")))
    args = ap.parse_args(argv)
    if args.ca and not args.sign:
        ap.error("--ca goes with --sign")
    return args


def prove_one(f, work, fontpatch, strict_licence):
    """The proof of one font in its own folder: (folder, fact) or (None,
    the reason it is refused)."""
    pf = os.path.join(work, "proof", f.base, f.work_name)
    os.makedirs(pf, exist_ok=True)
    try:
        snapshot(f.installed, os.path.join(pf, "installed.otf"))
        snapshot(f.revised, os.path.join(pf, "revised.otf"))
        return pf, proof.prove(os.path.join(pf, "installed.otf"), os.path.join(pf, "revised.otf"), fontpatch, pf,
                               strict_licence)
    except proof.Refused as e:
        return None, str(e)


def prove_all(rel, work, fontpatch, strict_licence, jobs):
    """Proves every font, up to JOBS at a time (each on its own files); every
    refusal is listed (font, reason) before the release stops. The fonts are
    reported in their order."""
    facts, proofs, problems = [], [], []
    n = len(rel.fonts)
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, min(jobs, n))) as pool:
        pending = [pool.submit(prove_one, f, work, fontpatch, strict_licence) for f in rel.fonts]
        for i, (f, job) in enumerate(zip(rel.fonts, pending), 1):
            pf, fact = job.result()
            say(f"release: [{i}/{n}] {f.file_name}: ", end="")
            if pf is None:
                say("REFUSED: " + fact)
                problems.append(f"{f.file_name} (installed {f.keys['installed'].text}, revised "
                                f"{f.keys['revised'].text}): {fact}")
                continue
            fact["file_name"], fact["title_line"], fact["position"] = f.file_name, f.title_line, f.position
            fact["entry"], fact["patch_name"] = i, f.patch_name
            fact["revised_font"] = rel.revised_fonts.index(f.revised_font)
            proofs.append(pf)
            facts.append(fact)
            fitted = (f", licence slots fitted ({'; '.join(fact['fitted'])})" if fact.get("fitted") else "")
            say(f"patch {fact['patch_size']:,} B ({100 * fact['patch_size'] / fact['revised_size']:.1f} % of "
                f"{fact['revised_size']:,} B), \"{fact['font_name']}\" "
                f"{proof.show_revision(fact['installed_revision']).split()[0]} -> "
                f"{proof.show_revision(fact['revised_revision']).split()[0]}{fitted}, "
                f"{len(proof.CHECKS)} checks passed{' (cached)' if fact['cached'] else ''}")
    if problems:
        raise Stop(f"{len(problems)} of {n} font{'s' if n > 1 else ''} refused:\n" +
                   "\n".join(f"  {p}" for p in problems) + "\nrelease: stopped before anything was built")
    same_revised(rel, proofs)
    return facts, proofs


def same_revised(rel, proofs):
    """The installed revisions of one revised font were proved against copies
    of one file, each made on its own: they must hold the same bytes (the
    file may have changed between two copies)."""
    proof_of = dict(zip(map(id, rel.fonts), proofs))
    for r in rel.revised_fonts:
        first = r.fonts[0]
        want = sha256_file(os.path.join(proof_of[id(first)], "revised.otf"))
        for f in r.fonts[1:]:
            if sha256_file(os.path.join(proof_of[id(f)], "revised.otf")) != want:
                raise Stop(f"{rel.where(f.keys['revised'].line)}: revised font {f.keys['revised'].text} "
                           f"changed while the release read it (its copy for line {f.keys['installed'].line} "
                           f"differs from its copy for line {first.keys['installed'].line}); make the release "
                           f"again\nrelease: stopped before anything was built")


def run(args):
    started = time.monotonic()
    rel = description.parse(args.folder)
    dist = os.path.abspath(args.dist or os.path.join(rel.folder, "dist"))
    work = os.path.abspath(args.work or os.path.join(rel.folder, "work"))
    try:
        check_places(rel, dist, work)
    except Stop as e:
        raise Stop(f"{e}\nrelease: stopped before anything was built")
    if args.sign:
        for p in args.sign + ([args.ca] if args.ca else []):
            if not os.path.isfile(p):
                raise Stop(f"{p}: missing file")
    if rel.several_revisions():
        say(f"release: {len(rel.revised_fonts)} font{'s' if len(rel.revised_fonts) > 1 else ''} at "
            f"{len(rel.fonts)} installed revisions (one patch each) from {rel.path}")
    else:
        say(f"release: {len(rel.fonts)} font{'s' if len(rel.fonts) > 1 else ''} from {rel.path}")
    warnings = input_warnings(rel)
    for w in warnings:
        say(f"release: WARNING: {w}")
    heading = program_heading()
    heading_note = None
    # Compared as a reader sees them: "9" and "９" are the same sentence.
    if heading is not None and unicodedata.normalize("NFKC", heading) != unicodedata.normalize("NFKC", rel.main_title):
        heading_note = (f"the start dialog shows the program's own heading \"{heading}\", not main-title "
                        f"\"{rel.main_title}\" (the program needs main-title to list the titles but does not "
                        f"show it)")
        say(f"release: NOTE: {heading_note}")
    fontpatch = fontpatch_tool(args, args.jobs)

    facts, proofs = prove_all(rel, work, fontpatch, args.strict_licence, args.jobs)
    description.check_lookup(rel, facts, fontpatch)
    update = write_update_data(rel, work, proofs)
    say(f"release: update data in {update}")
    if args.no_build:
        say("release: --no-build: stopped before the build")
        return 0

    tree = os.path.abspath(args.tree) if args.tree else os.path.join(work, "win")
    say(f"release: building the program (reproducible Windows tree in {tree})")
    tree = build_program(work, update, args.jobs, not args.no_screenshot, tree)
    built = os.path.join(tree, "app", PROGRAM)
    resources = check_resources(built, rel, update)
    # Everything goes to a staging folder beside DIST; DIST changes only at
    # the end, in one rename.
    parent = os.path.dirname(dist)
    os.makedirs(parent, exist_ok=True)
    staging = tempfile.mkdtemp(dir=parent, prefix="." + os.path.basename(dist) + ".staging-")
    os.chmod(staging, 0o755)
    try:
        info = make_dist(args, rel, facts, work, tree, built, update, resources, staging, warnings, heading_note)
        put_in_place(staging, dist)
    finally:
        if os.path.lexists(staging):
            shutil.rmtree(staging, ignore_errors=True)
    exe = os.path.join(dist, PROGRAM)
    say(f"release: {exe} ({info['width']}, {info['exe_size']:,} bytes, sha256 {info['exe_sha256']})")
    say(f"release: done in {time.monotonic() - started:.0f} s: {dist} holds {', '.join(info['names'])}, SHA256SUMS")
    return 0


def make_dist(args, rel, facts, work, tree, built, update, resources, staging, warnings, heading_note):
    exe = os.path.join(staging, PROGRAM)
    if args.sign:
        signature = sign(built, exe, args.sign[0], args.sign[1], args.ca, work)
        say(f"release: signed for {signature['subject']}, signing time {signature['time']} "
            f"(osslsigncode verify passed against {signature['ca']})")
    else:
        signature = None
        shutil.copyfile(built, exe)
        say("release: UNSIGNED: no --sign KEY.pem CERT.pem was given")

    shot = None
    if not args.no_screenshot:
        say("release: showing the start dialog under Wine for its picture")
        shot = os.path.join(staging, SHOT)
        start_dialog_shot(exe, tree, work, shot)

    image = pe.read(exe)
    with open(os.path.join(update, "update.ini"), "rb") as f:
        update_ini_text = f.read().decode("cp932")
    info = {"exe_sha256": sha256_file(exe), "exe_size": os.path.getsize(exe), "width": image.width(),
            "unsigned_sha256": sha256_file(built), "time_date_stamp": image.time_date_stamp,
            "resources": resources, "signature": signature, "shot": SHOT if shot else None,
            "update_ini": update_ini_text,
            "warnings": warnings, "heading_note": heading_note}
    write_if_changed(os.path.join(staging, "report.md"), report.render(rel, facts, info).encode("utf-8"))
    names = [PROGRAM, "report.md"] + ([SHOT] if shot else [])
    sums = "".join(f"{sha256_file(os.path.join(staging, n))}  {n}\n" for n in names)
    write_if_changed(os.path.join(staging, "SHA256SUMS"), sums.encode("ascii"))
    for name in os.listdir(staging):
        os.chmod(os.path.join(staging, name), 0o644)
    info["names"] = names
    return info


def main(argv):
    args = parse_args(argv)
    try:
        return run(args)
    except description.DescriptionError as e:
        sys.stderr.write(f"release: {e}\nrelease: stopped before anything was built\n")
    except Stop as e:
        sys.stderr.write(f"release: {e}\n")
    except KeyboardInterrupt:
        sys.stderr.write("release: interrupted\n")
        return 130
    return 1
