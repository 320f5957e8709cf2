// make / apply / info on small fonts built in code: the round trip, the
// licence strings that must survive from the installed font, and every
// refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "otf/OpenType.h"
#include "revise/SabunData.h"
#include "tests/support/FontBuilder.h"
#include "tests/support/PatchReader.h"
#include "tools/PatchBytes.h"

typedef std::vector<uint8_t> Bytes;
using fixture::Assemble;
using fixture::FontRecipe;
using fixture::MacName;
using fixture::RandomBytes;
using fixture::RevisedRecipe;
using fixture::Tables;
using fixture::WordSum;
typedef fixture::CNamedTable Table;

namespace {

bool Make(const Bytes& inst, const Bytes& rev, Bytes* patch, std::string* err) {
  return MakeFontPatch(inst.data(), inst.size(), rev.data(), rev.size(), CMatchOptions(), patch, err);
}

bool Apply(const Bytes& inst, const Bytes& patch, Bytes* out, std::string* err) {
  return ApplyFontPatch(inst.data(), inst.size(), patch.data(), patch.size(), out, err);
}

// The name ID 13 strings of a font: (platform, bytes) in table order.
std::vector<std::pair<int, Bytes>> Licences(const Bytes& f) {
  std::vector<std::pair<int, Bytes>> out;
  uint16_t n = ReadBE16(f.data() + 4);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = f.data() + 12 + 16 * i;
    if (std::memcmp(r, "name", 4) != 0) continue;
    const uint8_t* t = f.data() + ReadBE32(r + 8);
    uint16_t count = ReadBE16(t + 2), strings = ReadBE16(t + 4);
    for (uint16_t j = 0; j < count; ++j) {
      const uint8_t* rec = t + 6 + 12 * j;
      if (ReadBE16(rec + 6) != 13) continue;
      const uint8_t* s = t + strings + ReadBE16(rec + 10);
      out.push_back({ReadBE16(rec), Bytes(s, s + ReadBE16(rec + 8))});
    }
  }
  return out;
}

// What the program writes into a revised record: the installed string cut to
// the record's length, or followed by zero bytes up to it.
Bytes Fit(const Bytes& s, size_t n) {
  Bytes b(s.begin(), s.begin() + std::min(n, s.size()));
  b.resize(n, 0);
  return b;
}

TEST(FontPatch, RoundTripKeepsInstalledLicences) {
  Bytes inst = Assemble(Tables(FontRecipe()));
  Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes patch, out;
  std::string err;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  ASSERT_TRUE(Apply(inst, patch, &out, &err)) << err;
  EXPECT_TRUE(SameUpToLicences(rev.data(), rev.size(), out.data(), out.size(), &err)) << err;
  EXPECT_EQ(0xB1B0AFBAu, WordSum(out));
  auto li = Licences(inst), lo = Licences(out), lr = Licences(rev);
  ASSERT_EQ(2u, li.size());
  ASSERT_EQ(2u, lo.size());
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Fit(li[i].second, lr[i].second.size()), lo[i].second);
  EXPECT_NE(lr, lo) << "the revised strings must not survive";

  // Same inputs, same patch.
  Bytes again;
  ASSERT_TRUE(Make(inst, rev, &again, &err));
  EXPECT_EQ(patch, again);

  // The header says what the program will check; unchanged tables carry no data.
  const std::unique_ptr<CMakeSabunData> pLoaded = testsupport::LoadPatch(patch);
  ASSERT_TRUE(pLoaded);
  const CMakeSabunData& loaded = *pLoaded;
  EXPECT_EQ("Test Sans Regular", testsupport::PatchFontName(loaded));
  EXPECT_EQ(0x00010000u, loaded.Revision());
  EXPECT_EQ(rev.size(), loaded.FontLength());
  uint8_t abDate[8];
  WriteBE32(abDate, 0);
  WriteBE32(abDate + 4, 3720000000u);
  EXPECT_EQ(0, std::memcmp(abDate, loaded.PatchDate(), 8)) << "patch date = revised head modified";
  for (size_t i = 0; i < loaded.EntryCount(); ++i) {
    const CSabunTagObject* e = loaded.Entry(i);
    bool bChanged = std::string(e->m_szTag) == "CFF " || std::string(e->m_szTag) == "hmtx" ||
                    std::string(e->m_szTag) == "GSUB" || std::string(e->m_szTag) == "head" ||
                    std::string(e->m_szTag) == "name";
    EXPECT_EQ(bChanged, e->m_bHasDifference) << e->m_szTag;
  }
  // Shifted CFF data is copied, not inserted again.
  const CSabunTagObject* cff = nullptr;
  for (size_t i = 0; i < loaded.EntryCount(); ++i) {
    if (std::string(loaded.Entry(i)->m_szTag) == "CFF ") cff = loaded.Entry(i);
  }
  ASSERT_NE(nullptr, cff);
  uint64_t inserted = 0;
  for (const auto& n : cff->m_aNewTags) inserted += n->m_dwLength;
  EXPECT_LT(inserted, 150u + 100 + 300 + 64);
}

// The round trip across the kinds of change a release makes to its tables.
TEST(FontPatch, RoundTripAcrossChanges) {
  struct Case {
    const char* pszName;
    std::function<void(FontRecipe*)> edit;
  };
  const Case cases[] = {
      {"only head and name change", [](FontRecipe*) {}},
      {"glyph data shrank", [](FontRecipe* r) { r->cff.erase(r->cff.begin() + 100, r->cff.begin() + 2500); }},
      {"glyph data replaced entirely", [](FontRecipe* r) { r->cff = RandomBytes(7000, 99); }},
      {"blocks swapped", [](FontRecipe* r) {
         Bytes a(r->cff.begin(), r->cff.begin() + 3000), b(r->cff.begin() + 3000, r->cff.end());
         r->cff = b;
         r->cff.insert(r->cff.end(), a.begin(), a.end());
       }},
      {"an empty table gets data", [](FontRecipe* r) { r->gsub = RandomBytes(333, 5); }},
      {"a table becomes empty", [](FontRecipe* r) { r->gsub.clear(); }},
      {"odd lengths everywhere", [](FontRecipe* r) { r->cff.push_back(7); r->hmtx.resize(401); r->os2.resize(97); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    FontRecipe i = FontRecipe();
    if (std::string(c.pszName) == "an empty table gets data") i.gsub.clear();
    FontRecipe r = RevisedRecipe();
    r.cff = i.cff;
    r.gsub = i.gsub;
    r.hmtx = i.hmtx;
    c.edit(&r);
    Bytes inst = Assemble(Tables(i)), rev = Assemble(Tables(r)), patch, out;
    std::string err;
    ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
    ASSERT_TRUE(Apply(inst, patch, &out, &err)) << err;
    EXPECT_TRUE(SameUpToLicences(rev.data(), rev.size(), out.data(), out.size(), &err)) << err;
    EXPECT_EQ(0xB1B0AFBAu, WordSum(out));
  }
}

// A licence record in the revised font longer or shorter than the installed
// string: cut, or padded with zeros.
TEST(FontPatch, LicenceRecordsOfOtherLengths) {
  for (size_t n : {10u, 64u, 80u}) {
    SCOPED_TRACE(n);
    FontRecipe r = RevisedRecipe();
    r.macLicence = std::string(n, 'M');
    r.winLicence = std::string(n, 'W');
    Bytes inst = Assemble(Tables(FontRecipe())), rev = Assemble(Tables(r));
    Bytes patch, out;
    std::string err;
    ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
    ASSERT_TRUE(Apply(inst, patch, &out, &err)) << err;
    auto li = Licences(inst), lo = Licences(out);
    ASSERT_EQ(2u, lo.size());
    EXPECT_EQ(Fit(li[0].second, n), lo[0].second);
    EXPECT_EQ(Fit(li[1].second, 2 * n), lo[1].second);
    EXPECT_EQ(0xB1B0AFBAu, WordSum(out));
  }
}

// What the program writes itself when it applies a patch (the licence
// strings, head's checkSumAdjustment) comes from the installed font whatever
// the patch holds there: make does not carry the revised bytes, so revised
// fonts that differ only there get the same patch.
TEST(FontPatch, PatchCarriesNothingTheProgramWrites) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes other = rev;
  uint16_t n = ReadBE16(other.data() + 4);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* r = other.data() + 12 + 16 * i;
    uint8_t* t = other.data() + ReadBE32(r + 8);
    if (std::memcmp(r, "head", 4) == 0) WriteBE32(t + 8, 0x12345678);
    if (std::memcmp(r, "name", 4) != 0) continue;
    const uint16_t count = ReadBE16(t + 2), strings = ReadBE16(t + 4);
    for (uint16_t j = 0; j < count; ++j) {
      const uint8_t* rec = t + 6 + 12 * j;
      if (ReadBE16(rec + 6) == 13) std::memset(t + strings + ReadBE16(rec + 10), 'Z', ReadBE16(rec + 8));
    }
  }
  ASSERT_NE(rev, other);

  Bytes patch, patchOther, out;
  std::string err;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  ASSERT_TRUE(Make(inst, other, &patchOther, &err)) << err;
  EXPECT_EQ(patch, patchOther);
  for (const auto& l : Licences(rev)) {
    EXPECT_TRUE(std::search(patch.begin(), patch.end(), l.second.begin(), l.second.end()) == patch.end())
        << "revised licence string of platform " << l.first << " carried";
  }
  ASSERT_TRUE(Apply(inst, patch, &out, &err)) << err;
  EXPECT_TRUE(SameUpToLicences(rev.data(), rev.size(), out.data(), out.size(), &err)) << err;
  EXPECT_EQ(0xB1B0AFBAu, WordSum(out));
}

Bytes WithTag(Bytes f, const char* from, const char* to) {
  uint16_t n = ReadBE16(f.data() + 4);
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t* r = f.data() + 12 + 16 * i;
    if (std::memcmp(r, from, 4) == 0) std::memcpy(r, to, 4);
  }
  return f;
}

std::vector<Table> Without(std::vector<Table> t, const std::string& tag) {
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Table& x) { return x.tag == tag; }), t.end());
  return t;
}

TEST(FontPatch, MakeRefuses) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes tooMany = rev;
  WriteBE16(tooMany.data() + 4, 256);
  tooMany.resize(std::max<size_t>(tooMany.size(), 12 + 16 * 256), 0);
  FontRecipe longName = FontRecipe();
  longName.full = "A Font Name That Is Longer Than Thirty-Two Bytes";
  FontRecipe noLicence;
  std::vector<Table> instNoLicence = Tables(noLicence);
  for (Table& t : instNoLicence) {
    if (t.tag == "name") t.data = fixture::MakeNameTable({MacName(0, "c"), MacName(1, "f"), MacName(2, "s"), MacName(3, "u"),
                                                      MacName(4, "Test Sans Regular"), MacName(13, "mac only")});
  }
  std::vector<Table> revExtra = Tables(RevisedRecipe());
  revExtra.push_back({"VORG", RandomBytes(8, 3)});
  // Tables laid out with a gap: no patch reproduces that.
  std::vector<Table> revGap = Tables(RevisedRecipe());
  revGap[3].data.resize(revGap[3].data.size() + 8, 0);
  Bytes gapped = Assemble(revGap);
  for (uint16_t i = 0; i < ReadBE16(gapped.data() + 4); ++i) {
    uint8_t* r = gapped.data() + 12 + 16 * i;
    if (std::memcmp(r, "OS/2", 4) == 0) WriteBE32(r + 12, ReadBE32(r + 12) - 8);
  }

  struct Case {
    const char* pszName;
    Bytes inst, rev;
    const char* pszReason;  // part of the one-line message
  };
  const Case cases[] = {
      {"installed font is TrueType", Assemble(Tables(FontRecipe()), 0x00010000), rev, "installed font is not an OpenType font with CFF"},
      {"revised font is a collection", inst, Assemble(Tables(RevisedRecipe()), 0x74746366), "revised font is not an OpenType font with CFF"},
      {"empty revised file", inst, Bytes(), "revised font is not an OpenType font"},
      {"truncated directory", inst, Bytes(rev.begin(), rev.begin() + 40), "revised font is not an OpenType font"},
      {"table outside the file", inst, Bytes(rev.begin(), rev.end() - 200), "lies outside the file"},
      {"unknown tag in the revised font", inst, WithTag(rev, "post", "DSIG"), "'DSIG', which is not one of the 17 known"},
      {"unknown tag in the installed font", WithTag(inst, "GSUB", "GDEF"), rev, "'GDEF', which is not one of the 17 known"},
      {"tag differing only in case", inst, WithTag(rev, "CFF ", "cff "), "'cff ', which is not one"},
      {"revised font naming a table twice", inst, WithTag(rev, "GSUB", "post"), "revised font names table 'post' twice"},
      {"more than 255 tables", inst, tooMany, "256 tables; a patch holds at most 255"},
      {"revised font without name", inst, Assemble(Without(Tables(RevisedRecipe()), "name")), "revised font has no name table"},
      {"revised font without head", inst, Assemble(Without(Tables(RevisedRecipe()), "head")), "revised font has no head table"},
      {"installed name over 32 bytes", Assemble(Tables(longName)), rev, "longer than the 32 bytes"},
      {"installed font without licence strings", Assemble(instNoLicence), rev, "lacks a name ID 13 licence string"},
      {"revised font with an extra table", inst, Assemble(revExtra), "revised font has table 'VORG', which the installed font lacks"},
      {"revised font without a table", inst, Assemble(Without(Tables(RevisedRecipe()), "GSUB")), "installed font has table 'GSUB', which the revised font lacks"},
      {"revised font with a gap between tables", inst, gapped, "cannot be reproduced by a patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    Bytes patch{1, 2, 3};
    std::string err;
    EXPECT_FALSE(Make(c.inst, c.rev, &patch, &err));
    EXPECT_NE(std::string::npos, err.find(c.pszReason)) << err;
    EXPECT_EQ(std::string::npos, err.find('\n')) << "one line";
    EXPECT_TRUE(patch.empty());
  }
}

TEST(FontPatch, ApplyRefuses) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes patch;
  std::string err;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;

  FontRecipe other;
  other.full = "Test Sans Bold";
  FontRecipe older;
  older.revision = 0x00008000;
  Bytes badBlock = patch;
  // The first difference block's copy count made huge: records past the end.
  const std::unique_ptr<CMakeSabunData> pLoaded = testsupport::LoadPatch(patch);
  ASSERT_TRUE(pLoaded);
  for (size_t i = 0; i < pLoaded->EntryCount(); ++i) {
    const CSabunTagObject* e = pLoaded->Entry(i);
    if (e->m_dwDiffOffset) { WriteBE32(badBlock.data() + e->m_dwDiffOffset, 0x00FFFFFF); break; }
  }
  Bytes badMagic = patch;
  badMagic[0] = 'X';

  struct Case {
    const char* pszName;
    Bytes inst, patch;
    const char* pszReason;
  };
  const Case cases[] = {
      {"another font", Assemble(Tables(other)), patch, "installed font is \"Test Sans Bold\", the patch is for \"Test Sans Regular\""},
      {"another revision", Assemble(Tables(older)), patch, "installed font has revision 0.50000 (0x00008000), the patch expects 1.00000"},
      {"already revised", rev, patch, "the patch expects 1.00000"},
      {"not a patch", inst, badMagic, "not a font patch file"},
      {"short patch", inst, Bytes(patch.begin(), patch.begin() + 20), "the patch is shorter than its 53-byte header"},
      {"patch cut off", inst, Bytes(patch.begin(), patch.end() - 10), "a copy or insert record runs past the end of the patch"},
      {"records past the end", inst, badBlock, "a copy or insert record runs past the end of the patch"},
      {"installed font not CFF", Assemble(Tables(FontRecipe()), 0x00010000), patch, "not an OpenType font with CFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    Bytes out{1};
    EXPECT_FALSE(Apply(c.inst, c.patch, &out, &err));
    EXPECT_NE(std::string::npos, err.find(c.pszReason)) << err;
    EXPECT_TRUE(out.empty());
  }
}

TEST(FontPatch, SameUpToLicencesSeesOtherChanges) {
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  std::string err;
  EXPECT_TRUE(SameUpToLicences(rev.data(), rev.size(), rev.data(), rev.size(), &err));
  Bytes changed = rev;
  changed[changed.size() - 100] ^= 1;
  EXPECT_FALSE(SameUpToLicences(rev.data(), rev.size(), changed.data(), changed.size(), &err));
  EXPECT_NE(std::string::npos, err.find("byte " + std::to_string(rev.size() - 100))) << err;
  Bytes longer = rev;
  longer.push_back(0);
  EXPECT_FALSE(SameUpToLicences(rev.data(), rev.size(), longer.data(), longer.size(), &err));
}

TEST(FontPatch, Describe) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes patch;
  std::string err, text;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  ASSERT_TRUE(DescribePatch(patch.data(), patch.size(), &text, &err)) << err;
  for (const char* psz : {"font name          \"Test Sans Regular\"", "installed revision 1.00000 (0x00010000)",
                          "table count        10", "(unchanged)", "CFF "}) {
    EXPECT_NE(std::string::npos, text.find(psz)) << psz << "\n" << text;
  }
  EXPECT_NE(std::string::npos, text.find("revised length     " + std::to_string(rev.size())));
  EXPECT_FALSE(DescribePatch(patch.data(), 10, &text, &err));
  EXPECT_FALSE(DescribePatch(patch.data(), patch.size() - 1, &text, &err));
  EXPECT_NE(std::string::npos, err.find("malformed"));
}

// The patch date is shown for every 64-bit value: the extremes once made the
// day arithmetic overflow.
TEST(FontPatch, DescribeShowsAnyDate) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes patch;
  std::string err, text;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  struct Case {
    uint64_t qwDate;
    const char* pszShown;
  };
  const Case cases[] = {
      {0, "1904-01-01 00:00:00 UTC (0x0000000000000000)"},
      {2082844800, "1970-01-01 00:00:00 UTC (0x000000007C25B080)"},
      {0xDE98DD00, "2022-05-05 01:46:40 UTC (0x00000000DE98DD00)"},
      {0xFFFFFFFFFFFFFFFF, "1903-12-31 23:59:59 UTC (0xFFFFFFFFFFFFFFFF)"},
      {0x7FFFFFFFFFFFFFFF, "292277026530-12-04 15:30:07 UTC (0x7FFFFFFFFFFFFFFF)"},
      {0x8000000000000000, "-292277022723-01-25 08:29:52 UTC (0x8000000000000000)"},
      {0x8000000000000000 + 2082844800, "-292277022657-01-27 08:29:52 UTC (0x800000007C25B080)"},
      {0x7FFFFFFFFFFFFFFF - 2082844800 + 1, "292277026464-12-02 15:30:08 UTC (0x7FFFFFFF83DA4F80)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszShown);
    for (int i = 0; i < 8; ++i) patch[45 + i] = static_cast<uint8_t>(c.qwDate >> (56 - 8 * i));
    ASSERT_TRUE(DescribePatch(patch.data(), patch.size(), &text, &err)) << err;
    EXPECT_NE(std::string::npos, text.find(std::string("\npatch date         ") + c.pszShown + "\n")) << text;
  }
}

// Names and tags from a file reach messages and descriptions escaped: no
// byte outside printable ASCII, and the backslash itself as \x5C.
TEST(FontPatch, FileTextIsEscaped) {
  const Bytes inst = Assemble(Tables(FontRecipe()));
  const Bytes rev = Assemble(Tables(RevisedRecipe()));
  Bytes patch;
  std::string err, text;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  auto expectClean = [](const std::string& s) {
    for (char c : s) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << "byte " << int(uint8_t(c)) << " in: " << s;
  };
  const char kEvil[] = "A\x1B[2J\\\x07\x9B\xFF";
  const char kShown[] = "A\\x1B[2J\\x5C\\x07\\x9B\\xFF";

  // The description: font name and an entry's tag.
  Bytes evil = patch;
  std::memset(evil.data() + 4, 0, 32);
  std::memcpy(evil.data() + 4, kEvil, sizeof kEvil - 1);
  std::memcpy(evil.data() + kPatchHeaderSize, "\x1B]0\x07", 4);
  ASSERT_TRUE(DescribePatch(evil.data(), evil.size(), &text, &err)) << err;
  expectClean(text);
  EXPECT_NE(std::string::npos, text.find(std::string("font name          \"") + kShown + "\"")) << text;
  EXPECT_NE(std::string::npos, text.find("\n  \\x1B]0\\x07 ")) << text;

  // Refusals naming the patch's font or the installed font's.
  FontRecipe evilFont;
  evilFont.full = kEvil;
  FontRecipe evilLong;
  evilLong.full = std::string(kEvil) + std::string(240, '\x1B');  // four times as long escaped
  struct Case {
    const char* pszName;
    std::function<bool(std::string*)> run;
    std::string reason;
  };
  const Case cases[] = {
      {"patch for another font",
       [&](std::string* e) { Bytes out; return Apply(inst, evil, &out, e); },
       std::string("the patch is for \"") + kShown + "\""},
      {"installed font of another name",
       [&](std::string* e) { Bytes out; return Apply(Assemble(Tables(evilFont)), patch, &out, e); },
       std::string("installed font is \"") + kShown + "\""},
      {"installed name too long",
       [&](std::string* e) { Bytes p; return Make(Assemble(Tables(evilLong)), rev, &p, e); },
       "\\x1B\\x1B\" is longer than the 32 bytes a patch holds"},
      {"unknown tag",
       [&](std::string* e) { Bytes p; return Make(WithTag(inst, "GSUB", "\x1B[1m"), rev, &p, e); },
       "table '\\x1B[1m', which is not one of the 17 known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string e;
    EXPECT_FALSE(c.run(&e));
    EXPECT_NE(std::string::npos, e.find(c.reason)) << e;
    expectClean(e);
  }
}

}  // namespace

// Licence slots fitted: the revised font's name ID 13 records get the
// installed strings, so that the program keeps them whole; nothing else in
// the font changes but the name table's place of what follows it.
TEST(FontPatch, FitLicenceSlotsGivesTheInstalledStrings) {
  struct Case {
    const char* pszName;
    std::string mac, win;  // the revised font's licence strings
    bool bNameLast;        // the name table last in the file
  };
  const Case cases[] = {
      {"longer", std::string(300, 'L'), std::string(250, 'W'), false},
      {"shorter", "short", "sh", false},
      {"one longer, one shorter", std::string(90, 'x'), "y", false},
      {"odd lengths, name table last", std::string(61, 'o'), std::string(7, 'd'), true},
      {"same lengths", std::string(64, 's'), std::string(64, 't'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    FontRecipe i = FontRecipe(), r = RevisedRecipe();
    r.macLicence = c.mac;
    r.winLicence = c.win;
    auto tables = [&](const FontRecipe& recipe) {
      std::vector<Table> t = Tables(recipe);
      if (c.bNameLast) std::rotate(t.begin() + 4, t.begin() + 5, t.end());
      return t;
    };
    Bytes inst = Assemble(tables(i)), rev = Assemble(tables(r)), fitted, patch, out;
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(FitLicenceSlots(inst.data(), inst.size(), rev.data(), rev.size(), &fitted, &lines, &err)) << err;
    EXPECT_EQ(c.mac.size() == i.macLicence.size() ? 0u : 1u, lines.size() - (c.win.size() != i.winLicence.size()));
    EXPECT_EQ(Licences(inst), Licences(fitted));
    EXPECT_EQ(0xB1B0AFBAu, WordSum(fitted));
    std::string json;
    ASSERT_TRUE(DescribeFontJson(fitted.data(), fitted.size(), &json, &err)) << err;
    EXPECT_NE(std::string::npos, json.find("\"checks\": {\"sums\": []}")) << json;
    EXPECT_NE(std::string::npos, json.find("\"font_name\": \"546573742053616e7320526567756c6172\"")) << json;

    // Every other table byte for byte.
    CFontFacts a, b;
    ASSERT_TRUE(ReadFontFacts(rev.data(), rev.size(), "revised", &a, &err));
    ASSERT_TRUE(ReadFontFacts(fitted.data(), fitted.size(), "fitted", &b, &err));
    ASSERT_EQ(a.m_aTables.size(), b.m_aTables.size());
    for (size_t k = 0; k < a.m_aTables.size(); ++k) {
      const auto &x = a.m_aTables[k], &y = b.m_aTables[k];
      ASSERT_STREQ(x.m_szTag, y.m_szTag);
      if (std::string(x.m_szTag) == "name") continue;
      Bytes bx(rev.begin() + x.m_dwOffset, rev.begin() + x.m_dwOffset + x.m_dwLength);
      Bytes by(fitted.begin() + y.m_dwOffset, fitted.begin() + y.m_dwOffset + y.m_dwLength);
      if (std::string(x.m_szTag) == "head") bx[8] = bx[9] = bx[10] = bx[11] = by[8] = by[9] = by[10] = by[11] = 0;
      EXPECT_EQ(bx, by) << x.m_szTag;
    }
    EXPECT_EQ(a.m_strFontName, b.m_strFontName);

    // The patch made from the fitted font gives it exactly, the customer's
    // strings whole.
    ASSERT_TRUE(Make(inst, fitted, &patch, &err)) << err;
    ASSERT_TRUE(Apply(inst, patch, &out, &err)) << err;
    EXPECT_EQ(fitted, out);
  }
}

TEST(FontPatch, FitLicenceSlotsRefuses) {
  Bytes inst = Assemble(Tables(FontRecipe())), rev = Assemble(Tables(RevisedRecipe())), fitted;
  std::vector<std::string> lines;
  std::string err;
  FontRecipe bare = FontRecipe();
  std::vector<Table> noLicences = Tables(bare);
  noLicences[4].data = fixture::MakeNameTable({MacName(0, "a"), MacName(1, "b"), MacName(2, "c"), MacName(3, "d"),
                                      MacName(4, bare.full)});
  Bytes instBare = Assemble(noLicences);
  EXPECT_FALSE(FitLicenceSlots(instBare.data(), instBare.size(), rev.data(), rev.size(), &fitted, &lines, &err));
  EXPECT_NE(std::string::npos, err.find("no licence strings")) << err;

  // A table that shares bytes with the name table: moving it would break it.
  Bytes shared = rev;
  CFontFacts facts;
  ASSERT_TRUE(ReadFontFacts(rev.data(), rev.size(), "revised", &facts, &err));
  const CFontFacts::Table* name = facts.Find("name");
  const CFontFacts::Table* post = facts.Find("post");
  WriteBE32(shared.data() + 12 + 16 * post->m_nDirIndex + 8, name->m_dwOffset + 4);
  WriteBE32(shared.data() + 12 + 16 * post->m_nDirIndex + 12, 8);
  EXPECT_FALSE(FitLicenceSlots(inst.data(), inst.size(), shared.data(), shared.size(), &fitted, &lines, &err));
  EXPECT_NE(std::string::npos, err.find("shares bytes with the name table")) << err;

  // A string outside the name table.
  Bytes outside = rev;
  WriteBE16(outside.data() + name->m_dwOffset + 6 + 12 * 6 + 10, 0xFFF0);
  EXPECT_FALSE(FitLicenceSlots(inst.data(), inst.size(), outside.data(), outside.size(), &fitted, &lines, &err));
  EXPECT_NE(std::string::npos, err.find("outside the table")) << err;
}

// Every prefix of a font and of a patch: the JSON readers answer, never
// read outside their input (the sanitizers watch), and a font they refuse is
// one the engine refuses.
TEST(FontPatch, JsonDescriptionsOfCutFiles) {
  Bytes inst = Assemble(Tables(FontRecipe())), rev = Assemble(Tables(RevisedRecipe())), patch, fitted;
  std::string err, json;
  ASSERT_TRUE(Make(inst, rev, &patch, &err)) << err;
  ASSERT_TRUE(DescribePatchJson(patch.data(), patch.size(), &json, &err)) << err;
  EXPECT_NE(std::string::npos, json.find("\"installed_revision\": 65536")) << json;
  for (size_t n = 0; n < inst.size(); n += 7) {
    CFontFacts facts;
    std::string e1, e2;
    EXPECT_EQ(ReadFontFacts(inst.data(), n, "font", &facts, &e1), DescribeFontJson(inst.data(), n, &json, &e2));
    std::vector<std::string> lines;
    FitLicenceSlots(inst.data(), inst.size(), rev.data(), n, &fitted, &lines, &e2);
  }
  for (size_t n = 0; n < patch.size(); n += 3) DescribePatchJson(patch.data(), n, &json, &err);

  // Hostile name tables and directories: counts, offsets and lengths set to
  // anything, a few bytes at a time.
  CFontFacts facts;
  ASSERT_TRUE(ReadFontFacts(rev.data(), rev.size(), "revised", &facts, &err));
  const CFontFacts::Table* name = facts.Find("name");
  uint64_t q = 12345;
  auto next = [&q]() { return static_cast<uint32_t>((q = q * 6364136223846793005ULL + 1442695040888963407ULL) >> 33); };
  for (int k = 0; k < 3000; ++k) {
    Bytes bad = rev;
    for (int j = 0, m = 1 + next() % 4; j < m; ++j) {
      const size_t at = next() % 2 ? name->m_dwOffset + next() % std::min<uint32_t>(name->m_dwLength, 200)
                                   : 12 + next() % (16 * facts.m_aTables.size());
      bad[at] = static_cast<uint8_t>(next() % 3 ? next() : 0xFF);
    }
    std::vector<std::string> lines;
    if (FitLicenceSlots(inst.data(), inst.size(), bad.data(), bad.size(), &fitted, &lines, &err)) {
      // What it made, the engine reads, with the installed strings in place.
      ASSERT_TRUE(DescribeFontJson(fitted.data(), fitted.size(), &json, &err)) << err;
    }
    DescribeFontJson(bad.data(), bad.size(), &json, &err);
  }
}
