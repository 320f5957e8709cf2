"""Builds one demo target font as an installed and a revised release.

Both releases come from the same source face through the same fontTools
pipeline, so that they differ only where a real release differs: the
installed one lacks the last few glyphs (the revised one "adds" them), the
revised one has redrawn outlines with new advance widths, an extra GSUB
feature, a bumped fontRevision and version string, and other licence strings.
"""


from fontTools.misc.transform import Transform
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.ttLib.tables import otTables
from fontTools import subset

# The only tables the program accepts in a font it revises.
KNOWN_TAGS = ["BASE", "CFF ", "GPOS", "GSUB", "OS/2", "VORG", "cmap", "head", "hhea",
              "hmtx", "maxp", "name", "post", "vhea", "vmtx", "EBDT", "EBLC"]

# head dates (seconds since 1904-01-01): fixed, so every build is byte-identical.
CREATED = 3_700_000_000
INSTALLED_MODIFIED = 3_700_000_000 + 86_400 * 30
REVISED_MODIFIED = 3_700_000_000 + 86_400 * 400

MAC_LICENCE_LEN = 64       # bytes, Mac Roman
WIN_LICENCE_CHARS = 64     # UTF-16BE characters (128 bytes)


def _fixed_len(text, n):
    if len(text) > n:
        raise ValueError("licence text too long: %r" % text)
    return text + " " * (n - len(text))


def licence_strings(serial, revised):
    """(Macintosh, Windows) name ID 13 texts of one release, of fixed lengths."""
    if revised:
        mac = "Quillon Type licence, see your customer record"
        win = "Quillon Type font licence: terms as in your customer record"
    else:
        mac = "Quillon Type licence %s" % serial
        win = "Quillon Type font licence for customer %s" % serial
    return _fixed_len(mac, MAC_LICENCE_LEN), _fixed_len(win, WIN_LICENCE_CHARS)


def load_source(path, face):
    if path.endswith(".ttc"):
        coll = TTCollection(path, recalcBBoxes=False, recalcTimestamp=False)
        font = coll.fonts[face]
    else:
        font = TTFont(path, recalcBBoxes=False, recalcTimestamp=False)
    for tag in list(font.keys()):
        if tag != "GlyphOrder" and tag not in KNOWN_TAGS:
            del font[tag]
    return font


def _subset_options():
    opts = subset.Options()
    opts.layout_features = ["*"]
    opts.layout_scripts = ["*"]
    opts.layout_closure = False     # rules that reach dropped glyphs are dropped with them
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.name_legacy = True
    opts.glyph_names = True
    opts.legacy_cmap = True
    opts.symbol_cmap = True
    opts.notdef_glyph = True
    opts.notdef_outline = True
    opts.recommended_glyphs = False
    opts.hinting = True
    opts.recalc_bounds = False
    opts.recalc_timestamp = False
    opts.recalc_average_width = False
    opts.recalc_max_context = False
    opts.prune_unicode_ranges = False
    opts.prune_codepage_ranges = False
    opts.passthrough_tables = True
    opts.drop_tables = []
    return opts


def keep_first_glyphs(font, count):
    """Keeps glyphs 0..count-1: non-CFF tables through the subsetter, the CFF
    table by cutting its trailing charstrings (its subroutines stay as they are,
    so the charstrings both releases share stay byte-identical)."""
    order = font.getGlyphOrder()
    keep = order[:count]
    cff_table = font["CFF "]
    del font["CFF "]
    sub = subset.Subsetter(_subset_options())
    sub.populate(glyphs=keep)
    sub.subset(font)
    font["CFF "] = cff_table
    font.setGlyphOrder(keep)
    if count < len(order):
        top = cff_table.cff.topDictIndex[0]
        cs = top.CharStrings
        for name in order[count:]:
            del cs.charStrings[name]
        cs.charStringsIndex.items = cs.charStringsIndex.items[:count]
        top.charset = top.charset[:count]
        if hasattr(top, "FDSelect"):
            top.FDSelect.gidArray = top.FDSelect.gidArray[:count]
    assert font.getGlyphOrder() == keep


def redraw_glyphs(font, names, dx, grow):
    """Redraws each glyph slightly shifted and widened: new outline, new advance."""
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    cs = top.CharStrings
    glyphset = font.getGlyphSet()
    hmtx = font["hmtx"]
    for name in names:
        adv, lsb = hmtx[name]
        new_adv = adv + grow
        old = cs[name]
        private = old.private
        pen_width = None
        if new_adv != getattr(private, "defaultWidthX", 0):
            pen_width = new_adv - getattr(private, "nominalWidthX", 0)
        pen = T2CharStringPen(pen_width, glyphset)
        glyphset[name].draw(TransformPen(pen, Transform(1, 0, 0, 1, dx, 0)))
        new = pen.getCharString(private=private, globalSubrs=old.globalSubrs)
        index = cs.charStrings[name]
        cs.charStringsIndex[index] = new
        hmtx[name] = (new_adv, lsb + dx)


def pick_outline_glyphs(font, step, limit, exclude):
    """Every step-th glyph that has an outline, up to limit of them."""
    cs = font["CFF "].cff.topDictIndex[0].CharStrings
    order = font.getGlyphOrder()
    picked = []
    for gid in range(step, len(order), step):
        name = order[gid]
        if name in exclude:
            continue
        charstring = cs[name]
        charstring.decompile()
        ops = [t for t in charstring.program if isinstance(t, str)]
        if any(op.endswith("moveto") for op in ops):
            picked.append(name)
        if len(picked) >= limit:
            break
    return picked


def add_stylistic_set(font, mapping, tag="ss20"):
    """Appends a single-substitution lookup under a new feature in every
    language system of GSUB (the feature list stays sorted by tag)."""
    if "GSUB" not in font:
        return
    gsub = font["GSUB"].table
    sub = otTables.SingleSubst()
    sub.mapping = dict(mapping)
    sub.Format = 2
    lookup = otTables.Lookup()
    lookup.LookupType = 1
    lookup.LookupFlag = 0
    lookup.SubTable = [sub]
    lookup.SubTableCount = 1
    gsub.LookupList.Lookup.append(lookup)
    gsub.LookupList.LookupCount = len(gsub.LookupList.Lookup)
    lookup_index = gsub.LookupList.LookupCount - 1

    records = gsub.FeatureList.FeatureRecord
    pos = 0
    while pos < len(records) and records[pos].FeatureTag <= tag:
        pos += 1
    rec = otTables.FeatureRecord()
    rec.FeatureTag = tag
    rec.Feature = otTables.Feature()
    rec.Feature.FeatureParams = None
    rec.Feature.LookupListIndex = [lookup_index]
    rec.Feature.LookupCount = 1
    records.insert(pos, rec)
    gsub.FeatureList.FeatureCount = len(records)

    def fix(langsys):
        if langsys is None:
            return
        idx = [i + 1 if i >= pos else i for i in langsys.FeatureIndex]
        idx.append(pos)
        langsys.FeatureIndex = sorted(idx)
        langsys.FeatureCount = len(langsys.FeatureIndex)

    for srec in gsub.ScriptList.ScriptRecord:
        fix(srec.Script.DefaultLangSys)
        for lrec in srec.Script.LangSysRecord:
            fix(lrec.LangSys)
    if getattr(gsub, "FeatureVariations", None) is not None:
        raise ValueError("feature variations are not handled")


def set_names(font, desc, revision, licence):
    """Rebuilds the name table: Macintosh and Windows records of IDs 0-6 and 13.

    Records are written sorted by platform, encoding, language and name ID, so
    with Macintosh IDs 0-6 first, the fifth record is the Macintosh full name."""
    family, style, full, psname = desc["family"], desc["style"], desc["full"], desc["psname"]
    version = "Version %.3f" % revision
    texts = {
        0: "Copyright 2022 Quillon Type. Demo data built from %s." % desc["source_note"],
        1: family,
        2: style,
        3: "%s;%s" % (psname, version),
        4: full,
        5: version,
        6: psname,
    }
    if len(full.encode("mac_roman")) >= 32:
        raise ValueError("full name must stay below 32 bytes: %r" % full)
    name = newTable("name")
    name.names = []
    mac_lic, win_lic = licence
    for nid, text in texts.items():
        name.setName(text, nid, 1, 0, 0)
        name.setName(text, nid, 3, 1, 0x409)
    name.setName(mac_lic, 13, 1, 0, 0)
    name.setName(win_lic, 13, 3, 1, 0x409)
    if desc.get("ja_family"):
        name.setName(desc["ja_family"], 1, 3, 1, 0x411)
        name.setName(desc["ja_full"], 4, 3, 1, 0x411)
    font["name"] = name
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    if hasattr(top, "version"):
        top.version = "%.3f" % revision


def build_release(desc, revised, glyph_total, added):
    font = load_source(desc["source"], desc.get("face", 0))
    keep_first_glyphs(font, glyph_total if revised else glyph_total - added)

    head = font["head"]
    head.created = CREATED
    revision = desc["revision"] + (desc["revision_step"] if revised else 0)
    head.fontRevision = revision
    head.modified = REVISED_MODIFIED if revised else INSTALLED_MODIFIED
    set_names(font, desc, revision, licence_strings(desc["serial"], revised))

    if revised:
        order = font.getGlyphOrder()
        new_glyphs = order[glyph_total - added:]
        picked = pick_outline_glyphs(font, desc["redraw_step"], desc["redraw_limit"],
                                     set(new_glyphs) | {".notdef"})
        redraw_glyphs(font, picked, dx=7, grow=12)
        # The added glyphs become reachable through a new stylistic set.
        pairs = list(zip(picked, new_glyphs))
        if pairs:
            add_stylistic_set(font, pairs)
        font["hhea"].advanceWidthMax = max(adv for adv, _ in font["hmtx"].metrics.values())
    return font


def save(font, path):
    font.save(path, reorderTables=True)
