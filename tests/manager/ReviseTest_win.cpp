// Whole revisions of real files with the FONT_PA resources of this program:
// the result code, the installed file afterwards (the verified new font or
// the old one byte for byte), the progress reports, and no temporary file
// left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "paths/TempName.h"
#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/ProgressTexts.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempNameClock.h"

namespace {

// FONT_PA resources of ManagerFixtures.rc.
constexpr int kResGood = 3001;
constexpr int kResGrow = 3004;  // the installed font grown by 96 KiB
constexpr int kResMissing = 3999;

int g_nLookupResNum = kResGood;

bool LookupFixture(const char*, uint32_t dwRevision, int* pnResNum) {
  if (dwRevision != 0x00010000) return false;
  *pnResNum = g_nLookupResNum;
  return true;
}

bool LookupNone(const char*, uint32_t, int*) { return false; }

const char kTitle[] = "FixtureSans-Regular";

// Started again as a second process, this program holds the file named by
// PLINTH_MANAGER_HOLD open (shared reading only) until it is ended, the way
// a font viewer or another program keeps an installed font open.
const char kHoldVariable[] = "PLINTH_MANAGER_HOLD";
const char kHeldEvent[] = "plinth-manager-test-file-held";

struct CFileHolder {
  CFileHolder() {
    char szPath[MAX_PATH] = "";
    if (::GetEnvironmentVariableA(kHoldVariable, szPath, MAX_PATH) == 0) return;
    HANDLE hFile = ::CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE hEvent = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, kHeldEvent);
    if (hFile != INVALID_HANDLE_VALUE && hEvent != nullptr) ::SetEvent(hEvent);
    ::Sleep(INFINITE);
  }
} g_fileHolder;

class Revise : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nLookupResNum = kResGood;
    m_strPath = m_fonts.File(std::string(kTitle) + ".otf");
    m_abOriginal = m_fixture.Installed();
    mtu::WriteBytes(m_strPath, m_abOriginal);
  }

  void TearDown() override {
    // Whatever happened, no temporary font file is left.
    if (!m_bTempPrefilled) {
      EXPECT_TRUE(m_temp.List().empty());
    }
    ::SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  void SetTempFolder(const std::string& strFolder) { m_temp.PointTmpAt(strFolder); }

  int Run(TARGET_LOOKUP pfnLookup = LookupFixture, int nTotal = 1, int nIndex = 0) {
    return m_manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, pfnLookup, mtu::RecordProgress,
                            &m_recorder, nTotal, nIndex);
  }

  std::vector<uint8_t> Installed() const { return mtu::ReadBytes(m_strPath); }

  mfx::CFixture m_fixture = mfx::MakeFixture();
  mtu::CTempDir m_fonts;
  testsupport::CTempFolder m_temp;  // TMP points here; made after m_fonts, which is not in it
  std::string m_strPath;
  std::vector<uint8_t> m_abOriginal;
  bool m_bTempPrefilled = false;  // the test put files of its own there
  mtu::CRecorder m_recorder;
  COpenTypeManager m_manager;
};

TEST_F(Revise, OneFontFromStartToEnd) {
  ASSERT_EQ(ReviseCode(ERevise::kOk), Run());
  const std::vector<uint8_t> abInstalled = Installed();
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), abInstalled));
  EXPECT_EQ(kFontChecksumMagic, COpenTypeManager::WordSum(abInstalled.data(), abInstalled.size()));
  EXPECT_EQ(kFontChecksumMagic, m_manager.ExpectedWordSum());
  EXPECT_TRUE(m_temp.List().empty());

  const std::vector<int> anSteps = {10, 20, 30, 40, 55, 65, 75, 90, 100};
  EXPECT_EQ(anSteps, m_recorder.Currents());
  EXPECT_EQ(anSteps, m_recorder.Overalls());
  const char* apszText2[] = {kTextOpening, kTextReading, kTextTagsRead, kTextOpening, kTextReading,
                             kTextSerial,  kTextChecksum, kTextCreating, kTextCopying};
  ASSERT_EQ(9u, m_recorder.m_aReports.size());
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(mtu::Sprintf(kTextRevising, m_strPath), m_recorder.m_aReports[i].m_strText1) << i;
    EXPECT_EQ(mtu::Sprintf(apszText2[i], kTitle), m_recorder.m_aReports[i].m_strText2) << i;
  }
  // Everything but the licence strings is freed.
  EXPECT_EQ(nullptr, m_manager.Installed().Bytes());
  EXPECT_TRUE(m_manager.RevisedFont().IsEmpty());
}

// Shift-JIS paths: 0x5C is the second byte of "表" (0x95 0x5C), in the
// folder and in the name; the texts cut on characters, not bytes.
TEST_F(Revise, JapanesePath) {
  if (::GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  const std::string strFolder = m_fonts.Path().string() + "\\\x95\x5C\x8E\xA6";  // 表示
  ASSERT_TRUE(::CreateDirectoryA(strFolder.c_str(), nullptr));
  const std::string strTitle = "\x83t\x83H\x83\x93\x83g\x95\x5C";  // フォント表
  m_strPath = strFolder + "\\" + strTitle + ".otf";
  mtu::WriteBytes(m_strPath, m_abOriginal);
  ASSERT_EQ(ReviseCode(ERevise::kOk), Run()) << ::testing::PrintToString(m_recorder.Currents());
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
  ASSERT_EQ(9u, m_recorder.m_aReports.size());
  EXPECT_EQ(mtu::Sprintf(kTextRevising, m_strPath), m_recorder.m_aReports[0].m_strText1);
  EXPECT_EQ(mtu::Sprintf(kTextOpening, strTitle), m_recorder.m_aReports[0].m_strText2);
}

TEST_F(Revise, FileHeldOpenByAnotherProcess) {
  HANDLE hEvent = ::CreateEventA(nullptr, TRUE, FALSE, kHeldEvent);
  ASSERT_NE(nullptr, hEvent);
  char szProgram[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameA(nullptr, szProgram, MAX_PATH));
  ::SetEnvironmentVariableA(kHoldVariable, m_strPath.c_str());
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  const BOOL bStarted = ::CreateProcessA(szProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableA(kHoldVariable, nullptr);
  ASSERT_TRUE(bStarted);
  const DWORD dwWait = ::WaitForSingleObject(hEvent, 30000);
  int nResult = -1;
  if (dwWait == WAIT_OBJECT_0) nResult = Run();
  ::TerminateProcess(pi.hProcess, 0);
  ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(hEvent);
  ASSERT_EQ(WAIT_OBJECT_0, dwWait);
  EXPECT_EQ(ReviseCode(ERevise::kFailed), nResult);
  EXPECT_TRUE(m_recorder.m_aReports.empty());
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, Installed()));
  // Once the other program has let go, the same font revises.
  m_recorder = mtu::CRecorder();
  COpenTypeManager manager;
  EXPECT_EQ(ReviseCode(ERevise::kOk), manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, LookupFixture,
                                      mtu::RecordProgress, &m_recorder, 1, 0));
}

TEST_F(Revise, ThirdOfThreeFonts) {
  ASSERT_EQ(ReviseCode(ERevise::kOk), Run(LookupFixture, 3, 2));
  EXPECT_EQ((std::vector<int>{69, 72, 76, 79, 84, 87, 91, 96, 100}), m_recorder.Overalls());
}

TEST_F(Revise, CancelAtCopyReportIsIgnored) {
  m_recorder.m_nCancelAt = ProgressCurrent(EProgress::kCopied);
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
}

struct CFailureCase {
  const char* m_pszName;
  int m_nResult;
  std::function<void(Revise*)> m_fnSetUp;
  std::vector<int> m_anCurrents;  // empty: not checked
};

class ReviseFailure : public Revise, public ::testing::WithParamInterface<CFailureCase> {
 public:
  using Revise::m_abOriginal;
  using Revise::m_fixture;
  using Revise::m_recorder;
  using Revise::m_strPath;
  using Revise::m_temp;
  using Revise::SetTempFolder;
  TARGET_LOOKUP m_pfnLookup = LookupFixture;
  HANDLE m_hHeld = INVALID_HANDLE_VALUE;
};

// Every failure leaves the installed file as it was and no temporary file.
// (Malformed fonts and patches are the hostile corpus's: tests/hostile runs
// each of them through the same whole revision.)
TEST_P(ReviseFailure, LeavesTheInstalledFontUnchanged) {
  GetParam().m_fnSetUp(this);
  const int nResult = Run(m_pfnLookup);
  if (m_hHeld != INVALID_HANDLE_VALUE) ::CloseHandle(m_hHeld);
  EXPECT_EQ(GetParam().m_nResult, nResult);
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, Installed()));
  EXPECT_TRUE(m_temp.List().empty());
  if (!GetParam().m_anCurrents.empty()) {
    EXPECT_EQ(GetParam().m_anCurrents, m_recorder.Currents());
  }
}

CFailureCase CancelAt(int nCurrent, std::vector<int> anCurrents) {
  static const char* const apszNames[] = {"CancelAt10", "CancelAt20", "CancelAt30", "CancelAt40",
                                          "CancelAt55", "CancelAt65", "CancelAt75", "CancelAt90"};
  const int anAt[] = {10, 20, 30, 40, 55, 65, 75, 90};
  const char* pszName = "";
  for (int i = 0; i < 8; ++i) {
    if (anAt[i] == nCurrent) pszName = apszNames[i];
  }
  return {pszName, ReviseCode(ERevise::kCancelled), [nCurrent](Revise* p) {
            static_cast<ReviseFailure*>(p)->m_recorder.m_nCancelAt = nCurrent;
          },
          std::move(anCurrents)};
}

INSTANTIATE_TEST_SUITE_P(
    Manager, ReviseFailure,
    ::testing::Values(
        CFailureCase{"Missing",
                     ReviseCode(ERevise::kFailed),
                     [](Revise* p) {
                       auto* f = static_cast<ReviseFailure*>(p);
                       f->m_abOriginal.clear();
                       ::DeleteFileA(f->m_strPath.c_str());
                     },
                     {}},
        CFailureCase{"NoTargetEntry", ReviseCode(ERevise::kFailed),
                     [](Revise* p) { static_cast<ReviseFailure*>(p)->m_pfnLookup = LookupNone; }, {10, 20, 30}},
        CFailureCase{"PatchResourceMissing", ReviseCode(ERevise::kFailed), [](Revise*) { g_nLookupResNum = kResMissing; },
                     {10, 20, 30, 40}},
        CFailureCase{"PatchResourceZero", ReviseCode(ERevise::kFailed), [](Revise*) { g_nLookupResNum = 0; }, {10, 20, 30, 40}},
        CFailureCase{"HeldOpenElsewhere",
                     ReviseCode(ERevise::kFailed),
                     [](Revise* p) {
                       auto* f = static_cast<ReviseFailure*>(p);
                       f->m_hHeld = ::CreateFileA(f->m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, OPEN_EXISTING, 0, nullptr);
                     },
                     {}},
        CFailureCase{"ReadOnly",
                     ReviseCode(ERevise::kCopyFailed),
                     [](Revise* p) {
                       ::SetFileAttributesA(static_cast<ReviseFailure*>(p)->m_strPath.c_str(), FILE_ATTRIBUTE_READONLY);
                     },
                     {10, 20, 30, 40, 55, 65, 75, 90}},
        CFailureCase{"TempFolderMissing",
                     ReviseCode(ERevise::kFailed),
                     [](Revise* p) {
                       auto* f = static_cast<ReviseFailure*>(p);
                       f->SetTempFolder(f->m_temp.Path().string() + "\\missing\\");
                     },
                     {10, 20, 30, 40, 55, 65, 75, 90}},
        // Changed after it was read and qualified: not written, not "restored".
        CFailureCase{"ChangedBeforeTheCopy",
                     ReviseCode(ERevise::kCopyFailed),
                     [](Revise* p) {
                       auto* f = static_cast<ReviseFailure*>(p);
                       f->m_recorder.m_fnHook = [f](int nCurrent) {
                         if (nCurrent != ProgressCurrent(EProgress::kWriteTemp)) return;
                         f->m_abOriginal[100] ^= 1;
                         mtu::WriteBytes(f->m_strPath, f->m_abOriginal);
                       };
                     },
                     {10, 20, 30, 40, 55, 65, 75, 90}},
        CancelAt(10, {10}), CancelAt(20, {10, 20}), CancelAt(30, {10, 20, 30}), CancelAt(40, {10, 20, 30, 40}),
        CancelAt(55, {10, 20, 30, 40, 55}), CancelAt(65, {10, 20, 30, 40, 55, 65}),
        CancelAt(75, {10, 20, 30, 40, 55, 65, 75}), CancelAt(90, {10, 20, 30, 40, 55, 65, 75, 90})),
    [](const ::testing::TestParamInfo<CFailureCase>& info) { return std::string(info.param.m_pszName); });

// A cancel at 90 still writes the temporary file (its word sum is taken)
// before Revise deletes it.
TEST_F(Revise, CancelAtNinetyWritesThenDeletesTheTemporaryFile) {
  m_recorder.m_nCancelAt = ProgressCurrent(EProgress::kWriteTemp);
  EXPECT_EQ(ReviseCode(ERevise::kCancelled), Run());
  EXPECT_EQ(kFontChecksumMagic, m_manager.ExpectedWordSum());
  EXPECT_TRUE(m_temp.List().empty());
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, Installed()));
}

// From the check before the replacement to the end of the verification the
// installed file is held without sharing: between the replacement and the
// verification nobody can open it, delete it, rename it or rename its
// folder, and the font verifies. (A Unix process can all the same: see
// tests/faults.)
TEST_F(Revise, InstalledFileIsHeldUntilVerified) {
  std::vector<std::string> aBroken;
  m_recorder.m_fnHook = [&](int nCurrent) {
    if (nCurrent != ProgressCurrent(EProgress::kCopied)) return;
    HANDLE hOther = ::CreateFileA(m_strPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (hOther != INVALID_HANDLE_VALUE) {
      aBroken.push_back("opened");
      ::CloseHandle(hOther);
    }
    if (::DeleteFileA(m_strPath.c_str())) aBroken.push_back("deleted");
    if (::MoveFileA(m_strPath.c_str(), (m_strPath + ".moved").c_str())) aBroken.push_back("renamed");
  };
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_TRUE(aBroken.empty()) << aBroken.front();
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
}

// The installed file is read through a handle that shares nothing, held
// through the reports of its reading (10, 20, 30) and closed after report
// 30: nobody else opens it meanwhile, and after it anybody may again.
TEST_F(Revise, InstalledFileIsHeldThroughReportThirty) {
  std::vector<int> anOpened;
  m_recorder.m_fnHook = [&](int nCurrent) {
    if (nCurrent > ProgressCurrent(EProgress::kPatchOpen)) return;
    HANDLE hOther = ::CreateFileA(m_strPath.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (hOther != INVALID_HANDLE_VALUE) {
      anOpened.push_back(nCurrent);
      ::CloseHandle(hOther);
    }
  };
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_EQ(std::vector<int>{ProgressCurrent(EProgress::kPatchOpen)}, anOpened);
}

// The temporary font file is held the same way from its creation on: what
// it holds is never read back, and nobody can change it meanwhile.
TEST_F(Revise, TemporaryFileIsHeldAndNeverReadBack) {
  std::vector<std::string> aOpened;
  m_recorder.m_fnHook = [&](int nCurrent) {
    if (nCurrent != ProgressCurrent(EProgress::kCopied)) return;
    for (const std::string& strName : m_temp.List()) {
      const std::string strTemp = m_temp.Path().string() + "\\" + strName;
      HANDLE h = ::CreateFileA(strTemp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        aOpened.push_back(strName);
        ::CloseHandle(h);
      }
    }
  };
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_TRUE(aOpened.empty());
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
}

// The temporary name is taken: another is picked, and the file that was
// there is never written over.
TEST_F(Revise, TemporaryNameTakenIsNeverOverwritten) {
  m_bTempPrefilled = true;
  const testsupport::CFixedTempNameClock clock;
  std::vector<std::string> astrTaken;
  for (int r = 0; r < 255; ++r) {
    if (r % 8 == 0) continue;
    astrTaken.push_back(std::to_string(clock.Get()) + std::to_string(r));
    mtu::WriteBytes(m_temp.File(astrTaken.back()), fixture::Bytes("not ours"));
  }
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
  EXPECT_EQ(astrTaken.size(), m_temp.List().size());
  for (const std::string& strName : astrTaken) {
    ASSERT_EQ(fixture::Bytes("not ours"), mtu::ReadBytes(m_temp.File(strName))) << strName;
  }
}

// Every name of the time + rand() % 255 form made beforehand: the revision
// still runs, under a name nobody could foresee in the same folder, and the
// files that were there stay as they were.
// With rand() seeded here (after the run's own seeding, which happens once)
// and the names' clock stopped, the names the revision can draw are known.
TEST_F(Revise, EveryDescribedTemporaryNameTakenStillRevises) {
  m_bTempPrefilled = true;
  SeedTempNames();
  const testsupport::CFixedTempNameClock clock;
  const unsigned nSeed = 4711;
  std::srand(nSeed);
  std::set<int> setDrawn;
  for (int i = 0; i < kTempNameAttempts; ++i) setDrawn.insert(std::rand() % 255);
  std::vector<std::string> astrTaken;
  for (int r : setDrawn) {
    astrTaken.push_back(std::to_string(clock.Get()) + std::to_string(r));
    mtu::WriteBytes(m_temp.File(astrTaken.back()), fixture::Bytes("not ours"));
  }
  std::srand(nSeed);
  EXPECT_EQ(ReviseCode(ERevise::kOk), Run());
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), Installed()));
  EXPECT_EQ(astrTaken.size(), m_temp.List().size());  // ours is gone
  for (const std::string& strName : astrTaken) {
    ASSERT_EQ(fixture::Bytes("not ours"), mtu::ReadBytes(m_temp.File(strName))) << strName;
  }
}

// Small file systems, set up by fault-tmpfs.sh: PLINTH_FULL_TEMP is a full
// folder, PLINTH_SMALL_FONTS one with less room than the grown font needs.
// Both are Unix paths, seen through drive Z:.
std::string FolderFromEnvironment(const char* pszVariable) {
  const char* pszUnix = std::getenv(pszVariable);
  if (pszUnix == nullptr || *pszUnix != '/') return std::string();
  std::string str = std::string("Z:") + pszUnix;
  for (char& c : str) {
    if (c == '/') c = '\\';
  }
  return str;
}

class Faults : public Revise {};

TEST_F(Faults, FullTemporaryFolder) {
  const std::string strTemp = FolderFromEnvironment("PLINTH_FULL_TEMP");
  if (strTemp.empty()) GTEST_SKIP() << "run by fault-tmpfs.sh";
  SetTempFolder(strTemp + "\\");
  EXPECT_EQ(ReviseCode(ERevise::kFailed), Run());
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, Installed()));
  // Only the filler is there: the part written was deleted.
  std::vector<std::string> astrLeft;
  for (const auto& e : mtu::fs::directory_iterator(strTemp)) astrLeft.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"filler"}, astrLeft);
}

TEST_F(Faults, DiskFullWhileReplacing) {
  const std::string strFonts = FolderFromEnvironment("PLINTH_SMALL_FONTS");
  if (strFonts.empty()) GTEST_SKIP() << "run by fault-tmpfs.sh";
  m_strPath = strFonts + "\\" + kTitle + ".otf";
  mtu::WriteBytes(m_strPath, m_abOriginal);
  g_nLookupResNum = kResGrow;
  EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), Run());
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, Installed()));
  EXPECT_TRUE(m_temp.List().empty());
  ::DeleteFileA(m_strPath.c_str());
}

}  // namespace
