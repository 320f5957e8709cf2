// Fields of the revised font that the other assembly fixtures cannot tell
// apart: the offset table's search fields, the licence string each name ID 13
// record takes, the checksums summed here without the library, and the table
// FindTable picks when the directory names a tag twice.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"

namespace {

EBuild Build(const std::vector<uint8_t>& abInstalled, const std::vector<uint8_t>& abPatch,
             std::vector<uint8_t>* pabOut) {
  COpenTypeManager manager;
  return manager.BuildRevisedBytes(abInstalled.data(), abInstalled.size(), abPatch.data(), abPatch.size(), pabOut);
}

// The OpenType sum of n bytes, byte by byte: each byte weighted by its place
// in its big-endian word, a short last word taken as zero-padded.
uint32_t PlainSum(const uint8_t* p, size_t n) {
  uint32_t dwSum = 0;
  for (size_t i = 0; i < n; ++i) dwSum += static_cast<uint32_t>(p[i]) << (24 - 8 * (i % 4));
  return dwSum;
}

uint32_t Get32(const std::vector<uint8_t>& ab, size_t at) {
  return (uint32_t{ab[at]} << 24) | (uint32_t{ab[at + 1]} << 16) | (uint32_t{ab[at + 2]} << 8) | ab[at + 3];
}

void Put16(std::vector<uint8_t>* pab, size_t at, uint16_t w) {
  (*pab)[at] = static_cast<uint8_t>(w >> 8);
  (*pab)[at + 1] = static_cast<uint8_t>(w);
}

void Put32(std::vector<uint8_t>* pab, size_t at, uint32_t dw) {
  for (int i = 0; i < 4; ++i) (*pab)[at + i] = static_cast<uint8_t>(dw >> (24 - 8 * i));
}

// Offset of the directory record tagged pszTag (first in directory order),
// or 0 when there is none.
size_t RecordAt(const std::vector<uint8_t>& abFont, const char* pszTag) {
  const size_t nTables = (size_t{abFont[4]} << 8) | abFont[5];
  for (size_t i = 0; i < nTables; ++i) {
    if (std::memcmp(&abFont[12 + 16 * i], pszTag, 4) == 0) return 12 + 16 * i;
  }
  return 0;
}

// Sets head checkSumAdjustment so that the whole font sums to 0xB1B0AFBA,
// the field taken as zero.
void SetAdjustment(std::vector<uint8_t>* pabFont) {
  const size_t nHead = Get32(*pabFont, RecordAt(*pabFont, "head") + 8);
  Put32(pabFont, nHead + 8, 0);
  Put32(pabFont, nHead + 8, 0xB1B0AFBAu - PlainSum(pabFont->data(), pabFont->size()));
}

// ---- offset table ------------------------------------------------------------

struct CSearchFields {
  const char* m_pszName;
  uint16_t m_wSearchRange;
  uint16_t m_wEntrySelector;
  uint16_t m_wRangeShift;
};

class OffsetTable : public ::testing::TestWithParam<CSearchFields> {};

// searchRange, entrySelector and rangeShift are the installed font's, byte for
// byte, even where they do not follow from numTables.
TEST_P(OffsetTable, SearchFieldsAreTheInstalledFontsAsTheyStand) {
  const CSearchFields& c = GetParam();
  const mfx::CFixture f = mfx::MakeFixture();
  std::vector<uint8_t> abInstalled = f.Installed();
  Put16(&abInstalled, 6, c.m_wSearchRange);
  Put16(&abInstalled, 8, c.m_wEntrySelector);
  Put16(&abInstalled, 10, c.m_wRangeShift);
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(abInstalled, mfx::MakePatch(f), &abOut));
  ASSERT_GE(abOut.size(), 12u);
  EXPECT_EQ(0, std::memcmp(&abInstalled[0], &abOut[0], 12));

  std::vector<uint8_t> abExpected = f.Expected();
  Put16(&abExpected, 6, c.m_wSearchRange);
  Put16(&abExpected, 8, c.m_wEntrySelector);
  Put16(&abExpected, 10, c.m_wRangeShift);
  SetAdjustment(&abExpected);
  EXPECT_EQ("same", mtu::FirstDifference(abExpected, abOut));
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, OffsetTable,
    ::testing::Values(CSearchFields{"Unusual", 0x1234, 7, 3}, CSearchFields{"Zeros", 0, 0, 0},
                      CSearchFields{"AllOnes", 0xFFFF, 0xFFFF, 0xFFFF}),
    [](const ::testing::TestParamInfo<CSearchFields>& info) { return std::string(info.param.m_pszName); });

// ---- licence strings by platform ---------------------------------------------

enum ELicence { kMac, kWin, kNone };

struct CRecordCase {
  const char* m_pszName;
  uint16_t m_wPlatformID, m_wEncodingID, m_wLanguageID, m_wNameID;
  size_t m_nLength;    // of the revised record
  ELicence m_licence;  // the installed string it must carry (kNone: kept)
};

// The installed strings: Macintosh 40 bytes, Windows 300 bytes.
const CRecordCase kRecordCases[] = {
    {"UnicodeShorterCutsWindows", 0, 3, 0, 13, 20, kWin},
    {"UnicodeLongerZeroFillsWindows", 0, 4, 0, 13, 320, kWin},
    {"IsoGetsWindows", 2, 1, 0, 13, 300, kWin},
    {"WindowsOtherEncodingGetsWindows", 3, 10, 0x0409, 13, 50, kWin},
    {"MacRomanLanguage11ZeroFillsMac", 1, 0, 11, 13, 56, kMac},
    {"MacJapaneseEncodingCutsMac", 1, 1, 0, 13, 9, kMac},
    {"MacJapaneseLanguage11GetsMac", 1, 1, 11, 13, 40, kMac},
    {"MacOneByteGetsMac", 1, 25, 33, 13, 1, kMac},
    {"UnicodeOtherNameKept", 0, 3, 0, 14, 24, kNone},
    {"MacOtherNameKept", 1, 1, 11, 12, 24, kNone},
};

// Release text of n bytes, distinct for every record so that a string that
// lands in the wrong record shows.
std::vector<uint8_t> ReleaseText(size_t nRecord, size_t n) {
  return mfx::Licence("Release " + std::to_string(nRecord) + " ", n);
}

// The revised name table: the usual records first (fifth is the full name),
// then one record per case, in table order.
std::vector<uint8_t> CaseNameTable(const std::string& strFullName, const std::vector<uint8_t>& abMac,
                                   const std::vector<uint8_t>& abWin, bool bExpected) {
  using fixture::MacName;
  using fixture::WinName;
  std::vector<fixture::CNameRecordSpec> aNames = {
      MacName(0, "Copyright"),  MacName(1, "Fixture Sans"), MacName(2, "Regular"),
      MacName(3, "Unique"),     MacName(4, strFullName),    WinName(4, strFullName),
  };
  for (size_t i = 0; i < sizeof(kRecordCases) / sizeof(kRecordCases[0]); ++i) {
    const CRecordCase& c = kRecordCases[i];
    std::vector<uint8_t> ab = ReleaseText(i, c.m_nLength);
    if (bExpected && c.m_licence != kNone) ab = mfx::Resized(c.m_licence == kMac ? abMac : abWin, c.m_nLength);
    aNames.push_back({c.m_wPlatformID, c.m_wEncodingID, c.m_wLanguageID, c.m_wNameID, ab});
  }
  return fixture::MakeNameTable(aNames);
}

// Each name ID 13 record takes the Macintosh string when its platform is 1,
// whatever its encoding and language, and the Windows string on any other
// platform: the string's first bytes when the record is shorter, the whole
// string and then zeros when it is longer. Other records keep their bytes.
TEST(LicenceByPlatform, EachRecordGetsItsPlatformsStringAtItsOwnLength) {
  mfx::CFixture f = mfx::MakeFixture();
  const std::vector<uint8_t> abMac = mfx::Licence("Serial 0042-17 Mac", 40);
  const std::vector<uint8_t> abWin = mfx::Licence("Serial 0042-17 Win", 300);
  *mfx::FindTable(f.m_aInstalled, "name") = mfx::NameTable(f.m_strFullName, "Version 1.000", abMac, abWin);
  *mfx::FindTable(f.m_aRevised, "name") = CaseNameTable(f.m_strFullName, abMac, abWin, false);
  *mfx::FindTable(f.m_aExpected, "name") = CaseNameTable(f.m_strFullName, abMac, abWin, true);
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), mfx::MakePatch(f), &abOut));

  // Record by record, for a failure that names the case.
  const size_t nRecord = RecordAt(abOut, "name");
  ASSERT_NE(0u, nRecord);
  const size_t nTable = Get32(abOut, nRecord + 8);
  const size_t nStrings = nTable + ((size_t{abOut[nTable + 4]} << 8) | abOut[nTable + 5]);
  for (size_t i = 0; i < sizeof(kRecordCases) / sizeof(kRecordCases[0]); ++i) {
    const CRecordCase& c = kRecordCases[i];
    SCOPED_TRACE(c.m_pszName);
    const size_t nAt = nTable + 6 + 12 * (6 + i);
    const size_t nLength = (size_t{abOut[nAt + 8]} << 8) | abOut[nAt + 9];
    const size_t nOffset = (size_t{abOut[nAt + 10]} << 8) | abOut[nAt + 11];
    ASSERT_EQ(c.m_nLength, nLength);
    ASSERT_LE(nStrings + nOffset + nLength, abOut.size());
    const std::vector<uint8_t> abGot(abOut.begin() + nStrings + nOffset, abOut.begin() + nStrings + nOffset + nLength);
    std::vector<uint8_t> abWant = ReleaseText(i, c.m_nLength);
    if (c.m_licence == kMac) abWant = mfx::Resized(abMac, c.m_nLength);
    if (c.m_licence == kWin) abWant = mfx::Resized(abWin, c.m_nLength);
    EXPECT_EQ("same", mtu::FirstDifference(abWant, abGot));
  }
  // And nothing else changed: the whole font, name checksum and adjustment included.
  EXPECT_EQ("same", mtu::FirstDifference(f.Expected(), abOut));
}

// Licence records whose strings overlap (and many naming one string): each
// is written in table order, a later one winning where they overlap, as a
// plain loop over the records would write them.
TEST(LicenceByPlatform, OverlappingRecordsLaterOneWins) {
  mfx::CFixture f = mfx::MakeFixture();
  const std::vector<uint8_t> abMac = mfx::Licence("Serial 0042-17 Mac", 40);
  const std::vector<uint8_t> abWin = mfx::Licence("Serial 0042-17 Win", 300);
  *mfx::FindTable(f.m_aInstalled, "name") = mfx::NameTable(f.m_strFullName, "Version 1.000", abMac, abWin);
  // Five names, then name ID 13 records over one 96-byte string storage:
  // (platform, encoding, language, length, offset).
  const std::vector<std::array<uint16_t, 5>> aLicences = {
      {1, 0, 0, 20, 0}, {3, 1, 0x409, 20, 10}, {1, 0, 0, 3, 5}, {3, 1, 0x411, 60, 25}, {1, 0, 0, 96, 0},
      {3, 1, 0x409, 8, 90}, {1, 0, 0, 8, 88}, {1, 0, 0, 8, 88}};
  const std::string strName = f.m_strFullName;
  const size_t nRecords = 5 + aLicences.size(), nStrings = 6 + 12 * nRecords;
  std::vector<uint8_t> abName(nStrings + 96 + strName.size(), 'x');
  WriteBE16(&abName[0], 0);
  WriteBE16(&abName[2], static_cast<uint16_t>(nRecords));
  WriteBE16(&abName[4], static_cast<uint16_t>(nStrings));
  for (size_t i = 0; i < nRecords; ++i) {
    uint8_t* r = &abName[6 + 12 * i];
    if (i < 5) {
      // Names 0-4, all the full name (the fifth is the one read).
      const uint16_t aw[6] = {1, 0, 0, static_cast<uint16_t>(i), static_cast<uint16_t>(strName.size()), 96};
      for (int k = 0; k < 6; ++k) WriteBE16(r + 2 * k, aw[k]);
    } else {
      const auto& l = aLicences[i - 5];
      const uint16_t aw[6] = {l[0], l[1], l[2], 13, l[3], l[4]};
      for (int k = 0; k < 6; ++k) WriteBE16(r + 2 * k, aw[k]);
    }
  }
  std::copy(strName.begin(), strName.end(), abName.begin() + static_cast<std::ptrdiff_t>(nStrings + 96));
  *mfx::FindTable(f.m_aRevised, "name") = abName;
  // What a plain loop writes.
  std::vector<uint8_t> abWant = abName;
  for (const auto& l : aLicences) {
    const std::vector<uint8_t>& abLicence = l[0] == 1 ? abMac : abWin;
    for (size_t k = 0; k < l[3]; ++k) abWant[nStrings + l[4] + k] = k < abLicence.size() ? abLicence[k] : 0;
  }
  *mfx::FindTable(f.m_aExpected, "name") = abWant;
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), mfx::MakePatch(f), &abOut));
  EXPECT_EQ("same", mtu::FirstDifference(f.Expected(), abOut));
}

// ---- checksums, summed here --------------------------------------------------

struct CChecksumCase {
  const char* m_pszName;
  mfx::CLicenceLengths m_lengths;
  size_t m_nPostLength;
  size_t m_nTrim;  // bytes taken off the revised font's length in the patch
};

class RevisedChecksums : public ::testing::TestWithParam<CChecksumCase> {};

// The whole revised font sums to 0xB1B0AFBA, each directory checksum is the
// sum of its table (head with checkSumAdjustment at zero), and the stale
// adjustment the release's head carried is gone. Every sum is taken byte by
// byte here, not by the library's checksum function.
TEST_P(RevisedChecksums, HoldWhenSummedByteByByte) {
  const CChecksumCase& c = GetParam();
  const mfx::CFixture f = mfx::MakeFixture(c.m_lengths, c.m_nPostLength);
  std::vector<uint8_t> abPatch = mfx::MakePatch(f);
  Put32(&abPatch, mfx::kPatchRevisedLengthAt, Get32(abPatch, mfx::kPatchRevisedLengthAt) - static_cast<uint32_t>(c.m_nTrim));
  std::vector<uint8_t> abOut;
  ASSERT_EQ(EBuild::kOk, Build(f.Installed(), abPatch, &abOut));
  EXPECT_EQ(0xB1B0AFBAu, PlainSum(abOut.data(), abOut.size()));

  const size_t nTables = (size_t{abOut[4]} << 8) | abOut[5];
  ASSERT_EQ(f.m_aRevised.size(), nTables);
  for (size_t i = 0; i < nTables; ++i) {
    const size_t nRecord = 12 + 16 * i;
    const std::string strTag(reinterpret_cast<const char*>(&abOut[nRecord]), 4);
    SCOPED_TRACE(strTag);
    const size_t nOffset = Get32(abOut, nRecord + 8);
    const size_t nLength = Get32(abOut, nRecord + 12);
    ASSERT_LE(nOffset + nLength, abOut.size());
    std::vector<uint8_t> abTable(abOut.begin() + nOffset, abOut.begin() + nOffset + nLength);
    if (strTag == "head") {
      EXPECT_NE(0xDEADBEEFu, Get32(abTable, 8));
      Put32(&abTable, 8, 0);
    }
    EXPECT_EQ(PlainSum(abTable.data(), abTable.size()), Get32(abOut, nRecord + 4));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, RevisedChecksums,
    ::testing::Values(CChecksumCase{"Fixture", {}, 32, 0},
                      CChecksumCase{"LicencesCutAndPadded", {40, 300, 64, 400, false}, 32, 0},
                      CChecksumCase{"OddLengthName", {41, 300, 63, 127, false}, 32, 0},
                      // The last word is partial: it counts zero-padded.
                      CChecksumCase{"LengthTwoPastAWord", {}, 30, 2},
                      CChecksumCase{"LengthThreePastAWord", {}, 29, 3}),
    [](const ::testing::TestParamInfo<CChecksumCase>& info) { return std::string(info.param.m_pszName); });

// ---- FindTable on a directory that names a tag twice ------------------------

struct CDuplicateCase {
  const char* m_pszName;
  std::vector<std::string> m_astrTags;  // directory order
  const char* m_pszTag;
  int m_nFirst;  // directory index FindTable must give
};

class DuplicateTags : public ::testing::TestWithParam<CDuplicateCase> {};

// The installed file read from disk: FindTable gives the first record in
// directory order carrying the tag, with that record's table bytes.
TEST_P(DuplicateTags, FirstRecordInDirectoryOrderWins) {
  const CDuplicateCase& c = GetParam();
  fixture::CFontBuilder builder;
  std::vector<std::vector<uint8_t>> aabTables;
  for (size_t i = 0; i < c.m_astrTags.size(); ++i) {
    // Lengths differ per record, so the table found tells its record.
    aabTables.push_back(c.m_astrTags[i] == "head" ? fixture::MakeHeadTable(0x00010000)
                                                   : fixture::Pattern(8 + 4 * i, static_cast<uint8_t>(0x20 + i)));
    builder.Add(c.m_astrTags[i].c_str(), aabTables.back());
  }
  mtu::CTempDir dir;
  const std::string strPath = dir.File("dup.otf");
  mtu::WriteBytes(strPath, builder.Build());
  COpenTypeManager manager;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  const CTagObject* pFound = manager.FindTable(c.m_pszTag);
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(c.m_nFirst, pFound->m_nDirIndex);
  const std::vector<uint8_t>& abWant = aabTables[static_cast<size_t>(c.m_nFirst)];
  ASSERT_EQ(abWant.size(), pFound->m_dwLength);
  EXPECT_EQ(0, std::memcmp(abWant.data(), pFound->m_pTableData, abWant.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Manager, DuplicateTags,
    ::testing::Values(CDuplicateCase{"FirstAndLast", {"name", "head", "name"}, "name", 0},
                      CDuplicateCase{"Adjacent", {"head", "post", "post", "maxp"}, "post", 1},
                      CDuplicateCase{"ThreeTimes", {"CFF ", "cmap", "CFF ", "head", "CFF "}, "CFF ", 0},
                      CDuplicateCase{"AfterOthers", {"head", "hhea", "hmtx", "OS/2", "hmtx"}, "hmtx", 2}),
    [](const ::testing::TestParamInfo<CDuplicateCase>& info) { return std::string(info.param.m_pszName); });

}  // namespace
