"""Builds one demo target font as an installed and a revised release.

Both releases come from the same source face through the same fontTools
pipeline, so that they differ only where a real release differs: the
installed one lacks the last few glyphs (the revised one "adds" them), the
revised one has a sixth of its glyphs redrawn wider and every other glyph
respaced (new advance widths all over the charstring and hmtx tables), an
extra GSUB feature, a bumped fontRevision and version string, and other
licence strings.
"""


from fontTools.misc.transform import Transform
from fontTools.misc.psCharStrings import T2WidthExtractor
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


# What a revision does to the glyphs it keeps, as a release that redraws
# part of the design and respaces the whole font: spread over the whole
# charstring table by a fixed pseudo-random pick (the same on every build),
# RESHAPE_SHARE of them are redrawn wider and moved right (new outline, new
# advance width); every other one keeps its outline but gets a wider advance
# (the width operand of its charstring and its hmtx entry), so that nearly
# every charstring changes, as in a real release.
RESHAPE_SHARE = (1, 6)
RESHAPE_SCALE_X = 1.03
RESHAPE_SHIFT_X = 7
WIDEN_GROW = 12


def _glyph_mix(gid, salt):
    """A fixed pseudo-random 32-bit number per glyph index and salt."""
    x = (gid * 0x9E3779B1 + (salt + 1) * 0x85EBCA77) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & 0xFFFFFFFF
    x ^= x >> 12
    x = (x * 0x297A2D39) & 0xFFFFFFFF
    x ^= x >> 15
    return x


def _picked(gid, salt, share):
    """True for a share (num, den) of the glyphs, spread evenly."""
    num, den = share
    return _glyph_mix(gid, salt) % den < num


def _has_outline(charstring):
    """True when the charstring draws something (decompiled on a copy, so
    that the font's own charstring keeps its bytes)."""
    probe = type(charstring)(bytecode=charstring.bytecode, program=charstring.program,
                             private=charstring.private, globalSubrs=charstring.globalSubrs)
    probe.decompile()
    return any(isinstance(t, str) and t.endswith("moveto") for t in probe.program)


def plan_revision(font, salt, exclude):
    """(reshaped, widened): names of the glyphs a revision redraws and of
    those whose advance alone it changes, in glyph order."""
    cs = font["CFF "].cff.topDictIndex[0].CharStrings
    reshaped, widened = [], []
    for gid, name in enumerate(font.getGlyphOrder()):
        if name in exclude:
            continue
        if _picked(gid, salt, RESHAPE_SHARE) and _has_outline(cs[name]):
            reshaped.append(name)
        else:
            widened.append(name)
    return reshaped, widened


def _reshaped_advance(adv):
    return int(round(adv * RESHAPE_SCALE_X)) + 2 * RESHAPE_SHIFT_X if adv else 0


def reshape_glyphs(font, names):
    """Redraws each glyph wider (scaled horizontally) and moved right: a new
    outline and a new advance width."""
    cs = font["CFF "].cff.topDictIndex[0].CharStrings
    glyphset = font.getGlyphSet()
    hmtx = font["hmtx"]
    transform = Transform(RESHAPE_SCALE_X, 0, 0, 1, RESHAPE_SHIFT_X, 0)
    for name in names:
        adv, lsb = hmtx[name]
        new_adv = _reshaped_advance(adv)
        old = cs[name]
        private = old.private
        pen_width = None
        if new_adv != getattr(private, "defaultWidthX", 0):
            pen_width = new_adv - getattr(private, "nominalWidthX", 0)
        pen = T2CharStringPen(pen_width, glyphset)
        glyphset[name].draw(TransformPen(pen, transform))
        new = pen.getCharString(private=private, globalSubrs=old.globalSubrs)
        index = cs.charStrings[name]
        cs.charStringsIndex[index] = new
        hmtx[name] = (new_adv, int(round(lsb * RESHAPE_SCALE_X)) + RESHAPE_SHIFT_X)


def widen_glyphs(font, names):
    """Gives each glyph a wider advance without touching its outline: the
    charstring's width operand (added, changed or dropped against the
    private dict's default) and its hmtx advance. A glyph of no advance (a
    combining mark), or whose charstring does not start with its width as a
    plain number, is left as it is."""
    cs = font["CFF "].cff.topDictIndex[0].CharStrings
    hmtx = font["hmtx"]
    for name in names:
        adv, lsb = hmtx[name]
        if adv == 0:
            continue
        charstring = cs[name]
        private = charstring.private
        default = getattr(private, "defaultWidthX", 0)
        nominal = getattr(private, "nominalWidthX", 0)
        extractor = T2WidthExtractor(getattr(private, "Subrs", []), charstring.globalSubrs,
                                     nominal, default, private)
        extractor.execute(charstring)
        if extractor.width != adv:
            continue
        charstring.decompile()
        program = list(charstring.program)
        if adv != default:
            if not program or isinstance(program[0], str) or program[0] != adv - nominal:
                continue
            program = program[1:]
        new_adv = adv + WIDEN_GROW
        if new_adv != default:
            program = [new_adv - nominal] + program
        charstring.setProgram(program)
        hmtx[name] = (new_adv, lsb)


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
        reshaped, widened = plan_revision(font, desc["salt"], set(new_glyphs) | {".notdef"})
        widen_glyphs(font, widened)
        reshape_glyphs(font, reshaped)
        # The added glyphs become reachable through a new stylistic set.
        pairs = list(zip(reshaped, new_glyphs))
        if pairs:
            add_stylistic_set(font, pairs)
        font["hhea"].advanceWidthMax = max(adv for adv, _ in font["hmtx"].metrics.values())
    return font


def save(font, path):
    font.save(path, reorderTables=True)
