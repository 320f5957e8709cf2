// The fast paths of TableChecksum and CTagObject::BuildRevised must give
// exactly what the plain versions give: compared here against small
// reference models on tables built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "otf/OpenType.h"
#include "revise/SabunData.h"
#include "tests/core/PatchEntries.h"

namespace {

// Weights each byte by its place in its big-endian word, counted from p and not from the address,
// so a short last word counts as if padded with zeros. The bytes 01 02 03 04 05 give 0x01020304 +
// 0x05000000 = 0x06020304, and no bytes give 0.
uint32_t ReferenceChecksum(const uint8_t* p, size_t n) {
  uint32_t dwSum = 0;
  for (size_t i = 0; i < n; ++i) dwSum += static_cast<uint32_t>(p[i]) << (24 - 8 * (i % 4));
  return dwSum;
}

// Every start from 0 to 3 is tried with every length that still fits, zero included, so each mix
// of unaligned head and partial last word occurs. The fixed seed makes a failure repeatable.
TEST(FastChecksum, MatchesWordByWordAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::vector<uint8_t> ab(300);
  for (auto& b : ab) b = static_cast<uint8_t>(rng());
  for (size_t nStart = 0; nStart < 4; ++nStart) {
    for (size_t n = 0; n + nStart <= ab.size(); ++n) {
      ASSERT_EQ(TableChecksum(ab.data() + nStart, n), ReferenceChecksum(ab.data() + nStart, n))
          << "start " << nStart << " length " << n;
    }
  }
}

// Large inputs: all bytes 0xFF give the largest running sums; random bytes
// at lengths around block boundaries catch a misplaced byte position.
TEST(FastChecksum, LargeInputsWrapModuloTwoToTheThirtyTwo) {
  std::mt19937 rng(3);
  std::vector<uint8_t> abRandom(300 * 1024);
  for (auto& b : abRandom) b = static_cast<uint8_t>(rng());
  // Each full word of 0xFF bytes adds 0xFFFFFFFF, which is -1 modulo 2^32. The 4096-byte case
  // therefore sums to -1024, or 0xFFFFFC00.
  std::vector<uint8_t> abFull(300 * 1024, 0xFF);
  for (const std::vector<uint8_t>* pab : {&abRandom, &abFull}) {
    // 65536 is tried exactly, one byte short (65535) and 17 bytes over (65553), so the input ends
    // just before, on and just after a block boundary.
    const std::vector<size_t> anLengths = {4096, 4096 * 16 - 1, 4096 * 16, 4096 * 16 + 17, 200001, pab->size()};
    for (size_t n : anLengths) {
      EXPECT_EQ(TableChecksum(pab->data(), n), ReferenceChecksum(pab->data(), n)) << n;
      // Starting one byte later with one byte less keeps the same end, so the read stays inside
      // the buffer even when n is its full size, while every byte moves to another place in its
      // word.
      EXPECT_EQ(TableChecksum(pab->data() + 1, n - 1), ReferenceChecksum(pab->data() + 1, n - 1)) << n;
    }
  }
}

// One piece of a revised table, used both to build the entry under test and to drive the reference
// model. An insert's bytes are kept apart, in aabInserts at the record's own index, and its dwSrc
// is not read.
struct CRecord {
  bool bInsert;
  uint32_t dwSrc;  // copies: offset in the installed table
  uint32_t dwLength;
  uint32_t dwDst;
};

// What BuildRevised must produce: a zeroed buffer of RoundUp4 + 1 bytes,
// copies in file order, then inserts in file order, then zero from the
// revised length on.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& abTable, const std::vector<CRecord>& aRecords,
                               const std::vector<std::vector<uint8_t>>& aabInserts, uint32_t dwRevised) {
  // For a revised length of 9 this is 12 + 1 = 13 bytes. Records may write up to the rounded
  // length, so the buffer must reach past dwRevised.
  std::vector<uint8_t> ab(RoundUp4(dwRevised) + 1, 0);
  // Copies go down in the first pass and inserts in the second, so an insert wins over a copy even
  // when the copy comes later in the list. Within a pass the later record wins.
  for (int nPass = 0; nPass < 2; ++nPass) {
    for (size_t i = 0; i < aRecords.size(); ++i) {
      const CRecord& r = aRecords[i];
      // Besides picking the kind for this pass, this skips empty records, whose insert vector may
      // have a null data pointer that must not reach memcpy.
      if (r.bInsert != (nPass == 1) || r.dwLength == 0) continue;
      const uint8_t* pSrc = r.bInsert ? aabInserts[i].data() : abTable.data() + r.dwSrc;
      std::memcpy(ab.data() + r.dwDst, pSrc, r.dwLength);
    }
  }
  // Records may have written between the revised length and the rounded one. With length 9 and an
  // insert at 9 to 11, those three bytes go back to zero here.
  std::fill(ab.begin() + dwRevised, ab.end(), 0);
  return ab;
}

// A file holding only the table, with its own directory record in front, as
// Init reads it.
std::vector<uint8_t> TableFile(const std::vector<uint8_t>& abTable) {
  std::vector<uint8_t> abFile(16 + abTable.size());
  std::memcpy(abFile.data(), "CFF ", 4);
  // The offset counts from the start of the file, where the 16-byte record itself lies, so the
  // table begins at 16. That is why callers pass the same pointer to Init as record and as file.
  // The checksum field at 4 stays zero.
  WriteBE32(abFile.data() + 8, 16);
  WriteBE32(abFile.data() + 12, static_cast<uint32_t>(abTable.size()));
  std::memcpy(abFile.data() + 16, abTable.data(), abTable.size());
  return abFile;
}

// An entry with the records (inserts holding aabInserts[i]) in file order.
std::unique_ptr<CSabunTagObject> EntryWith(uint32_t dwRevised, const std::vector<CRecord>& aRecords,
                                           const std::vector<std::vector<uint8_t>>& aabInserts) {
  // aabInserts must have an element for every record, an empty one for copies, since both lists
  // are read with the same index.
  auto pEntry = coretest::Entry(dwRevised);
  for (size_t i = 0; i < aRecords.size(); ++i) {
    const CRecord& r = aRecords[i];
    if (r.bInsert) {
      coretest::AddInsert(pEntry.get(), r.dwDst, aabInserts[i]);
    } else {
      coretest::AddCopy(pEntry.get(), r.dwSrc, r.dwLength, r.dwDst);
    }
  }
  return pEntry;
}

struct CCase {
  // Becomes part of the generated test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* pszName;
  uint32_t dwRevised;
  std::vector<CRecord> aRecords;
};

class FastBuild : public ::testing::TestWithParam<CCase> {};

TEST_P(FastBuild, GivesTheReferenceBytesAndChecksum) {
  const CCase& c = GetParam();
  std::vector<uint8_t> abTable(40);
  // Installed bytes run from 0x80 to 0xA7, while the insert bytes made below stay under 0x80, so a
  // wrong byte in a failure shows which source it came from.
  for (size_t i = 0; i < abTable.size(); ++i) abTable[i] = static_cast<uint8_t>(0x80 + i);
  const std::vector<uint8_t> abFile = TableFile(abTable);
  CTagObject table;
  ASSERT_TRUE(table.Init(abFile.data(), abFile.data(), abFile.size()));

  std::vector<std::vector<uint8_t>> aabInserts(c.aRecords.size());
  for (size_t i = 0; i < c.aRecords.size(); ++i) {
    const CRecord& r = c.aRecords[i];
    if (!r.bInsert) continue;
    // The high digit names the record: the insert at index 1 holds 0x20, 0x21 and so on, which
    // tells two overlapping inserts apart.
    for (uint32_t k = 0; k < r.dwLength; ++k) aabInserts[i].push_back(static_cast<uint8_t>(0x10 * (i + 1) + k));
  }
  // The temporary entry is destroyed at the end of this statement, so the checks below look at the
  // table after its entry has gone.
  ASSERT_TRUE(table.BuildRevised(EntryWith(c.dwRevised, c.aRecords, aabInserts).get()));
  const std::vector<uint8_t> abExpected = Reference(abTable, c.aRecords, aabInserts, c.dwRevised);
  EXPECT_EQ(coretest::RevisedBuffer(table), abExpected);
  EXPECT_EQ(table.m_dwRevisedLength, c.dwRevised);
  // The sum stops at the revised length. Counting the zero padding would not change it.
  EXPECT_EQ(table.m_dwRevisedChecksum, ReferenceChecksum(abExpected.data(), c.dwRevised));
}

// Every record ends at or before the revised length rounded up to four, the limit the reference
// buffer relies on. In OverlapLaterInsertWins bytes 0 to 3 come from the first insert, 4 to 9 from
// the second and 10 to 15 from the copy. In RecordStraddlesTheRevisedLength the second copy writes
// 8 to 11 and only 8 and 9 survive.
INSTANTIATE_TEST_SUITE_P(
    Records, FastBuild,
    ::testing::Values(
        CCase{"TileInFileOrder", 20, {{false, 0, 8, 0}, {true, 0, 5, 8}, {false, 30, 7, 13}}},
        CCase{"TileOutOfOrderInsertsFirst", 18, {{true, 0, 3, 0}, {false, 2, 9, 9}, {false, 20, 6, 3}}},
        CCase{"GapsStayZero", 30, {{false, 5, 4, 2}, {true, 0, 3, 11}, {false, 0, 2, 25}}},
        CCase{"NothingAtAll", 13, {}},
        CCase{"ZeroLengthRecordsInside", 12, {{false, 0, 0, 4}, {false, 0, 12, 0}, {true, 0, 0, 6}}},
        CCase{"WritesIntoThePaddingAreDropped", 9, {{false, 0, 9, 0}, {true, 0, 3, 9}}},
        CCase{"RecordStraddlesTheRevisedLength", 10, {{false, 0, 8, 0}, {false, 20, 4, 8}}},
        CCase{"RecordWhollyInThePadding", 5, {{false, 0, 5, 0}, {true, 0, 2, 6}}},
        CCase{"TouchingEndsAreNotOverlaps", 16, {{false, 0, 4, 4}, {false, 10, 4, 0}, {true, 0, 8, 8}}},
        CCase{"OverlapLaterInsertWins", 16, {{true, 0, 6, 0}, {true, 0, 4, 4}, {false, 0, 16, 0}}},
        CCase{"OverlapOneByteAtTheEnd", 12, {{false, 0, 7, 0}, {false, 20, 6, 6}}},
        CCase{"OverlapCopiesLaterWins", 12, {{false, 0, 12, 0}, {false, 20, 3, 2}}}),
    [](const ::testing::TestParamInfo<CCase>& info) { return std::string(info.param.pszName); });

// Random record sets, disjoint and overlapping alike, against the reference.
TEST(FastBuildRandom, AgreesWithTheReference) {
  std::mt19937 rng(11);
  std::vector<uint8_t> abTable(64);
  // The 64 values are all different and none is zero, so a copy from a wrong offset or a gap left
  // in place of data cannot pass unnoticed.
  for (size_t i = 0; i < abTable.size(); ++i) abTable[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> abFile = TableFile(abTable);

  for (int nRound = 0; nRound < 2000; ++nRound) {
    CTagObject table;
    ASSERT_TRUE(table.Init(abFile.data(), abFile.data(), abFile.size()));
    const uint32_t dwRevised = rng() % 50;
    // Records are placed up to the rounded length, so some of them write into the padding that
    // must end up zero.
    const uint32_t dwRoom = static_cast<uint32_t>(RoundUp4(dwRevised));
    std::vector<CRecord> aRecords;
    std::vector<std::vector<uint8_t>> aabInserts;
    const int nRecords = static_cast<int>(rng() % 6);
    // Half the rounds lay records end to end, the others anywhere.
    const bool bTile = nRound % 2 == 0;
    uint32_t dwCursor = 0;
    for (int i = 0; i < nRecords && dwCursor <= dwRoom; ++i) {
      CRecord r{rng() % 2 == 0, 0, 0, 0};
      // A tiling round leaves a gap of 0 to 2 bytes on about one record in three. The other rounds
      // pick any start up to dwRoom, which makes overlaps and records out of order.
      r.dwDst = bTile ? dwCursor + (rng() % 3 == 0 ? rng() % 3 : 0) : rng() % (dwRoom + 1);
      // A gap can push the start past the room. Without this stop the unsigned subtraction below
      // would wrap and give a huge length.
      if (r.dwDst > dwRoom) break;
      r.dwLength = rng() % (dwRoom - r.dwDst + 1);
      if (!r.bInsert) {
        r.dwLength = std::min<uint32_t>(r.dwLength, static_cast<uint32_t>(abTable.size()));
        // The + 1 lets a copy end exactly at the end of the installed table: for 52 bytes the
        // start ranges from 0 to 12.
        r.dwSrc = rng() % (static_cast<uint32_t>(abTable.size()) - r.dwLength + 1);
      }
      dwCursor = r.dwDst + r.dwLength;
      std::vector<uint8_t> abData;
      // Setting the low bit keeps inserted bytes from being zero, so they differ from a gap. Bytes
      // are made for copies too, which keeps aabInserts in step with aRecords.
      for (uint32_t k = 0; k < r.dwLength; ++k) abData.push_back(static_cast<uint8_t>(rng() | 1));
      aRecords.push_back(r);
      aabInserts.push_back(abData);
    }
    ASSERT_TRUE(table.BuildRevised(EntryWith(dwRevised, aRecords, aabInserts).get())) << "round " << nRound;
    const std::vector<uint8_t> abExpected = Reference(abTable, aRecords, aabInserts, dwRevised);
    ASSERT_EQ(coretest::RevisedBuffer(table), abExpected) << "round " << nRound;
    ASSERT_EQ(table.m_dwRevisedChecksum, ReferenceChecksum(abExpected.data(), dwRevised)) << "round " << nRound;
  }
}

// Tables of several hundred KiB: the checksum is kept while the bytes are
// laid down, in chunks, so pieces must cross chunk boundaries here.
TEST(FastBuild, LargeTablesGiveTheReferenceChecksum) {
  std::mt19937 rng(5);
  // One more than a multiple of four, so the checksum ends in a partial word.
  const uint32_t dwInstalled = 300001;
  std::vector<uint8_t> abFile(16 + dwInstalled);
  std::memcpy(abFile.data(), "CFF ", 4);
  WriteBE32(abFile.data() + 8, 16);
  WriteBE32(abFile.data() + 12, dwInstalled);
  for (size_t i = 16; i < abFile.size(); ++i) abFile[i] = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> abTable(abFile.begin() + 16, abFile.end());

  CTagObject unchanged;
  ASSERT_TRUE(unchanged.Init(abFile.data(), abFile.data(), abFile.size()));
  // An entry left as constructed, with no records, stands for an unchanged table, so the expected
  // checksum is that of the installed bytes.
  CSabunTagObject same;
  ASSERT_TRUE(unchanged.BuildRevised(&same));
  EXPECT_EQ(unchanged.m_dwRevisedChecksum, ReferenceChecksum(abTable.data(), dwInstalled));

  // Copies and inserts of odd lengths at odd places, with a gap, in no order.
  const std::vector<CRecord> aRecords = {{false, 150001, 120003, 70007},
                                         {true, 0, 65541, 4},
                                         {false, 3, 70001, 200013},
                                         {true, 0, 3, 270014},
                                         {false, 9, 1, 0}};
  // The last insert covers 270014 to 270016 and so ends exactly here. Uncovered, and therefore
  // zero, are 1 to 3, 65545 to 70006 and 190010 to 200012.
  const uint32_t dwRevised = 270017;
  std::vector<std::vector<uint8_t>> aabInserts(aRecords.size());
  for (size_t i = 0; i < aRecords.size(); ++i) {
    if (!aRecords[i].bInsert) continue;
    for (uint32_t k = 0; k < aRecords[i].dwLength; ++k) aabInserts[i].push_back(static_cast<uint8_t>(rng()));
  }
  CTagObject changed;
  ASSERT_TRUE(changed.Init(abFile.data(), abFile.data(), abFile.size()));
  ASSERT_TRUE(changed.BuildRevised(EntryWith(dwRevised, aRecords, aabInserts).get()));
  const std::vector<uint8_t> abExpected = Reference(abTable, aRecords, aabInserts, dwRevised);
  EXPECT_TRUE(coretest::RevisedBuffer(changed) == abExpected);
  EXPECT_EQ(changed.m_dwRevisedChecksum, ReferenceChecksum(abExpected.data(), dwRevised));
}

TEST(FastBuild, UnchangedTableKeepsItsBytesAndZeroPadding) {
  for (uint32_t dwLength : {0u, 1u, 3u, 4u, 5u, 27u}) {
    std::vector<uint8_t> abFile(16 + dwLength + 8, 0xEE);  // bytes after the table are not its own
    std::memcpy(abFile.data(), "CFF ", 4);
    WriteBE32(abFile.data() + 8, 16);
    WriteBE32(abFile.data() + 12, dwLength);
    for (uint32_t i = 0; i < dwLength; ++i) abFile[16 + i] = static_cast<uint8_t>(0x30 + i);
    CTagObject table;
    ASSERT_TRUE(table.Init(abFile.data(), abFile.data(), abFile.size()));
    // The entry's revised length is not used for an unchanged table.
    ASSERT_TRUE(table.BuildRevised(coretest::Entry(999, false).get()));
    // For a length of 5 this is nine bytes: 0x30 to 0x34 and then four zeros. A build that copied
    // whole words from the file would bring in 0xEE instead.
    std::vector<uint8_t> abExpected(RoundUp4(dwLength) + 1, 0);
    std::memcpy(abExpected.data(), abFile.data() + 16, dwLength);
    EXPECT_EQ(coretest::RevisedBuffer(table), abExpected) << dwLength;
    EXPECT_EQ(table.m_dwRevisedLength, dwLength);
    EXPECT_EQ(table.m_dwRevisedChecksum, ReferenceChecksum(abExpected.data(), dwLength));
  }
}

}  // namespace
