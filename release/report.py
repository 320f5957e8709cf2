"""DIST/report.md: what a release holds and what was proved about it. The same
release gives the same report (no dates other than the signing time, no
build paths)."""
import time

import description
import proof


def _cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def _revision(value):
    return proof.show_revision(value).split()[0]


def _name(rel, fact):
    """A font's file name; with its installed revision where a file name has
    several."""
    name = f"`{_cell(fact['file_name'])}`"
    if rel.several_revisions() and sum(x.file_name == fact["file_name"] for x in rel.fonts) > 1:
        name += f" (installed {_revision(fact['installed_revision'])})"
    return name


def render(rel, facts, info):
    out = []
    w = out.append
    w("# Release report")
    w("")
    w(f"Program `plinth_202210.exe` ({info['width']}): {info['exe_size']:,} bytes, SHA-256 "
      f"`{info['exe_sha256']}`.")
    w("")
    sig = info["signature"]
    if sig:
        when = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(sig["time"]))
        w(f"- Signed (Authenticode, SHA-256) for `{_cell(sig['subject'])}`, signing time {when} "
          f"({sig['time']}); `osslsigncode verify` passed against `{_cell(sig['ca'])}`.")
    else:
        w("- **Unsigned**: the release was made without `--sign KEY.pem CERT.pem`.")
    w(f"- Reproducible build: PE TimeDateStamp {info['time_date_stamp']}, no build paths, no debug "
      f"information; the program before signing has SHA-256 `{info['unsigned_sha256']}`.")
    w(f"- Its resources hold the update definition (`INIFILE` 2000) and {len(facts)} patch"
      f"{'es' if len(facts) > 1 else ''} (`FONT_PA` {description.FIRST_RESNUM}-"
      f"{description.FIRST_RESNUM + len(facts) - 1}), byte for byte the update data below.")
    w("")
    w("## Fonts")
    w("")
    w("| # | file name | font name | installed revision | revised revision | installed size | revised size "
      "| patch size | patch / revised | checks passed |")
    w("|---|---|---|---|---|---:|---:|---:|---:|---|")
    several = rel.several_revisions()
    # Every installed revision has its row, under its revised font (its
    # rows together; # is the entry and its patch's place, FONT_PA 2000 + #).
    rows = sorted(enumerate(facts, 1), key=lambda x: (x[1].get("revised_font", 0), x[0])) if several \
        else list(enumerate(facts, 1))
    for i, f in rows:
        ratio = 100.0 * f["patch_size"] / f["revised_size"]
        w(f"| {i} | `{_cell(f['file_name'])}` | \"{_cell(f['font_name'])}\" | {_revision(f['installed_revision'])} "
          f"| {_revision(f['revised_revision'])} | {f['installed_size']:,} | {f['revised_size']:,} "
          f"| {f['patch_size']:,} | {ratio:.2f} % | {', '.join(f['checks'])} |")
    w("")
    if several:
        w("Fonts revised from several installed revisions: each installed revision has its own patch, "
          "proved with every check; no revised font and no other installed revision has the file name, "
          "font name and installed revision of an entry it does not belong to; the start dialog shows one "
          "line per revised font.")
        w("")
        for r, group in enumerate(rel.revised_fonts):
            mine = [(i, f) for i, f in enumerate(facts, 1) if f.get("revised_font") == r]
            if len(mine) < 2:
                continue
            w(f"- `{_cell(group.file_name)}`, revised {_revision(mine[0][1]['revised_revision'])}: " +
              ", ".join(f"installed {_revision(f['installed_revision'])} (#{i}, `{_cell(f['patch_name'])}`, "
                        f"`FONT_PA` {description.FIRST_RESNUM - 1 + i}, {f['patch_size']:,} bytes)"
                        for i, f in mine) +
              f"; {sum(f['patch_size'] for _, f in mine):,} bytes of patches in all")
        w("")
    w("The identity the program's search compares is the font name (the installed font's fifth name "
      "record) and the installed revision (`head` fontRevision); a found file must also have the file name.")
    w("")
    w("Checks, made on every font before anything was built:")
    w("")
    for name, text in proof.CHECKS:
        w(f"- **{name}**: {text}")
    fitted = [f for f in facts if f.get("fitted")]
    if fitted:
        w("")
        w("Licence slots fitted (the program writes each customer's own licence strings into the revised "
          "font's name ID 13 records, cut or padded to their lengths; these fonts' records had other lengths "
          "than the installed font's strings, so the patch was made from a copy whose records carry the "
          "installed strings; the maker's revised font is unchanged):")
        w("")
        for f in fitted:
            w(f"- {_name(rel, f)}: " + "; ".join(_cell(x) for x in f["fitted"]))
    if info.get("warnings"):
        w("")
        w("Warnings about the inputs:")
        w("")
        for x in info["warnings"]:
            w(f"- {_cell(x)}")
    w("")
    w("Changed tables per font:")
    w("")
    for f in facts:
        w(f"- {_name(rel, f)}: {', '.join(f['changed_tables']) or 'none'} "
          f"(of {f['tables']} tables)")
    w("")
    w("## Start dialog")
    w("")
    if info["shot"]:
        w("The program under Wine, as the customer sees it before the search (its lines were checked "
          "against the update definition):")
        w("")
        w(f"![start dialog]({info['shot']})")
        if info.get("heading_note"):
            w("")
            w(f"Note: {_cell(info['heading_note'])}.")
    else:
        w("No picture: the release was made with `--no-screenshot`. The dialog lists:")
        w("")
        for line in rel.titles_in_order():
            w(f"    {line}")
        if info.get("heading_note"):
            w("")
            w(f"Note: {_cell(info['heading_note'])}.")
    w("")
    w("## Update definition")
    w("")
    w("`update.ini` as embedded (Shift-JIS, CRLF; shown here in UTF-8):")
    w("")
    w("```ini")
    out.extend(info["update_ini"].replace("\r\n", "\n").rstrip("\n").split("\n"))
    w("```")
    w("")
    w("Download names: " + ", ".join(rel.download_names) + ".")
    w("")
    return "\n".join(out)
