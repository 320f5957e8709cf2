// Difference application: CTagObject::BuildRevised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "revise/PatchWriter.h"
#include "revise/SabunData.h"
#include "tests/core/PatchEntries.h"
#include "tests/support/FontBuilder.h"
#include "tests/support/PatchReader.h"

namespace {

// Installed font with one "CFF " table of 30 bytes 0xA0, 0xA1, ... and a head.
struct CInstalled {
  // The installed table's directory record is the first one, right behind the 12-byte font header.
  // m_Table refers to bytes inside m_abFont, so the font has to stay alive and unchanged while the
  // table is used.
  CInstalled() {
    m_abTable.resize(30);
    // Each byte tells its own offset: 0xAA in a result was copied from offset 10.
    for (size_t i = 0; i < m_abTable.size(); ++i) m_abTable[i] = static_cast<uint8_t>(0xA0 + i);
    m_abFont = fixture::CFontBuilder().Add("CFF ", m_abTable).Add("head", fixture::MakeHeadTable(5)).Build();
    EXPECT_TRUE(m_Table.Init(m_abFont.data() + 12, m_abFont.data(), m_abFont.size()));
    m_Table.m_nDirIndex = 0;
  }
  std::vector<uint8_t> m_abTable;
  std::vector<uint8_t> m_abFont;
  CTagObject m_Table;
};

using coretest::AddCopy;
using coretest::AddInsert;
using coretest::Entry;
using coretest::RevisedBuffer;

// The first n bytes of the revised table.
std::vector<uint8_t> RevisedHead(const CTagObject& t, size_t n) {
  // Clipped to the buffer's size, so a buffer that is too short shows up as a failed comparison
  // and not as a read past its end.
  const std::vector<uint8_t> ab = RevisedBuffer(t);
  return std::vector<uint8_t>(ab.begin(), ab.begin() + static_cast<std::ptrdiff_t>(std::min(n, ab.size())));
}

// The buffer is the length rounded up to 4 plus one byte, so 54 gives 57. The loop takes whole
// big-endian words only, which leaves that last byte out of the sum.
void ExpectChecksumOverPaddedBuffer(const CTagObject& t) {
  const std::vector<uint8_t> ab = RevisedBuffer(t);
  ASSERT_EQ(ab.size(), RoundUp4(t.m_dwRevisedLength) + 1);
  uint32_t dwSum = 0;
  for (size_t i = 0; i + 4 <= ab.size(); i += 4) dwSum += ReadBE32(&ab[i]);
  EXPECT_EQ(t.m_dwRevisedChecksum, dwSum);
}

}  // namespace

// Copies are applied before inserts, and within each kind the later record wins. Offset 8 first
// gets 0xAC, then 3, then 9; offset 21 gets 0xB5 from the last copy and then 7.
TEST(BuildRevised, OverlapsLaterWinsInsertsOverCopiesGapsZero) {
  CInstalled f;
  auto e = Entry(24);
  AddCopy(e.get(), 0, 6, 0);     // A0..A5 -> 0..5
  AddCopy(e.get(), 10, 4, 4);    // AA..AD -> 4..7, over the first copy's tail
  AddInsert(e.get(), 6, {1, 2, 3});  // over the second copy
  AddInsert(e.get(), 8, {9});        // over the first insert
  AddCopy(e.get(), 20, 2, 20);   // copies after inserts in file order still go first
  AddInsert(e.get(), 21, {7});
  ASSERT_TRUE(f.m_Table.BuildRevised(e.get()));
  const std::vector<uint8_t> abExpected = {
      0xA0, 0xA1, 0xA2, 0xA3, 0xAA, 0xAB, 1, 2, 9, 0, 0, 0,  // 9..19: gap stays zero
      0, 0, 0, 0, 0, 0, 0, 0, 0xB4, 7, 0, 0};
  ASSERT_EQ(f.m_Table.m_dwRevisedLength, 24u);
  EXPECT_EQ(RevisedHead(f.m_Table, 24), abExpected);
  // CInstalled set the index to 0, so the 3 has to come from the build.
  EXPECT_EQ(f.m_Table.m_nDirIndex, 3);
  EXPECT_EQ(f.m_Table.m_dwRevisedOffset, 0x1234u);
  EXPECT_EQ(std::memcmp(f.m_Table.m_abRevisedTag, "CFF ", 4), 0);
  ExpectChecksumOverPaddedBuffer(f.m_Table);
}

// Without data the entry changes the table's place but not its contents. The 30 bytes are still
// summed as 32, with two zero bytes behind them.
TEST(BuildRevised, EntryWithoutDataKeepsInstalledBytesAndLength) {
  CInstalled f;
  auto e = Entry(999, false);  // the entry's revised length is not used
  ASSERT_TRUE(f.m_Table.BuildRevised(e.get()));
  EXPECT_EQ(f.m_Table.m_dwRevisedLength, 30u);
  EXPECT_EQ(RevisedHead(f.m_Table, 30), f.m_abTable);
  // Nothing copied: one piece, the installed table where it lies.
  ASSERT_EQ(f.m_Table.m_aRevisedPieces.size(), 1u);
  EXPECT_EQ(f.m_Table.m_aRevisedPieces[0].m_pBytes, f.m_Table.m_pTableData);
  EXPECT_EQ(f.m_Table.m_dwRevisedOffset, 0x1234u);  // placed where the entry says
  EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, TableChecksum(f.m_abTable.data(), 30));
  EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, f.m_Table.m_dwChecksum);
  ExpectChecksumOverPaddedBuffer(f.m_Table);
}

// An entry that has data but no records is different from one without data: the result is a table
// of zeros in the entry's length, and no installed byte shows through.
TEST(BuildRevised, RecordlessAndEdgeLengths) {
  const struct {
    const char* pszWhat;
    uint32_t dwLength;
    size_t nBuffer;
  } cases[] = {{"length 0", 0, 1}, {"length 54", 54, 57}, {"length 1", 1, 5}, {"length 8", 8, 9}};
  for (const auto& c : cases) {
    CInstalled f;
    auto e = Entry(c.dwLength);
    ASSERT_TRUE(f.m_Table.BuildRevised(e.get())) << c.pszWhat;
    const std::vector<uint8_t> ab = RevisedBuffer(f.m_Table);
    EXPECT_EQ(ab.size(), c.nBuffer) << c.pszWhat;
    EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, 0u) << c.pszWhat;
    for (uint8_t b : ab) EXPECT_EQ(b, 0) << c.pszWhat;
    // Zeros take no memory: at most one piece, of no bytes.
    for (const CPiece& piece : f.m_Table.m_aRevisedPieces) EXPECT_EQ(piece.m_pBytes, nullptr) << c.pszWhat;
  }
}

// 54 is no multiple of 4, so the last word summed consists of bytes 52 and 53 and two zero bytes.
TEST(BuildRevised, HeadOf54BytesChecksumsFiftySix) {
  CInstalled f;
  auto e = Entry(54);
  std::vector<uint8_t> abHead = fixture::MakeHeadTable(0x00020000);
  WriteBE32(&abHead[8], 0xDEADBEEF);  // an inserted checkSumAdjustment is kept as is
  AddInsert(e.get(), 0, abHead);
  ASSERT_TRUE(f.m_Table.BuildRevised(e.get()));
  const std::vector<uint8_t> ab = RevisedBuffer(f.m_Table);
  ASSERT_EQ(ab.size(), 57u);
  EXPECT_EQ(ab[54], 0);
  EXPECT_EQ(ab[55], 0);
  EXPECT_EQ(ReadBE32(&ab[8]), 0xDEADBEEFu);
  ExpectChecksumOverPaddedBuffer(f.m_Table);
  // The expected sum is made from the inserted bytes themselves, padded to 56, so it does not
  // depend on what the build produced.
  abHead.resize(56, 0);
  uint32_t dwSum = 0;
  for (size_t i = 0; i < 56; i += 4) dwSum += ReadBE32(&abHead[i]);
  EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, dwSum);
}

TEST(BuildRevised, WritesIntoPaddingDoNotReachChecksumOrTail) {
  CInstalled f;
  auto e = Entry(6);
  AddInsert(e.get(), 0, {1, 2, 3, 4, 5, 6, 7, 8});  // 2 bytes past the length, inside RoundUp4
  ASSERT_TRUE(f.m_Table.BuildRevised(e.get()));
  // Bytes 7 and 8 land at offsets 6 and 7, past the length of 6. They are accepted but zeroed
  // before the sum, so the second word is 0x05060000 and not 0x05060708.
  EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, 0x01020304u + 0x05060000u);
  ExpectChecksumOverPaddedBuffer(f.m_Table);
}

// The installed table has 30 bytes, and a destination may reach the revised length rounded up to
// 4. So 28 + 4 = 32 is past the source, a start at 31 is refused even for no bytes, and 13 + 4 =
// 17 is past 16. In the wrapping cases a 32-bit sum would look small: 0xFFFFFFFE + 4 gives 2, and
// 4 + 0xFFFFFFFF gives 3.
TEST(BuildRevised, OutOfRangeRecordsFailAndLeaveNothing) {
  const struct {
    const char* pszWhat;
    uint32_t dwRevisedLength;
    bool bCopy;
    uint32_t dwSrc, dwLen, dwDst;
  } cases[] = {
      {"copy source past installed table", 16, true, 28, 4, 0},
      {"copy source starts past table", 16, true, 31, 0, 0},
      {"copy source wraps", 16, true, 0xFFFFFFFEu, 4, 0},
      {"copy length wraps", 16, true, 4, 0xFFFFFFFFu, 0},
      {"copy destination past RoundUp4", 14, true, 0, 4, 13},
      {"insert destination past RoundUp4", 14, false, 0, 4, 13},
      {"insert destination wraps", 14, false, 0, 4, 0xFFFFFFFEu},
  };
  for (const auto& c : cases) {
    CInstalled f;
    auto good = Entry(8);
    ASSERT_TRUE(f.m_Table.BuildRevised(good.get()));  // an earlier build must not survive
    auto e = Entry(c.dwRevisedLength);
    if (c.bCopy) {
      AddCopy(e.get(), c.dwSrc, c.dwLen, c.dwDst);
    } else {
      AddInsert(e.get(), c.dwDst, std::vector<uint8_t>(c.dwLen, 0x77));
    }
    // A failed build has to clear the earlier result as well, or a caller could write out the
    // previous table's pieces under the new entry.
    EXPECT_FALSE(f.m_Table.BuildRevised(e.get())) << c.pszWhat;
    EXPECT_TRUE(f.m_Table.m_aRevisedPieces.empty()) << c.pszWhat;
    EXPECT_TRUE(f.m_Table.m_abRevisedBytes.empty()) << c.pszWhat;
    EXPECT_EQ(f.m_Table.m_dwRevisedLength, 0u) << c.pszWhat;
    EXPECT_EQ(f.m_Table.m_dwRevisedChecksum, 0u) << c.pszWhat;
  }
  // At the very edges the records are fine.
  CInstalled f;
  auto e = Entry(14);
  AddCopy(e.get(), 26, 4, 12);  // last installed byte; ends at RoundUp4(14) = 16
  ASSERT_TRUE(f.m_Table.BuildRevised(e.get()));
  // Offset 13 is the second byte of the copy to 12, so it comes from source offset 27.
  EXPECT_EQ(RevisedBuffer(f.m_Table)[13], 0xA0 + 27);
  EXPECT_EQ(RevisedBuffer(f.m_Table)[14], 0);  // past the revised length: zero again
}

TEST(BuildRevised, TableOutsideFileCannotBeBuilt) {
  CInstalled f;
  std::vector<uint8_t> ab = f.m_abFont;
  // The offset field lies 8 bytes into the 16-byte directory record, after the tag and the
  // checksum. The new value points far behind the end of the font.
  WriteBE32(&ab[12 + 8], 0xFFFFFF00u);
  CTagObject t;
  EXPECT_FALSE(t.Init(&ab[12], ab.data(), ab.size()));
  auto e = Entry(4, false);
  // The entry has no data, so a build would have to use the installed bytes, and after the failed
  // Init there are none to use.
  EXPECT_FALSE(t.BuildRevised(e.get()));
  EXPECT_FALSE(t.BuildRevised(nullptr));
}

// The whole way from a description to a revised table: the patch is written to bytes, loaded again
// and applied to a font that holds the old table.
TEST(BuildRevised, PatchFromWriterTurnsOldTableIntoNew) {
  // Old and new tables differ in the middle and at the end; the patch copies
  // the common parts and inserts the rest.
  const std::vector<uint8_t> abOld = fixture::Pattern(4000, 0x10);
  std::vector<uint8_t> abNew(abOld.begin(), abOld.begin() + 1500);
  const std::vector<uint8_t> abMid = fixture::Pattern(77, 0x99);
  abNew.insert(abNew.end(), abMid.begin(), abMid.end());
  abNew.insert(abNew.end(), abOld.begin() + 1600, abOld.begin() + 3900);
  abNew.push_back(0x42);

  CPatchDescription d;
  d.m_strFontName = "x";
  CPatchTable t;
  std::memcpy(t.m_szTag, "CFF ", 4);
  t.m_dwRevisedLength = static_cast<uint32_t>(abNew.size());
  // The new table is 1500 old bytes, 77 new ones, 2300 old ones and one new byte, 3878 in all. The
  // second copy therefore goes to 1500 + 77 = 1577 and the last insert to 1577 + 2300 = 3877. Old
  // bytes 1500 to 1599 and those from 3900 on are dropped.
  t.m_aCopies = {{0, 1500, 0}, {1600, 2300, 1577}};
  t.m_aInserts = {{1500, abMid}, {3877, {0x42}}};
  // The copies read from the old table, so the check needs its length of 4000 as well.
  ASSERT_TRUE(CheckPatchTable(t, static_cast<uint32_t>(abOld.size())));
  d.m_aTables.push_back(t);
  std::vector<uint8_t> abPatch;
  ASSERT_TRUE(WritePatch(d, &abPatch));

  const std::unique_ptr<CMakeSabunData> pPatch = testsupport::LoadPatch(abPatch);
  ASSERT_TRUE(pPatch);
  const CMakeSabunData& patch = *pPatch;
  const std::vector<uint8_t> abFont = fixture::CFontBuilder().Add("CFF ", abOld).Build();
  CTagObject table;
  ASSERT_TRUE(table.Init(abFont.data() + 12, abFont.data(), abFont.size()));
  const CSabunTagObject* pEntry = patch.FindEntry(0);
  ASSERT_NE(pEntry, nullptr);
  ASSERT_TRUE(table.MatchTag(pEntry->m_szTag));
  ASSERT_TRUE(table.BuildRevised(pEntry));
  ASSERT_EQ(table.m_dwRevisedLength, abNew.size());
  EXPECT_EQ(RevisedHead(table, abNew.size()), abNew);
  EXPECT_EQ(table.m_dwRevisedChecksum, TableChecksum(abNew.data(), abNew.size()));
  // 12 bytes of font header and one directory record of 16 bytes: the first place for table data
  // in a font with a single table.
  EXPECT_EQ(table.m_dwRevisedOffset, 28u);
}
