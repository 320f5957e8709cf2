// Reading installed font files: ReadInstalledFont with its reports and
// codes, the licence strings, ReadFontIdentity, FindTable and VerifyFile.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

#include "revise/OpenTypeManager.h"
#include "tests/hostile/HostileCases.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::vector<uint8_t> FixtureFont() { return mfx::MakeFixture().Installed(); }

// An installed font of the hostile corpus (tests/hostile), by case name: the
// corpus checks how a revision refuses it, these tests what the reading
// functions make of it.
std::vector<uint8_t> CorpusFont(const char* pszCase) {
  const hostile::CHostileCase* pCase = hostile::FindCase(pszCase);
  if (pCase == nullptr) {
    ADD_FAILURE() << "no corpus case " << pszCase;
    return {};
  }
  return pCase->m_abInstalled;
}

// The malformed fonts are the hostile corpus's: its whole revisions check
// the reports each of them makes.
TEST(ReadInstalled, ReportsItsThreeSteps) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("FixtureSans-Regular.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  COpenTypeManager manager;
  mtu::CRecorder recorder;
  EXPECT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_EQ((std::vector<int>{10, 20, 30}), recorder.Currents());
}

TEST(ReadInstalled, TablesInDirectoryOrderPointIntoTheFile) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  const std::vector<uint8_t> abFont = FixtureFont();
  mtu::WriteBytes(strPath, abFont);
  COpenTypeManager manager;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  EXPECT_EQ(abFont.size(), manager.Installed().Length());
  ASSERT_EQ(9u, manager.Installed().Tables().GetSize());
  EXPECT_STREQ("name", manager.Installed().Tables()[0]->m_szTag);
  EXPECT_EQ(8, manager.Installed().Tables()[8]->m_nDirIndex);
  CTagObject* pHead = manager.FindTable("head");
  ASSERT_NE(nullptr, pHead);
  EXPECT_EQ(4, pHead->m_nDirIndex);
  EXPECT_EQ(0, std::memcmp(abFont.data() + pHead->m_dwOffset, pHead->m_pTableData, pHead->m_dwLength));
  EXPECT_EQ(nullptr, manager.FindTable("CFF"));
  EXPECT_EQ(nullptr, manager.FindTable("HEAD"));
}

TEST(ReadInstalled, MissingFileAndCancels) {
  mtu::CTempDir dir;
  COpenTypeManager manager;
  mtu::CRecorder recorder;
  EXPECT_EQ(ERevise::kFailed, manager.ReadInstalledFont(dir.File("none.otf").c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_TRUE(recorder.m_aReports.empty());

  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  for (int nCancelAt : {10, 20, 30}) {
    mtu::CRecorder cancel;
    cancel.m_nCancelAt = nCancelAt;
    EXPECT_EQ(ERevise::kCancelled, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &cancel, 1, 0));
    EXPECT_EQ(nCancelAt, cancel.Currents().back());
  }
  // A refused offset table still reports 30, and a cancel there wins.
  mtu::WriteBytes(strPath, CorpusFont("FontTrueTypeMagic"));
  mtu::CRecorder cancel;
  cancel.m_nCancelAt = 30;
  EXPECT_EQ(ERevise::kCancelled, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &cancel, 1, 0));
}

TEST(ReadInstalled, ReportsNothingWithoutAWindow) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  int nCalls = 0;
  static int* s_pnCalls;
  s_pnCalls = &nCalls;
  COpenTypeManager manager;
  EXPECT_EQ(ERevise::kOk, manager.ReadInstalledFont(
                           strPath.c_str(), [](int, int, const char*, const char*, void*) { return ++*s_pnCalls, 1; },
                           nullptr, 1, 0));
  EXPECT_EQ(0, nCalls);
}

TEST(ReadInstalled, ReportTexts) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("FixtureSans-Regular.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  COpenTypeManager manager;
  mtu::CRecorder recorder;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 3, 2));
  ASSERT_EQ(3u, recorder.m_aReports.size());
  EXPECT_EQ((std::vector<int>{69, 72, 76}), recorder.Overalls());
  for (const auto& r : recorder.m_aReports) EXPECT_EQ(mtu::Sprintf(kTextRevising, strPath), r.m_strText1);
  EXPECT_EQ(mtu::Sprintf(kTextOpening, "FixtureSans-Regular"), recorder.m_aReports[0].m_strText2);
  EXPECT_EQ(mtu::Sprintf(kTextReading, "FixtureSans-Regular"), recorder.m_aReports[1].m_strText2);
  EXPECT_EQ(std::string(kTextTagsRead), recorder.m_aReports[2].m_strText2);
}

#ifndef _WIN32
// The name shown without folder and extension is cut on characters, not bytes:
// 0x5C can be the second byte of a Shift-JIS character.
TEST(ReadInstalled, ShiftJisNameWithBackslashByte) {
  mtu::CTempDir dir;
  const std::string strTitle = "\x95\x5C\x8E\xA6.v2";  // "表示.v2"
  const std::string strPath = dir.File(strTitle + ".otf");
  mtu::WriteBytes(strPath, FixtureFont());
  COpenTypeManager manager;
  mtu::CRecorder recorder;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_EQ(mtu::Sprintf(kTextOpening, strTitle), recorder.m_aReports[0].m_strText2);
}
#endif

TEST(Licence, CapturesBothStringsAtTheirRealLength) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  COpenTypeManager manager;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  // Not the name table's record.
  EXPECT_FALSE(manager.CaptureLicenceStrings(manager.Installed().Bytes() + 12 + 16));
  EXPECT_TRUE(manager.CaptureLicenceStrings(manager.Installed().Bytes() + 12));
  EXPECT_EQ(mfx::Licence("Serial 0042-17 Mac", 40), manager.Installed().MacLicence());
  EXPECT_EQ(mfx::Licence("Serial 0042-17 Win", 300), manager.Installed().WinLicence());
}

TEST(Licence, WindowsStringOnlyInJapaneseIsNotEnough) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, CorpusFont("FontWindowsLicenceOnlyJapanese"));
  COpenTypeManager manager;
  ASSERT_EQ(ERevise::kOk, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  EXPECT_FALSE(manager.CaptureAllLicenceStrings());
  EXPECT_EQ(fixture::Bytes("Mac licence"), manager.Installed().MacLicence());
}

// Licence strings are taken from the first name table, in directory order,
// that holds both: a second, distinct one is tried when the first lacks one,
// and the first wins when both hold them.
TEST(Licence, FoundInASecondDistinctNameTable) {
  using fixture::MacName;
  using fixture::WinName;
  const auto names = [](const std::string& strMac, const std::string& strWin) {
    std::vector<fixture::CNameRecordSpec> a = {MacName(0, "C"), MacName(1, "F"), MacName(2, "R"), MacName(3, "U"),
                                               MacName(4, "FixtureSans-Regular")};
    if (!strMac.empty()) a.push_back(MacName(13, strMac));
    if (!strWin.empty()) a.push_back(WinName(13, strWin));
    return fixture::MakeNameTable(a);
  };
  struct {
    const char* pszWhat;
    std::vector<uint8_t> abFirst, abSecond;
    const char *pszMac, *pszWin;
  } cases[] = {
      {"first lacks Windows", names("Mac one", ""), names("Mac two", "Win two"), "Mac two", "Win two"},
      {"first has none", names("", ""), names("Mac two", "Win two"), "Mac two", "Win two"},
      {"first has both", names("Mac one", "Win one"), names("Mac two", "Win two"), "Mac one", "Win one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    fixture::CFontBuilder builder;
    builder.Add("head", fixture::MakeHeadTable(0x00010000)).Add("name", c.abFirst).Add("name", c.abSecond);
    const std::vector<uint8_t> abFont = builder.Build();
    COpenTypeManager manager;
    ASSERT_EQ(ERevise::kOk, manager.BorrowInstalledFont(abFont.data(), abFont.size()));
    EXPECT_TRUE(manager.CaptureAllLicenceStrings());
    EXPECT_EQ(fixture::Bytes(c.pszMac), manager.Installed().MacLicence());
    EXPECT_EQ(fixture::Utf16BE(c.pszWin), manager.Installed().WinLicence());
  }
}

// The identity read tries name tables while the records it has looked at
// stay within what the file's size allows (a twelfth of it, and one
// table's worth more): a good name table behind enough large bad ones is
// not reached, and the work stops there.
TEST(IdentityBudget, StopsAfterTheRecordsTheFileCanHold) {
  // One bad table of 65,535 records (every string empty: no font name),
  // named by nBad directory records of distinct lengths, then a good one.
  const auto font = [](int nBad) {
    const std::vector<uint8_t> abHead = fixture::MakeHeadTable(0x00010000);
    const std::vector<uint8_t> abGood = fixture::MakeNameTable(
        {fixture::MacName(0, "C"), fixture::MacName(1, "F"), fixture::MacName(2, "R"), fixture::MacName(3, "U"),
         fixture::MacName(4, "FixtureSans-Regular")});
    const size_t nBadRecords = 6 + 12 * size_t{0xFFFF};
    const size_t nTables = 2 + static_cast<size_t>(nBad);
    const size_t nHeadAt = 12 + 16 * nTables, nBadAt = nHeadAt + 56, nGoodAt = nBadAt + nBadRecords + 64;
    std::vector<uint8_t> ab(nGoodAt + abGood.size(), 0);
    WriteBE32(&ab[0], kSfntVersionCff);
    WriteBE16(&ab[4], static_cast<uint16_t>(nTables));
    const auto record = [&](size_t i, const char* pszTag, size_t nAt, size_t nLength) {
      std::memcpy(&ab[12 + 16 * i], pszTag, 4);
      WriteBE32(&ab[12 + 16 * i + 8], static_cast<uint32_t>(nAt));
      WriteBE32(&ab[12 + 16 * i + 12], static_cast<uint32_t>(nLength));
    };
    record(0, "head", nHeadAt, abHead.size());
    std::copy(abHead.begin(), abHead.end(), ab.begin() + static_cast<std::ptrdiff_t>(nHeadAt));
    WriteBE16(&ab[nBadAt + 2], 0xFFFF);  // 65,535 records, every string empty
    for (int k = 0; k < nBad; ++k) record(1 + static_cast<size_t>(k), "name", nBadAt, nBadRecords + static_cast<size_t>(k));
    record(nTables - 1, "name", nGoodAt, abGood.size());
    std::copy(abGood.begin(), abGood.end(), ab.begin() + static_cast<std::ptrdiff_t>(nGoodAt));
    return ab;
  };
  uint32_t dwRevision = 0;
  char szName[260] = {};
  // Within the budget: one bad table, then the good one.
  std::vector<uint8_t> abFont = font(1);
  EXPECT_TRUE(COpenTypeManager::ReadFontIdentityFromBytes(abFont.data(), abFont.size(), &dwRevision, szName));
  EXPECT_STREQ("FixtureSans-Regular", szName);
  // A file of about 800 KB allows about 130,000 records: three tables of
  // 65,535 are past it before the good one is reached.
  abFont = font(3);
  ASSERT_LT(abFont.size() / 12 + 0x10000, 3u * 0xFFFF);
  EXPECT_FALSE(COpenTypeManager::ReadFontIdentityFromBytes(abFont.data(), abFont.size(), &dwRevision, szName));
}

struct CIdentityCase {
  const char* m_pszName;
  std::function<std::vector<uint8_t>()> m_fnFont;
  bool m_bResult;
};

class Identity : public ::testing::TestWithParam<CIdentityCase> {};

TEST_P(Identity, ReadsNameAndRevision) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, GetParam().m_fnFont());
  COpenTypeManager manager;
  uint32_t dwRevision = 0;
  char szName[255] = {};
  ASSERT_EQ(GetParam().m_bResult, manager.ReadFontIdentity(strPath.c_str(), &dwRevision, szName));
  if (GetParam().m_bResult) {
    EXPECT_STREQ("FixtureSans-Regular", szName);
    EXPECT_EQ(0x00010000u, dwRevision);
  }
  EXPECT_EQ(nullptr, manager.Installed().Bytes());
}

INSTANTIATE_TEST_SUITE_P(
    Manager, Identity,
    ::testing::Values(CIdentityCase{"Good", FixtureFont, true},
                      // The known table tags are not tested here.
                      CIdentityCase{"UnknownTagStillReads", [] { return CorpusFont("FontUnknownTag"); }, true},
                      CIdentityCase{"Empty", [] { return CorpusFont("FontEmpty"); }, false},
                      CIdentityCase{"TrueType", [] { return CorpusFont("FontTrueTypeMagic"); }, false},
                      CIdentityCase{"NoHead", [] { return CorpusFont("FontNoHeadTable"); }, false},
                      CIdentityCase{"FourNameRecords", [] { return CorpusFont("FontFourNames"); }, false},
                      CIdentityCase{"FifthRecordWindows", [] { return CorpusFont("FontFifthNameWindows"); }, false},
                      CIdentityCase{"HeadShorterThan54", [] { return CorpusFont("FontHeadShorterThan54"); }, false}),
    [](const ::testing::TestParamInfo<CIdentityCase>& info) { return std::string(info.param.m_pszName); });

// The read-back goes through the held handle and is compared with the
// assembled font, by its word sum and byte for byte.
TEST(Verify, ComparesTheFileWithTheAssembledFont) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  const std::vector<uint8_t> abFont = mfx::MakeFixture().Expected();
  ASSERT_EQ(0u, abFont.size() % 4);
  const uint32_t dwSum = COpenTypeManager::WordSum(abFont.data(), abFont.size());
  COpenTypeManager manager;
  CManagerTestAccess::RevisedFont(manager).Assign(abFont.data(), abFont.size());
  CManagerTestAccess::SetExpectedWordSum(manager, dwSum);

  mtu::WriteBytes(strPath, abFont);
  CFileId id;
  {
    CFontFile read;
    ASSERT_TRUE(read.Open(strPath.c_str(), true));
    id = read.GetId();
  }
  CInstalledFile file;
  ASSERT_EQ(EOpenInstalled::kOk, file.Open(strPath.c_str(), id, abFont.data(), abFont.size()));
  EXPECT_EQ(ERevise::kOk, manager.VerifyFile(&file));
  CManagerTestAccess::SetExpectedWordSum(manager, dwSum + 1);
  EXPECT_EQ(ERevise::kVerifyMismatch, manager.VerifyFile(&file));
  CManagerTestAccess::SetExpectedWordSum(manager, dwSum);

  struct CCase {
    const char* m_pszName;
    std::vector<uint8_t> m_abFile;
    int m_nExpected;
  };
  std::vector<uint8_t> abSwapped = abFont;  // two words swapped: the same word sum
  std::swap_ranges(abSwapped.begin() + 16, abSwapped.begin() + 20, abSwapped.begin() + 32);
  ASSERT_EQ(dwSum, COpenTypeManager::WordSum(abSwapped.data(), abSwapped.size()));
  ASSERT_NE(abFont, abSwapped);
  std::vector<uint8_t> abLonger = abFont;  // one byte more: not a whole word
  abLonger.push_back(0x7F);
  const CCase aCases[] = {
      {"other bytes, same word sum", abSwapped, ReviseCode(ERevise::kVerifyMismatch)},
      {"one byte more", abLonger, ReviseCode(ERevise::kVerifyMismatch)},
      {"shorter", std::vector<uint8_t>(abFont.begin(), abFont.end() - 4), ReviseCode(ERevise::kVerifyMismatch)},
      {"empty", {}, ReviseCode(ERevise::kReadbackFailed)},
      {"the font", abFont, ReviseCode(ERevise::kOk)},
  };
  for (const CCase& c : aCases) {
    ASSERT_TRUE(file.Write(c.m_abFile.data(), c.m_abFile.size())) << c.m_pszName;
    EXPECT_EQ(c.m_nExpected, ReviseCode(manager.VerifyFile(&file))) << c.m_pszName;
  }
  EXPECT_EQ(ERevise::kReadbackFailed, manager.VerifyFile(nullptr));
}

#ifdef _WIN32
// Any other handle on the file, even a shared read, keeps the exclusive open
// out.
TEST(ReadInstalled, FileHeldOpenElsewhereIsRefused) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  const std::vector<uint8_t> abFont = FixtureFont();
  mtu::WriteBytes(strPath, abFont);
  HANDLE hOther = ::CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hOther);
  COpenTypeManager manager;
  mtu::CRecorder recorder;
  EXPECT_EQ(ERevise::kFailed, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_TRUE(recorder.m_aReports.empty());
  uint32_t dwRevision = 0;
  char szName[255];
  EXPECT_FALSE(manager.ReadFontIdentity(strPath.c_str(), &dwRevision, szName));
  ::CloseHandle(hOther);
  EXPECT_TRUE(manager.ReadFontIdentity(strPath.c_str(), &dwRevision, szName));
}
#endif

}  // namespace
