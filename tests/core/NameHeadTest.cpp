// head and name decoding: fontRevision, font name (fifth record), licence
// strings, and tables that are unreadable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "otf/OpenType.h"
#include "tests/support/FontBuilder.h"

using fixture::CFontBuilder;
using fixture::CNameRecordSpec;
using fixture::MacName;
using fixture::WinName;

namespace {

// The font's only table, as a font file held in an exact-size heap buffer.
std::vector<uint8_t> OneTableFont(const char* pszTag, const std::vector<uint8_t>& abTable) {
  return CFontBuilder().Add(pszTag, abTable).Build();
}

// T needs Init and Read as the table classes have them. Init must come first, since it takes the
// directory record that says where the table lies.
template <class T>
bool ReadOnlyTable(T* pTable, const std::vector<uint8_t>& abFont) {
  // With a single table its record directly follows the 12-byte header. The result of Init is
  // passed over on purpose: the tests of bad tables want to see that Read fails as well.
  pTable->Init(abFont.data() + 12, abFont.data(), abFont.size());
  return pTable->Read(abFont.data(), abFont.size());
}

std::vector<uint8_t> NameFont(const std::vector<CNameRecordSpec>& aRecords) {
  return OneTableFont("name", fixture::MakeNameTable(aRecords));
}

// Puts the record under test in fifth place, the one GetFontName reads. The four fillers differ
// from every expected name, so taking the wrong record makes the test fail.
std::vector<CNameRecordSpec> FourThenFifth(const CNameRecordSpec& fifth) {
  return {MacName(0, "c"), MacName(1, "f"), MacName(2, "s"), MacName(3, "u"), fifth};
}

}  // namespace

TEST(HeadTable, DecodesFieldsAndKeepsDatesRaw) {
  // As a 16.16 fixed-point number this revision is about 2.1, with both halves in use, so swapped
  // or dropped halves would show.
  const std::vector<uint8_t> abHead = fixture::MakeHeadTable(0x0002199A);
  const std::vector<uint8_t> abFont = OneTableFont("head", abHead);
  CTagHeadObject t;
  ASSERT_TRUE(ReadOnlyTable(&t, abFont));
  const CHeadInfoObject& h = t.m_HeadInfo;
  EXPECT_EQ(h.m_dwVersion, 0x00010000u);
  EXPECT_EQ(h.m_dwFontRevision, 0x0002199Au);
  // The expected value is read from the built font and not from abHead, so the check holds
  // whatever adjustment the finished file carries.
  EXPECT_EQ(h.m_dwCheckSumAdjustment, ReadBE32(abFont.data() + t.m_dwOffset + 8));
  EXPECT_EQ(h.m_dwMagicNumber, 0x5F0F3CF5u);
  EXPECT_EQ(h.m_wFlags, 3);
  EXPECT_EQ(h.m_wUnitsPerEm, 1000);
  // The two dates are compared as eight stored bytes each, so a decoder that changed their byte
  // order would fail here.
  EXPECT_EQ(std::memcmp(h.m_abCreated, &abHead[20], 8), 0);
  EXPECT_EQ(std::memcmp(h.m_abModified, &abHead[28], 8), 0);
  // Negative bounds check that the fields are read as signed: -50 is stored as 0xFFCE and would
  // come out as 65486 if read unsigned.
  EXPECT_EQ(h.m_sXMin, -50);
  EXPECT_EQ(h.m_sYMin, -120);
  EXPECT_EQ(h.m_sXMax, 1000);
  EXPECT_EQ(h.m_sYMax, 880);
  EXPECT_EQ(h.m_wLowestRecPPEM, 3);
  EXPECT_EQ(h.m_sFontDirectionHint, 2);
}

TEST(HeadTable, UnreadableTables) {
  std::vector<uint8_t> ab53 = fixture::MakeHeadTable(1);
  // One byte less than the 54 a head table needs.
  ab53.resize(53);
  const std::vector<uint8_t> abShort = OneTableFont("head", ab53);
  std::vector<uint8_t> abOutside = OneTableFont("head", fixture::MakeHeadTable(1));
  // The offset field is 8 bytes into the record, which itself starts at 12. Starting 50 bytes
  // before the end leaves no room for the 54 bytes of the table.
  WriteBE32(&abOutside[12 + 8], static_cast<uint32_t>(abOutside.size() - 50));  // runs 4 bytes past the end
  // A 54-byte head that ends the file without padding is still readable.
  std::vector<uint8_t> abUnpadded = OneTableFont("head", fixture::MakeHeadTable(1));
  // The 54-byte table is padded to 56 in the file, and these are the two padding bytes.
  abUnpadded.resize(abUnpadded.size() - 2);

  const struct {
    const char* pszWhat;
    // Refers to the buffers above without copying them, so they must outlive the loop.
    const std::vector<uint8_t>& abFont;
    bool bOk;
  } cases[] = {{"53 bytes", abShort, false}, {"past the file", abOutside, false}, {"unpadded at end", abUnpadded, true}};
  for (const auto& c : cases) {
    CTagHeadObject t;
    EXPECT_EQ(ReadOnlyTable(&t, c.abFont), c.bOk) << c.pszWhat;
    EXPECT_EQ(t.m_bReadable, c.bOk) << c.pszWhat;
    if (!c.bOk) {
      // A failed read must leave the revision at zero, so that no half-decoded value can be taken
      // for a real one.
      EXPECT_EQ(t.m_HeadInfo.m_dwFontRevision, 0u) << c.pszWhat;
    }
  }
}

TEST(NameTable, DecodesRecordsInTableOrder) {
  // The Windows record is put before the Mac one, against the usual sorting by platform, so a
  // reader that sorted the records would fail.
  const std::vector<uint8_t> abFont = NameFont({WinName(4, "Win"), MacName(4, "Mac name")});
  CTagNameObject t;
  ASSERT_TRUE(ReadOnlyTable(&t, abFont));
  // Must stop the test on failure, because the records are indexed below.
  ASSERT_EQ(t.m_NameTable.m_aRecords.size(), 2u);
  EXPECT_EQ(t.m_NameTable.m_wCount, 2);
  // The strings start right after the 6-byte header and two records of 12 bytes, at 30.
  EXPECT_EQ(t.m_NameTable.m_wStringOffset, 6 + 24);
  const CNameRecordObject& r0 = *t.m_NameTable.m_aRecords[0];
  EXPECT_EQ(r0.m_wPlatformID, 3);
  EXPECT_EQ(r0.m_wLanguageID, 0x0409);
  // The length counts bytes and not characters: three UTF-16 units make 6.
  EXPECT_EQ(r0.m_wLength, 6);
  // UTF-16BE stays as stored, with one zero byte after it.
  const std::vector<uint8_t> abWin = {0, 'W', 0, 'i', 0, 'n', 0};
  EXPECT_EQ(r0.m_abString, abWin);
  // Offsets count from the start of the string area, so the second string begins right after the 6
  // bytes of the first.
  EXPECT_EQ(t.m_NameTable.m_aRecords[1]->m_wOffset, 6);
}

TEST(NameTable, FontNameFromFifthRecord) {
  const std::string str32(32, 'N');
  const struct {
    const char* pszWhat;
    std::vector<CNameRecordSpec> aRecords;
    // Whether a name is expected at all; strName is compared only when this is true. Among the
    // refused cases is Windows text, whose UTF-16BE bytes for "Name" begin with a zero.
    bool bOk;
    std::string strName;
  } cases[] = {
      {"four records", {MacName(0, "a"), MacName(1, "b"), MacName(2, "c"), MacName(4, "d")}, false, ""},
      {"fifth is Mac full name", FourThenFifth(MacName(4, "Plinth Mincho Pro R")), true, "Plinth Mincho Pro R"},
      {"fifth taken whatever its name ID", FourThenFifth(MacName(9, "Designer")), true, "Designer"},
      {"fifth of 32 bytes", FourThenFifth(MacName(4, str32)), true, str32},
      {"fifth is Windows UTF-16", FourThenFifth(WinName(4, "Name")), false, ""},
      {"fifth is empty", FourThenFifth(MacName(4, "")), false, ""},
      {"stops at a zero byte", FourThenFifth({1, 0, 0, 4, {'A', 'b', 0, 'c'}}), true, "Ab"},
      {"254 bytes", FourThenFifth(MacName(4, std::string(254, 'x'))), true, std::string(254, 'x')},
      {"255 bytes", FourThenFifth(MacName(4, std::string(255, 'x'))), false, ""},
      {"sixth is ignored", {MacName(0, "a"), MacName(1, "b"), MacName(2, "c"), MacName(3, "d"), MacName(4, "fifth"), MacName(4, "sixth")}, true, "fifth"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> abFont = NameFont(c.aRecords);
    CTagNameObject t;
    ASSERT_TRUE(ReadOnlyTable(&t, abFont)) << c.pszWhat;
    char szName[kFontNameBufferSize];
    // Filling the buffer with a non-zero byte makes a missing terminator show, since leftover 0x7F
    // bytes would then follow the name.
    std::memset(szName, 0x7F, sizeof(szName));
    // Stops the test on a wrong result, so szName is read as a string only after GetFontName has
    // reported success.
    ASSERT_EQ(t.GetFontName(szName), c.bOk) << c.pszWhat;
    if (c.bOk) {
      EXPECT_EQ(std::string(szName), c.strName) << c.pszWhat;
    }
  }
}

TEST(NameTable, LicenceStringSelection) {
  const std::string strLong(600, 'L');  // far over 255 bytes as UTF-16
  const struct {
    const char* pszWhat;
    std::vector<CNameRecordSpec> aRecords;
    // True only when both strings are found. With just one found the call returns false but still
    // hands that one over, as the case with a Windows record in 0x0411 shows for the Mac text.
    bool bBoth;
    std::vector<uint8_t> abMac, abWin;
  } cases[] = {
      {"both", {MacName(13, "mac"), WinName(13, "win")}, true, fixture::Bytes("mac"), fixture::Utf16BE("win")},
      {"Windows in 0x0411 only", {MacName(13, "mac"), WinName(13, "jp", 0x0411)}, false, fixture::Bytes("mac"), {}},
      {"two Mac records: first wins", {MacName(13, "first"), MacName(13, "second"), WinName(13, "w")}, true, fixture::Bytes("first"), fixture::Utf16BE("w")},
      {"two Windows records: first wins", {WinName(13, "one"), WinName(13, "two"), MacName(13, "m")}, true, fixture::Bytes("m"), fixture::Utf16BE("one")},
      {"other name IDs ignored", {MacName(14, "url"), WinName(12, "x"), MacName(13, "m"), WinName(13, "w")}, true, fixture::Bytes("m"), fixture::Utf16BE("w")},
      {"Mac of another encoding", {{1, 1, 0, 13, fixture::Bytes("j")}, WinName(13, "w")}, false, {}, fixture::Utf16BE("w")},
      {"Windows of encoding 10", {MacName(13, "m"), {3, 10, 0x0409, 13, fixture::Utf16BE("w")}}, false, fixture::Bytes("m"), {}},
      {"long Windows text kept whole", {MacName(13, "m"), WinName(13, strLong)}, true, fixture::Bytes("m"), fixture::Utf16BE(strLong)},
      {"empty strings found", {MacName(13, ""), WinName(13, "")}, true, {}, {}},
      {"none", {MacName(1, "x")}, false, {}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> abFont = NameFont(c.aRecords);
    CTagNameObject t;
    ASSERT_TRUE(ReadOnlyTable(&t, abFont)) << c.pszWhat;
    // The outputs start with stray bytes, so the call must replace them and must also clear the
    // one it finds nothing for.
    std::vector<uint8_t> abMac = {9, 9}, abWin = {9};
    // The return value is what tells an empty licence string from a missing one: "empty strings
    // found" and "none" both give two empty vectors, but only the first returns true.
    EXPECT_EQ(t.GetLicenceStrings(&abMac, &abWin), c.bBoth) << c.pszWhat;
    EXPECT_EQ(abMac, c.abMac) << c.pszWhat;
    EXPECT_EQ(abWin, c.abWin) << c.pszWhat;
  }
}

TEST(NameTable, UnreadableTablesGiveNoNameAndNoLicence) {
  const std::vector<CNameRecordSpec> aGood = {MacName(0, "c"), MacName(1, "f"), MacName(2, "s"), MacName(3, "u"),
                                              MacName(4, "Full"), MacName(13, "m"), WinName(13, "w")};
  const std::vector<uint8_t> abTable = fixture::MakeNameTable(aGood);
  // Start of the seventh and last record, the Windows licence: 6 + 72 = 78. Its length field is at
  // 86 and its offset field at 88.
  const size_t nLastRecord = 6 + 12 * 6;

  // Each call damages its own copy of the good table, so a case differs from it in one place only.
  auto Edit = [&](auto fn) {
    std::vector<uint8_t> ab = abTable;
    fn(ab);
    return ab;
  };
  const struct {
    const char* pszWhat;
    std::vector<uint8_t> abName;
  } cases[] = {
      {"shorter than its header", {0, 0, 0, 0, 0}},
      {"count runs past the table", Edit([](std::vector<uint8_t>& ab) { WriteBE16(&ab[2], 200); })},
      {"records cut off", std::vector<uint8_t>(abTable.begin(), abTable.begin() + 6 + 12 * 3)},
      {"string offset past the table", Edit([](std::vector<uint8_t>& ab) { WriteBE16(&ab[4], 0xFFF0); })},
      {"last string one byte too long", Edit([&](std::vector<uint8_t>& ab) { WriteBE16(&ab[nLastRecord + 8], ReadBE16(&ab[nLastRecord + 8]) + 1); })},
      {"record offset past the table", Edit([&](std::vector<uint8_t>& ab) { WriteBE16(&ab[nLastRecord + 10], 0xFFFF); })},
  };
  // One bad record spoils the whole table. In the last two cases the fifth record and the Mac
  // licence are untouched, yet neither may be returned.
  for (const auto& c : cases) {
    const std::vector<uint8_t> abFont = OneTableFont("name", c.abName);
    CTagNameObject t;
    EXPECT_FALSE(ReadOnlyTable(&t, abFont)) << c.pszWhat;
    EXPECT_FALSE(t.m_bReadable) << c.pszWhat;
    char szName[kFontNameBufferSize];
    EXPECT_FALSE(t.GetFontName(szName)) << c.pszWhat;
    std::vector<uint8_t> abMac, abWin;
    EXPECT_FALSE(t.GetLicenceStrings(&abMac, &abWin)) << c.pszWhat;
    EXPECT_TRUE(abMac.empty() && abWin.empty()) << c.pszWhat;
  }

  // The good table itself reads.
  const std::vector<uint8_t> abFont = OneTableFont("name", abTable);
  // Without this check the failures above could come from a faulty base table instead of from the
  // damage done to it.
  CTagNameObject t;
  ASSERT_TRUE(ReadOnlyTable(&t, abFont));
  char szName[kFontNameBufferSize];
  ASSERT_TRUE(t.GetFontName(szName));
  EXPECT_STREQ(szName, "Full");
}

TEST(NameTable, TableOutsideFileIsUnreadable) {
  std::vector<uint8_t> abFont = NameFont({MacName(13, "m"), WinName(13, "w")});
  // The length field is 12 bytes into the record. Set to the size of the whole file, it must run
  // past the end, because the table does not start at 0.
  WriteBE32(&abFont[12 + 12], static_cast<uint32_t>(abFont.size()));  // length reaches past the end
  CTagNameObject t;
  EXPECT_FALSE(ReadOnlyTable(&t, abFont));
  std::vector<uint8_t> abMac, abWin;
  // Asking after a failed Read is allowed and must simply report that nothing was found.
  EXPECT_FALSE(t.GetLicenceStrings(&abMac, &abWin));
}

TEST(TargetFont, IdentityAndLicenceOfATypicalFont) {
  const std::vector<uint8_t> abFont = fixture::MakeTargetFont("Plinth Gothic Std M", 0x00010003);
  COpenTypeHeader h;
  ASSERT_TRUE(h.Read(abFont.data(), abFont.size()));
  // Counts head and name as they are met. If either were missing from the font, the loop would
  // skip its checks without failing, and the count at the end catches that.
  int nFound = 0;
  for (int i = 0; i < h.m_wNumTables; ++i) {
    const uint8_t* pRecord = abFont.data() + 12 + 16 * i;
    ASSERT_TRUE(IsKnownTableTag(pRecord));
    if (std::memcmp(pRecord, "head", 4) == 0) {
      CTagHeadObject t;
      // Init is asserted here, unlike in ReadOnlyTable, since every table of this font should lie
      // inside the file.
      ASSERT_TRUE(t.Init(pRecord, abFont.data(), abFont.size()));
      ASSERT_TRUE(t.Read(abFont.data(), abFont.size()));
      EXPECT_EQ(t.m_HeadInfo.m_dwFontRevision, 0x00010003u);
      ++nFound;
    } else if (std::memcmp(pRecord, "name", 4) == 0) {
      CTagNameObject t;
      ASSERT_TRUE(t.Init(pRecord, abFont.data(), abFont.size()));
      ASSERT_TRUE(t.Read(abFont.data(), abFont.size()));
      char szName[kFontNameBufferSize];
      ASSERT_TRUE(t.GetFontName(szName));
      EXPECT_STREQ(szName, "Plinth Gothic Std M");
      std::vector<uint8_t> abMac, abWin;
      EXPECT_TRUE(t.GetLicenceStrings(&abMac, &abWin));
      ++nFound;
    }
  }
  EXPECT_EQ(nFound, 2);
  // The whole file sums to the OpenType magic once checkSumAdjustment is in,
  // and each record's checksum is its table's (head's with that field at
  // zero; several tables end in a partial word): all summed byte by byte
  // here, not by the checksum the builder used.
  auto plainSum = [](const uint8_t* p, size_t n) {
    uint32_t dwSum = 0;
    // The shift goes 24, 16, 8, 0 and starts again, so a table of 5 bytes ends with its last byte
    // in the top place of a new word.
    for (size_t i = 0; i < n; ++i) dwSum += static_cast<uint32_t>(p[i]) << (24 - 8 * (i % 4));
    return dwSum;
  };
  EXPECT_EQ(plainSum(abFont.data(), abFont.size()), 0xB1B0AFBAu);
  for (int i = 0; i < h.m_wNumTables; ++i) {
    const uint8_t* pRecord = abFont.data() + 12 + 16 * i;
    // Takes the table's exact length without its padding, as a copy, so that head can be changed
    // below while the font stays as built.
    std::vector<uint8_t> abTable(abFont.data() + ReadBE32(pRecord + 8),
                                 abFont.data() + ReadBE32(pRecord + 8) + ReadBE32(pRecord + 12));
    if (std::memcmp(pRecord, "head", 4) == 0) {
      // Makes sure the adjustment was really filled in; if it were still zero, clearing it below
      // would prove nothing.
      EXPECT_NE(ReadBE32(&abTable[8]), 0u);
      std::memset(&abTable[8], 0, 4);
    }
    EXPECT_EQ(plainSum(abTable.data(), abTable.size()), ReadBE32(pRecord + 4)) << std::string(pRecord, pRecord + 4);
  }
}
