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
  EXPECT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_EQ((std::vector<int>{10, 20, 30}), recorder.Currents());
}

TEST(ReadInstalled, TablesInDirectoryOrderPointIntoTheFile) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  const std::vector<uint8_t> abFont = FixtureFont();
  mtu::WriteBytes(strPath, abFont);
  COpenTypeManager manager;
  ASSERT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  EXPECT_EQ(static_cast<int32_t>(abFont.size()), manager.m_nInstalledLength);
  ASSERT_EQ(9u, manager.m_aTables.GetSize());
  EXPECT_STREQ("name", manager.m_aTables[0]->m_szTag);
  EXPECT_EQ(8, manager.m_aTables[8]->m_nDirIndex);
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
  EXPECT_EQ(REVISE_FAILED, manager.ReadInstalledFont(dir.File("none.otf").c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_TRUE(recorder.m_aReports.empty());

  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  for (int nCancelAt : {10, 20, 30}) {
    mtu::CRecorder cancel;
    cancel.m_nCancelAt = nCancelAt;
    EXPECT_EQ(REVISE_CANCELLED, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &cancel, 1, 0));
    EXPECT_EQ(nCancelAt, cancel.Currents().back());
  }
  // A refused offset table still reports 30, and a cancel there wins.
  mtu::WriteBytes(strPath, CorpusFont("FontTrueTypeMagic"));
  mtu::CRecorder cancel;
  cancel.m_nCancelAt = 30;
  EXPECT_EQ(REVISE_CANCELLED, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &cancel, 1, 0));
}

TEST(ReadInstalled, ReportsNothingWithoutAWindow) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  int nCalls = 0;
  static int* s_pnCalls;
  s_pnCalls = &nCalls;
  COpenTypeManager manager;
  EXPECT_EQ(REVISE_OK, manager.ReadInstalledFont(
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
  ASSERT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 3, 2));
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
  ASSERT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_EQ(mtu::Sprintf(kTextOpening, strTitle), recorder.m_aReports[0].m_strText2);
}
#endif

TEST(Licence, CapturesBothStringsAtTheirRealLength) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, FixtureFont());
  COpenTypeManager manager;
  ASSERT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  // Not the name table's record.
  EXPECT_FALSE(manager.CaptureLicenceStrings(manager.m_pWholeFile.get() + 12 + 16));
  EXPECT_TRUE(manager.CaptureLicenceStrings(manager.m_pWholeFile.get() + 12));
  EXPECT_EQ(mfx::Licence("Serial 0042-17 Mac", 40), manager.m_abMacLicence);
  EXPECT_EQ(mfx::Licence("Serial 0042-17 Win", 300), manager.m_abWinLicence);
}

TEST(Licence, WindowsStringOnlyInJapaneseIsNotEnough) {
  mtu::CTempDir dir;
  const std::string strPath = dir.File("a.otf");
  mtu::WriteBytes(strPath, CorpusFont("FontWindowsLicenceOnlyJapanese"));
  COpenTypeManager manager;
  ASSERT_EQ(REVISE_OK, manager.ReadInstalledFont(strPath.c_str(), nullptr, nullptr, 1, 0));
  EXPECT_FALSE(manager.CaptureAllLicenceStrings());
  EXPECT_EQ(fixture::Bytes("Mac licence"), manager.m_abMacLicence);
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
  EXPECT_EQ(nullptr, manager.m_pWholeFile.get());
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
  manager.m_RevisedFont.Assign(abFont.data(), abFont.size());
  manager.m_dwExpectedWordSum = dwSum;

  mtu::WriteBytes(strPath, abFont);
  CFileId id;
  {
    CFontFile read;
    ASSERT_TRUE(read.Open(strPath.c_str(), true));
    id = read.GetId();
  }
  CInstalledFile file;
  ASSERT_EQ(REPLACE_OK, file.Open(strPath.c_str(), id, abFont.data(), abFont.size()));
  EXPECT_EQ(REVISE_OK, manager.VerifyFile(&file));
  manager.m_dwExpectedWordSum = dwSum + 1;
  EXPECT_EQ(REVISE_VERIFY_MISMATCH, manager.VerifyFile(&file));
  manager.m_dwExpectedWordSum = dwSum;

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
      {"other bytes, same word sum", abSwapped, REVISE_VERIFY_MISMATCH},
      {"one byte more", abLonger, REVISE_VERIFY_MISMATCH},
      {"shorter", std::vector<uint8_t>(abFont.begin(), abFont.end() - 4), REVISE_VERIFY_MISMATCH},
      {"empty", {}, REVISE_READBACK_FAILED},
      {"the font", abFont, REVISE_OK},
  };
  for (const CCase& c : aCases) {
    ASSERT_TRUE(file.Write(c.m_abFile.data(), c.m_abFile.size())) << c.m_pszName;
    EXPECT_EQ(c.m_nExpected, manager.VerifyFile(&file)) << c.m_pszName;
  }
  EXPECT_EQ(REVISE_READBACK_FAILED, manager.VerifyFile(nullptr));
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
  EXPECT_EQ(REVISE_FAILED, manager.ReadInstalledFont(strPath.c_str(), mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_TRUE(recorder.m_aReports.empty());
  uint32_t dwRevision = 0;
  char szName[255];
  EXPECT_FALSE(manager.ReadFontIdentity(strPath.c_str(), &dwRevision, szName));
  ::CloseHandle(hOther);
  EXPECT_TRUE(manager.ReadFontIdentity(strPath.c_str(), &dwRevision, szName));
}
#endif

}  // namespace
