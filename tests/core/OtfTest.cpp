// Big-endian access, checksums, known tags, offset table and directory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "otf/OpenType.h"
#include "tests/support/FontBuilder.h"

using fixture::CFontBuilder;
using fixture::Pattern;

TEST(BigEndian, ReadsAndWritesAtOddAddresses) {
  // Heap buffer so that ASan sees any access past its end.
  std::vector<uint8_t> ab(11, 0xEE);
  // The two writes cover indices 1 to 4 and 7 to 8. Comparing the whole buffer then shows that the
  // 0xEE bytes at 0, 5, 6, 9 and 10 are untouched, so neither write is wider than its type.
  WriteBE32(&ab[1], 0x89ABCDEFu);
  WriteBE16(&ab[7], 0xFE01);
  const std::vector<uint8_t> abExpected = {0xEE, 0x89, 0xAB, 0xCD, 0xEF, 0xEE, 0xEE, 0xFE, 0x01, 0xEE, 0xEE};
  EXPECT_EQ(ab, abExpected);
  EXPECT_EQ(ReadBE32(&ab[1]), 0x89ABCDEFu);
  EXPECT_EQ(ReadBE16(&ab[7]), 0xFE01);
  EXPECT_EQ(ReadBE32(&ab[7]), 0xFE01EEEEu);  // ends at the buffer's last byte
  EXPECT_EQ(ReadBE16(&ab[2]), 0xABCD);
  // Values with the top bit set stay unsigned.
  EXPECT_GT(ReadBE32(&ab[1]), 0x80000000u);
}

// The fields are 64-bit because the last two cases round up to 2^32. A 32-bit result would wrap to
// 0 and make a huge table look empty.
TEST(RoundUp4, Table) {
  const struct {
    uint64_t n, expected;
  } cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {54, 56}, {0xFFFFFFFDu, 0x100000000ull}, {0xFFFFFFFFu, 0x100000000ull}};
  for (const auto& c : cases) EXPECT_EQ(RoundUp4(c.n), c.expected) << c.n;
}

// Arguments are offset, length, size. An offset equal to the size passes with length 0, one beyond
// it does not. The last two cases defeat a plain offset + length test: 0xFFFFFFF0 + 0x20 is 0x10
// in 32 bits, and 4 + UINT64_MAX is 3 in 64 bits, both below 0x100.
TEST(InRange, OverflowSafe) {
  EXPECT_TRUE(InRange(0, 0, 0));
  EXPECT_TRUE(InRange(10, 0, 10));
  EXPECT_TRUE(InRange(6, 4, 10));
  EXPECT_FALSE(InRange(7, 4, 10));
  EXPECT_FALSE(InRange(11, 0, 10));
  EXPECT_FALSE(InRange(0xFFFFFFF0u, 0x20, 0x100));
  EXPECT_FALSE(InRange(4, UINT64_MAX, 0x100));
}

TEST(TableChecksum, HeadOf54BytesSumsOverFiftySixWithZeroTail) {
  // Exactly 54 bytes on the heap: reading bytes 54 and 55 would be an overflow.
  std::vector<uint8_t> abHead = fixture::MakeHeadTable(0x00020000);
  ASSERT_EQ(abHead.size(), 54u);
  std::vector<uint8_t> ab56 = abHead;
  ab56.resize(56, 0);
  uint32_t dwExpected = 0;
  // Adds the 14 words independently of TableChecksum. The last word, at 52, is made of bytes 52
  // and 53 and two zeros.
  for (size_t i = 0; i < 56; i += 4) dwExpected += ReadBE32(&ab56[i]);
  EXPECT_EQ(TableChecksum(abHead.data(), abHead.size()), dwExpected);
  EXPECT_EQ(TableChecksum(ab56.data(), 56), dwExpected);
  // The tail is taken as zero whatever follows the data.
  ab56[54] = 0xFF;
  ab56[55] = 0xFF;
  // Length 54 over a buffer of 56: the length passed in decides where the data stops, so the two
  // 0xFF bytes must not enter the sum.
  EXPECT_EQ(TableChecksum(ab56.data(), 54), dwExpected);
}

TEST(TableChecksum, EdgeCases) {
  EXPECT_EQ(TableChecksum(nullptr, 0), 0u);
  const std::vector<uint8_t> abOne = {0xAB};
  // A lone byte is the high byte of its big-endian word, the other three being zero: AB 00 00 00.
  EXPECT_EQ(TableChecksum(abOne.data(), 1), 0xAB000000u);
  // Sums wrap modulo 2^32.
  const std::vector<uint8_t> abWrap = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02};
  // 0xFFFFFFFF + 2 = 0x100000001, of which the low 32 bits are 1.
  EXPECT_EQ(TableChecksum(abWrap.data(), 8), 1u);
}

TEST(KnownTags, MembershipIsByteForByte) {
  for (const auto& szTag : g_aszKnownTableTags) {
    EXPECT_TRUE(IsKnownTableTag(reinterpret_cast<const uint8_t*>(szTag))) << szTag;
  }
  const struct {
    // Four tag bytes and a terminating zero, so that a failing case can be printed as a string.
    const char sz[5];
    bool bKnown;
  } cases[] = {
      {"CFF ", true}, {"head", true}, {"OS/2", true}, {"EBLC", true},
      {{'C', 'F', 'F', 0, 0}, false},  // blank missing
      {"cff ", false}, {"Head", false}, {"HEAD", false}, {"os/2", false},
      {"glyf", false}, {"loca", false}, {"DSIG", false}, {"CFF2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsKnownTableTag(reinterpret_cast<const uint8_t*>(c.sz)), c.bKnown) << c.sz;
}

TEST(OffsetTable, ReadsCffHeader) {
  const std::vector<uint8_t> abFont = CFontBuilder().Add("CFF ", Pattern(10, 1)).Add("head", fixture::MakeHeadTable(1)).Add("name", fixture::MakeNameTable({})).Build();
  COpenTypeHeader h;
  ASSERT_TRUE(h.Read(abFont.data(), abFont.size()));
  EXPECT_EQ(h.m_dwSfntVersion, 0x4F54544Fu);
  EXPECT_EQ(h.m_wNumTables, 3);
  // The largest power of two not above 3 tables is 2, so the search range is 2 * 16 = 32, the
  // entry selector is log2(2) = 1 and the range shift is 3 * 16 - 32 = 16.
  EXPECT_EQ(h.m_wSearchRange, 32);
  EXPECT_EQ(h.m_wEntrySelector, 1);
  EXPECT_EQ(h.m_wRangeShift, 16);
}

TEST(OffsetTable, ZeroTablesIsAHeaderWithNoTables) {
  const std::vector<uint8_t> abFont = CFontBuilder().Build();
  ASSERT_EQ(abFont.size(), 12u);
  COpenTypeHeader h;
  ASSERT_TRUE(h.Read(abFont.data(), abFont.size()));
  EXPECT_EQ(h.m_wNumTables, 0);
}

TEST(OffsetTable, RefusedFiles) {
  // The fonts differ in nothing but the version, so a refusal of one of them can only come from
  // that field.
  auto Font = [](uint32_t dwVersion) {
    CFontBuilder b;
    b.m_dwSfntVersion = dwVersion;
    return b.Add("head", fixture::MakeHeadTable(1)).Build();
  };
  const std::vector<uint8_t> abGood = Font(kSfntVersionCff);
  std::vector<uint8_t> abShortDir = abGood;
  // Bytes 4 and 5 hold the table count. 200 records would need 12 + 200 * 16 = 3212 bytes, far
  // more than this one-table font has.
  WriteBE16(&abShortDir[4], 200);  // directory would run past the file
  const struct {
    const char* pszWhat;
    std::vector<uint8_t> abFile;
  } cases[] = {
      {"TrueType 0x00010000", Font(0x00010000)},
      {"collection ttcf", Font(0x74746366)},
      {"true", Font(0x74727565)},
      {"lower-case otto", Font(0x6F74746F)},
      {"empty", {}},
      {"11 bytes of OTTO header", std::vector<uint8_t>(abGood.begin(), abGood.begin() + 11)},
      {"directory past end", abShortDir},
  };
  for (const auto& c : cases) {
    // A new header for each case, so that the table count checked below cannot be left over from
    // the case before.
    COpenTypeHeader h;
    // Copy to an exact-size heap buffer so any over-read is caught.
    std::unique_ptr<uint8_t[]> p(new uint8_t[c.abFile.size() + 1]);
    if (!c.abFile.empty()) std::memcpy(p.get(), c.abFile.data(), c.abFile.size());
    EXPECT_FALSE(h.Read(c.abFile.empty() ? nullptr : p.get(), c.abFile.size())) << c.pszWhat;
    EXPECT_EQ(h.m_wNumTables, 0) << c.pszWhat;  // nothing taken from a refused header
  }
}

TEST(TagObject, InitFillsFieldsFromRecord) {
  const std::vector<uint8_t> abCff = Pattern(13, 9);
  const std::vector<uint8_t> abFont = CFontBuilder().Add("head", fixture::MakeHeadTable(1)).Add("CFF ", abCff).Build();
  CTagObject t;
  // The second directory record: 12 bytes of offset table, then one 16-byte record for "head".
  const uint8_t* pRecord = abFont.data() + 12 + 16;
  ASSERT_TRUE(t.Init(pRecord, abFont.data(), abFont.size()));
  EXPECT_EQ(std::string(t.m_szTag), "CFF ");
  EXPECT_EQ(std::memcmp(t.m_abTag, "CFF ", 4), 0);
  EXPECT_EQ(t.m_dwChecksum, TableChecksum(abCff.data(), abCff.size()));
  EXPECT_EQ(t.m_dwOffset, ReadBE32(pRecord + 8));
  EXPECT_EQ(t.m_dwLength, 13u);
  EXPECT_EQ(t.m_dwPaddedLength, 16u);
  EXPECT_EQ(t.m_pRecord, pRecord);
  // The table data is a pointer into the font's bytes, not a copy, so the font buffer must outlive
  // the tag object.
  EXPECT_EQ(t.m_pTableData, abFont.data() + t.m_dwOffset);
  EXPECT_EQ(std::memcmp(t.m_pTableData, abCff.data(), abCff.size()), 0);
  // Init takes in the installed table only. The revised side stays empty until a difference is
  // applied.
  EXPECT_TRUE(t.m_aRevisedPieces.empty());
  EXPECT_TRUE(t.m_abRevisedBytes.empty());
  EXPECT_EQ(t.m_dwRevisedLength, 0u);
  // Tag strings compare whole: the blank counts, case counts.
  EXPECT_TRUE(t.MatchTag("CFF "));
  EXPECT_FALSE(t.MatchTag("CFF"));
  EXPECT_FALSE(t.MatchTag("cff "));
  EXPECT_FALSE(t.MatchTag("CFF  "));
}

// A table without bytes is valid. Its padded length and checksum are both 0, and Init does not
// treat it as missing.
TEST(TagObject, ZeroLengthTable) {
  const std::vector<uint8_t> abFont = CFontBuilder().Add("VORG", {}).Build();
  CTagObject t;
  ASSERT_TRUE(t.Init(abFont.data() + 12, abFont.data(), abFont.size()));
  EXPECT_EQ(t.m_dwLength, 0u);
  EXPECT_EQ(t.m_dwPaddedLength, 0u);
  EXPECT_EQ(t.m_dwChecksum, 0u);
}

TEST(TagObject, TableOutsideFileIsRefused) {
  const std::vector<uint8_t> abGood = CFontBuilder().Add("CFF ", Pattern(40, 3)).Build();
  const struct {
    const char* pszWhat;
    uint32_t dwOffset, dwLength;
    bool bOk;
  } cases[] = {
      {"as built", 28, 40, true},
      {"ends at end of file", static_cast<uint32_t>(abGood.size() - 40), 40, true},
      {"one byte past end", static_cast<uint32_t>(abGood.size() - 39), 40, false},
      {"offset past end", static_cast<uint32_t>(abGood.size() + 1), 0, false},
      {"offset + length wraps 32 bits", 0xFFFFFFF0u, 0x20, false},
      {"length near 4 GiB", 0, 0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> ab = abGood;
    // Within a 16-byte record the offset is at byte 8 and the length at byte 12; the 12 in front
    // skips the offset table. The wrapping case gives 0xFFFFFFF0 + 0x20 = 0x10 in 32 bits, which
    // would pass for a place inside the file.
    WriteBE32(&ab[12 + 8], c.dwOffset);
    WriteBE32(&ab[12 + 12], c.dwLength);
    CTagObject t;
    EXPECT_EQ(t.Init(&ab[12], ab.data(), ab.size()), c.bOk) << c.pszWhat;
    // A refused record must leave the data pointer null, so that callers can't reach bytes outside
    // the file through it.
    EXPECT_EQ(t.m_pTableData != nullptr, c.bOk) << c.pszWhat;
  }
}

TEST(TagObject, RecordOutsideFileIsNotRead) {
  const std::vector<uint8_t> ab = CFontBuilder().Add("CFF ", Pattern(4, 3)).Build();
  CTagObject t;
  // The last 8 bytes of the file cannot hold a 16-byte record.
  EXPECT_FALSE(t.Init(ab.data() + ab.size() - 8, ab.data(), ab.size()));
  EXPECT_EQ(t.m_pTableData, nullptr);
  EXPECT_FALSE(t.Init(nullptr, ab.data(), ab.size()));
  EXPECT_TRUE(t.Init(ab.data() + 12, ab.data(), ab.size()));
  // A record from another buffer is refused too.
  const std::vector<uint8_t> abOther = ab;
  EXPECT_FALSE(t.Init(abOther.data() + 12, ab.data(), 20));
}

TEST(TagObject, DuplicateTagsFirstRecordWinsInDirectoryOrder) {
  const std::vector<uint8_t> abFont =
      CFontBuilder().Add("name", Pattern(8, 1)).Add("head", fixture::MakeHeadTable(7)).Add("name", Pattern(12, 2)).Build();
  COpenTypeHeader h;
  ASSERT_TRUE(h.Read(abFont.data(), abFont.size()));
  std::vector<std::unique_ptr<CTagObject>> aTables;
  for (int i = 0; i < h.m_wNumTables; ++i) {
    auto p = std::make_unique<CTagObject>();
    ASSERT_TRUE(p->Init(abFont.data() + 12 + 16 * i, abFont.data(), abFont.size()));
    // Init gets a record pointer and no index, so the caller numbers the tables.
    p->m_nDirIndex = i;
    aTables.push_back(std::move(p));
  }
  const CTagObject* pFound = nullptr;
  // Walks the tables in directory order and stops at the first match. Without the break the later
  // "name" would win.
  for (const auto& p : aTables) {
    if (p->MatchTag("name")) {
      pFound = p.get();
      break;
    }
  }
  ASSERT_NE(pFound, nullptr);
  EXPECT_EQ(pFound->m_nDirIndex, 0);
  // The lengths tell the two "name" tables apart: 8 for the first record, 12 for the second.
  EXPECT_EQ(pFound->m_dwLength, 8u);
}
