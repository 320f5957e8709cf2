// Patch writer: round trip through the reader and the well-formed shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "revise/PatchWriter.h"
#include "revise/SabunData.h"
#include "tests/support/PatchReader.h"

namespace {

// Copies four bytes whatever the string's length, so a three-letter tag such as "CFF" brings its
// terminating zero along as the fourth byte. The refusal test relies on this.
CPatchTable Table(const char* pszTag, uint32_t dwLength, bool bUnchanged = false) {
  CPatchTable t;
  std::memcpy(t.m_szTag, pszTag, 4);
  t.m_dwRevisedLength = dwLength;
  t.m_bUnchanged = bUnchanged;
  return t;
}

// Fifteen tables in a typical file order (not tag order), lengths that are
// not multiples of four, a zero-length table, changed and unchanged tables.
CPatchDescription TypicalDescription() {
  CPatchDescription d;
  d.m_strFontName = "Plinth Kaku Gothic Std W5";
  d.m_dwInstalledRevision = 0x00010001;
  const char* apszTags[] = {"head", "hhea", "maxp", "OS/2", "name", "cmap", "post", "CFF ",
                            "BASE", "GPOS", "GSUB", "VORG", "hmtx", "vhea", "vmtx"};
  uint32_t dwLength = 54;
  for (const char* pszTag : apszTags) {
    // Decides by the length: 54 for "head" is divisible by 3, so that table is unchanged, while 88
    // for "hhea" is not.
    const bool bChanged = dwLength % 3 != 0;
    CPatchTable t = Table(pszTag, std::strcmp(pszTag, "VORG") == 0 ? 0 : dwLength, !bChanged);
    // "VORG" counts as changed but has length 0, so it gets no records. It covers a difference
    // block that holds nothing but its two counts.
    if (bChanged && t.m_dwRevisedLength > 0) {
      const uint32_t dwHalf = t.m_dwRevisedLength / 2;
      // A copy of the first half and an insert of the rest tile the table also when the length is
      // odd: 139 gives 69 copied and 70 inserted. The source starts at 1 so that it can't be
      // mistaken for the destination.
      t.m_aCopies = {{1, dwHalf, 0}};
      t.m_aInserts = {{dwHalf, std::vector<uint8_t>(t.m_dwRevisedLength - dwHalf, static_cast<uint8_t>(dwLength))}};
    }
    d.m_aTables.push_back(t);
    // Grows the lengths unevenly, 54, 88, 139, 215 and so on, so that the padding between tables
    // varies.
    dwLength = dwLength * 3 / 2 + 7;
  }
  return d;
}

}  // namespace

TEST(PatchWriter, RoundTripAndWellFormedShape) {
  const CPatchDescription d = TypicalDescription();
  std::vector<uint8_t> ab;
  ASSERT_TRUE(WritePatch(d, &ab));
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  const CMakeSabunData& patch = *pPatch;

  const size_t n = d.m_aTables.size();
  ASSERT_EQ(patch.TableCount(), n);
  ASSERT_EQ(patch.EntryCount(), n);
  EXPECT_EQ(testsupport::PatchFontName(patch), d.m_strFontName);
  EXPECT_EQ(patch.Revision(), d.m_dwInstalledRevision);

  // Entries in tag byte order, directory index = position.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(patch.Entry(i)->m_byDirIndex, i);
    if (i > 0) {
      // Strictly less, so equal tags would fail too. In byte order capitals come before small
      // letters, which puts "OS/2" ahead of "cmap".
      EXPECT_LT(std::memcmp(patch.Entry(i - 1)->m_abTag, patch.Entry(i)->m_abTag, 4), 0);
    }
    EXPECT_EQ(patch.FindEntry(static_cast<int>(i)), patch.Entry(i));
  }

  // Tables in description order from the end of the directory, at multiples
  // of four; file order = rank of the revised offset; font length = end of the
  // last table rounded up.
  uint64_t qwPos = 12 + 16 * n;
  for (size_t k = 0; k < n; ++k) {
    const CPatchTable& t = d.m_aTables[k];
    const CSabunTagObject* pEntry = nullptr;
    // Entries are in tag order while this loop follows the description, so the entry is looked up
    // by tag instead of by k.
    for (size_t iEntry = 0; iEntry < patch.EntryCount(); ++iEntry) {
      const CSabunTagObject* p = patch.Entry(iEntry);
      if (std::strcmp(p->m_szTag, t.m_szTag) == 0) pEntry = p;
    }
    ASSERT_NE(pEntry, nullptr) << t.m_szTag;
    // Padding is added before a table is placed, not counted in its length. With 15 tables "head"
    // starts at 12 + 240 = 252 and ends at 306, so "hhea" starts at 308.
    qwPos = RoundUp4(qwPos);
    EXPECT_EQ(pEntry->m_dwRevisedOffset, qwPos) << t.m_szTag;
    EXPECT_EQ(pEntry->m_dwRevisedOffset % 4, 0u) << t.m_szTag;
    EXPECT_EQ(pEntry->m_byFileOrder, k) << t.m_szTag;
    EXPECT_EQ(pEntry->m_dwRevisedLength, t.m_dwRevisedLength) << t.m_szTag;
    EXPECT_EQ(pEntry->m_bHasDifference, !t.m_bUnchanged) << t.m_szTag;
    // Records come back as written.
    ASSERT_EQ(pEntry->m_aOldTags.GetSize(), t.m_aCopies.size());
    for (size_t j = 0; j < t.m_aCopies.size(); ++j) {
      EXPECT_EQ(pEntry->m_aOldTags[j]->m_dwSrcOffset, t.m_aCopies[j].m_dwSrcOffset);
      EXPECT_EQ(pEntry->m_aOldTags[j]->m_dwLength, t.m_aCopies[j].m_dwLength);
      EXPECT_EQ(pEntry->m_aOldTags[j]->m_dwDstOffset, t.m_aCopies[j].m_dwDstOffset);
    }
    ASSERT_EQ(pEntry->m_aNewTags.GetSize(), t.m_aInserts.size());
    for (size_t j = 0; j < t.m_aInserts.size(); ++j) {
      EXPECT_EQ(pEntry->m_aNewTags[j]->m_dwDstOffset, t.m_aInserts[j].m_dwDstOffset);
      const CNewTagObject& r = *pEntry->m_aNewTags[j];
      EXPECT_EQ(std::vector<uint8_t>(r.m_pData, r.m_pData + r.m_dwLength), t.m_aInserts[j].m_abData);
    }
    qwPos += t.m_dwRevisedLength;
  }
  EXPECT_EQ(patch.FontLength(), RoundUp4(qwPos));

  // Difference blocks right after the entries, in entry order, each ending
  // where the next begins; the last ends at the end of the file.
  size_t nExpected = kPatchHeaderSize + kPatchEntrySize * n;
  for (size_t iEntry = 0; iEntry < patch.EntryCount(); ++iEntry) {
    const CSabunTagObject* p = patch.Entry(iEntry);
    // Unchanged tables have no block and take no room in the chain, so the expected offset stays
    // where it is.
    if (p->m_dwDiffOffset == 0) continue;
    EXPECT_EQ(p->m_dwDiffOffset, nExpected) << p->m_szTag;
    CSabunTagObject again;
    // The parser needs the revised length first, since the destinations of the records are bounded
    // by it.
    again.m_dwRevisedLength = p->m_dwRevisedLength;
    size_t nUsed = 0;
    // The parser is offered everything up to the end of the patch, so the size in nUsed has to
    // come from the block's own counts and lengths.
    ASSERT_TRUE(again.ParseDifference(ab.data() + p->m_dwDiffOffset, ab.size() - p->m_dwDiffOffset, &nUsed));
    nExpected += nUsed;
  }
  // Nothing may follow the last block, and no gap may lie between blocks.
  EXPECT_EQ(nExpected, ab.size());
}

TEST(PatchWriter, ZeroLengthTableSharesItsOffsetButKeepsItsRank) {
  CPatchDescription d;
  d.m_aTables = {Table("head", 54, true), Table("VORG", 0, true), Table("CFF ", 10, true)};
  std::vector<uint8_t> ab;
  ASSERT_TRUE(WritePatch(d, &ab));
  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(ab);
  ASSERT_TRUE(pPatch);
  const CMakeSabunData& patch = *pPatch;
  // Entry order: "CFF ", "VORG", "head".
  EXPECT_EQ(patch.Entry(2)->m_dwRevisedOffset, 12u + 48u);
  // "head" starts at 12 + 3 * 16 = 60 and takes 54 bytes padded to 56, so "VORG" starts at 116.
  // Having no bytes, it leaves "CFF " at 116 as well, and only the file order tells which of the
  // two comes first.
  EXPECT_EQ(patch.Entry(1)->m_dwRevisedOffset, 12u + 48u + 56u);
  EXPECT_EQ(patch.Entry(0)->m_dwRevisedOffset, 12u + 48u + 56u);
  EXPECT_EQ(patch.Entry(2)->m_byFileOrder, 0);
  EXPECT_EQ(patch.Entry(1)->m_byFileOrder, 1);
  EXPECT_EQ(patch.Entry(0)->m_byFileOrder, 2);
  // "CFF " ends at 116 + 10 = 126, which rounds up to 128.
  EXPECT_EQ(patch.FontLength(), 12u + 48u + 56u + 12u);
}

TEST(PatchWriter, RefusesWhatTheFormatCannotHold) {
  auto Refused = [](const CPatchDescription& d) {
    // Filled beforehand so that the check also shows that a failed write leaves the output empty,
    // with no stale or partial patch in it.
    std::vector<uint8_t> ab = {1, 2, 3};
    const bool bOk = WritePatch(d, &ab);
    return !bOk && ab.empty();
  };
  CPatchDescription d;
  d.m_strFontName = std::string(33, 'n');
  EXPECT_TRUE(Refused(d));
  d.m_strFontName = std::string(32, 'n');
  EXPECT_FALSE(Refused(d));

  CPatchDescription dTag;
  dTag.m_aTables = {Table("CFF", 4, true)};
  EXPECT_TRUE(Refused(dTag));

  CPatchDescription dDup;
  // The equal tags are not neighbours in the description, so comparing each table with the one
  // before it would miss them.
  dDup.m_aTables = {Table("head", 54, true), Table("name", 4, true), Table("head", 54, true)};
  EXPECT_TRUE(Refused(dDup));

  CPatchDescription dMany;
  for (int i = 0; i < 256; ++i) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "t%03d", i);  // four characters: i < 256
    dMany.m_aTables.push_back(Table(sz, 4, true));
  }
  EXPECT_TRUE(Refused(dMany));
  // 255 tables are the most that fit, as the count is stored in one byte.
  dMany.m_aTables.pop_back();
  EXPECT_FALSE(Refused(dMany));

  CPatchDescription dHuge;
  // "CFF " starts at 12 + 2 * 16 = 44 and would end at 0x10000001C, so the offset of "head" no
  // longer fits in 32 bits.
  dHuge.m_aTables = {Table("CFF ", 0xFFFFFFF0u, true), Table("head", 54, true)};
  EXPECT_TRUE(Refused(dHuge));
}

TEST(PatchWriter, CheckPatchTableShape) {
  auto T = [](uint32_t dwLength, std::vector<CPatchCopyRecord> aCopies, std::vector<CPatchInsertRecord> aInserts) {
    CPatchTable t = Table("CFF ", dwLength);
    t.m_aCopies = std::move(aCopies);
    t.m_aInserts = std::move(aInserts);
    return t;
  };
  // Records must cover the table exactly once, in order. In "gap" the copy ends at 4 and the
  // insert starts at 5; in "overlap" the copy ends at 5 and the insert starts at 4. The two
  // "descend" cases do tile their 8 bytes and are refused for their order alone. An unchanged
  // table passes without records, whatever its length.
  const struct {
    const char* pszWhat;
    CPatchTable t;
    bool bOk;
  } cases[] = {
      {"copies and inserts tile the table", T(10, {{0, 4, 0}, {8, 2, 8}}, {{4, {1, 2, 3, 4}}}), true},
      {"one insert", T(3, {}, {{0, {1, 2, 3}}}), true},
      {"empty table", T(0, {}, {}), true},
      {"unchanged", Table("name", 9, true), true},
      {"gap", T(10, {{0, 4, 0}}, {{5, {1, 2, 3, 4, 5}}}), false},
      {"overlap", T(10, {{0, 5, 0}}, {{4, {1, 2, 3, 4, 5, 6}}}), false},
      {"short of the length", T(10, {{0, 9, 0}}, {}), false},
      {"past the length", T(10, {{0, 11, 0}}, {}), false},
      {"zero-length copy", T(4, {{0, 4, 0}, {5, 0, 4}}, {}), false},
      {"zero-length insert", T(4, {{0, 4, 0}}, {{4, {}}}), false},
      {"copies descend by source", T(8, {{10, 4, 0}, {0, 4, 4}}, {}), false},
      {"inserts descend", T(8, {}, {{4, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}}}), false},
      {"copy source past installed", T(8, {{60, 8, 0}}, {}), false},
  };
  // 64 is the length of the installed table, which bounds the copy sources: 60 + 8 = 68 lies past
  // it.
  for (const auto& c : cases) EXPECT_EQ(CheckPatchTable(c.t, 64), c.bOk) << c.pszWhat;
}
