// Whole revisions under Wine where something happens between the read and
// the write: the installed font or its folder is swapped for a link, or the
// prefix's own temporary folder is full. Each ends with the installed font
// (and whatever a link led to) either untouched or the verified new font.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "tests/faults/FaultsTestUtil.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"

namespace {

constexpr int kResFixture = 3101;  // FaultsFixtures.rc

bool LookupFixture(const char*, uint32_t dwRevision, int* pnResNum) {
  if (dwRevision != 0x00010000) return false;
  *pnResNum = kResFixture;
  return true;
}

std::vector<std::string> ListFolder(const std::string& strFolder) {
  std::vector<std::string> a;
  WIN32_FIND_DATAA fd;
  HANDLE h = ::FindFirstFileA((strFolder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return a;
  do {
    const std::string strName = fd.cFileName;
    if (strName != "." && strName != "..") a.push_back(strName);
  } while (::FindNextFileA(h, &fd));
  ::FindClose(h);
  return a;
}

// One case folder: CASE\a\file is the installed font, CASE\victim\file what a
// link put in its place (or in place of CASE\a) leads to.
class LinkSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strWork = ftu::WorkFolder();
    if (m_strWork.empty()) GTEST_SKIP() << "run by run-faults.sh";
    m_abOriginal = m_fixture.Installed();
    ASSERT_NO_FATAL_FAILURE(NewCase(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  // A fresh case folder WORK\strCase with a\file (the installed font) and an
  // empty victim folder.
  void NewCase(const std::string& strName) {
    m_strCase = strName;
    const std::string strCase = m_strWork + "\\" + m_strCase;
    ASSERT_TRUE(::CreateDirectoryA(strCase.c_str(), nullptr)) << strCase;
    ASSERT_TRUE(::CreateDirectoryA((strCase + "\\a").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((strCase + "\\victim").c_str(), nullptr));
    m_strPath = strCase + "\\a\\file";
    m_strVictim = strCase + "\\victim\\file";
    mtu::WriteBytes(m_strPath, m_abOriginal);
  }

  // Revises the font; at report 90 (the temporary file is about to be
  // written, the installed font was read long ago) the link goes in place.
  int ReviseWithSwap(const char* pszKind, int nAt = ProgressCurrent(EProgress::kWriteTemp)) {
    bool bSwapped = false;
    m_recorder.m_fnHook = [&](int nCurrent) {
      if (nCurrent == nAt) bSwapped = ftu::RequestLink(pszKind, m_strCase);
    };
    COpenTypeManager manager;
    const int nResult = manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, LookupFixture,
                                       mtu::RecordProgress, &m_recorder, 1, 0);
    EXPECT_TRUE(bSwapped) << "run-faults.sh did not make the link";
    return nResult;
  }

  std::string m_strWork, m_strCase, m_strPath, m_strVictim;
  mfx::CFixture m_fixture = mfx::MakeFixture();
  std::vector<uint8_t> m_abOriginal;
  mtu::CRecorder m_recorder;
};

// A link to another file (other bytes): nothing is written, neither there nor
// by a "restore".
TEST_F(LinkSwap, FileLinkToAnotherFont) {
  const std::vector<uint8_t> abOther = mfx::MakeFixture(mfx::CLicenceLengths(), 48).Installed();
  mtu::WriteBytes(m_strVictim, abOther);
  EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), ReviseWithSwap("filelink"));
  EXPECT_EQ("same", mtu::FirstDifference(abOther, mtu::ReadBytes(m_strVictim)));
  EXPECT_EQ("same", mtu::FirstDifference(abOther, mtu::ReadBytes(m_strPath)));  // through the link
}

TEST_F(LinkSwap, FolderLinkToAnotherFont) {
  const std::vector<uint8_t> abOther = mfx::MakeFixture(mfx::CLicenceLengths(), 48).Installed();
  mtu::WriteBytes(m_strVictim, abOther);
  EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), ReviseWithSwap("folderlink"));
  EXPECT_EQ("same", mtu::FirstDifference(abOther, mtu::ReadBytes(m_strVictim)));
  // The folder that was read from was moved aside whole, its font untouched.
  const std::string strMoved = m_strWork + "\\" + m_strCase + "\\a.real\\file";
  EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, mtu::ReadBytes(strMoved)));
}

TEST_F(LinkSwap, FileLinkToSomethingThatIsNoFont) {
  const std::vector<uint8_t> abOther(m_abOriginal.size(), 0x5A);
  mtu::WriteBytes(m_strVictim, abOther);
  EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), ReviseWithSwap("filelink"));
  EXPECT_EQ(abOther, mtu::ReadBytes(m_strVictim));
}

// A link to a file with exactly the bytes that were read, or a linked folder
// holding such a file: only the content can tell, and it is the same font.
// Windows refuses a link in place of the file itself (a reparse point, seen
// through FILE_FLAG_OPEN_REPARSE_POINT) but follows a junction on the way,
// as Wine follows both (it shows a Unix link to a file as a plain file).
// Either way nothing is damaged: untouched, or the verified new font.
TEST_F(LinkSwap, LinksToTheSameBytesLeaveNothingDamaged) {
  for (const char* pszKind : {"filelink", "folderlink"}) {
    SCOPED_TRACE(pszKind);
    // A fresh case folder for the second swap.
    if (std::string(pszKind) == "folderlink") {
      ASSERT_NO_FATAL_FAILURE(NewCase(m_strCase + "-folder"));
    }
    mtu::WriteBytes(m_strVictim, m_abOriginal);
    m_recorder = mtu::CRecorder();
    const int nResult = ReviseWithSwap(pszKind);
    const std::vector<uint8_t> abVictim = mtu::ReadBytes(m_strVictim);
    if (nResult == ReviseCode(ERevise::kOk)) {
      EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), abVictim));
      RecordProperty(pszKind, "written through: Wine shows no reparse point");
    } else {
      EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), nResult);
      EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, abVictim));
    }
  }
}

// Between the replacement and the verification (report 100) the font's
// folder is renamed and a link to another folder holding a read-only file of
// the same name put in its place; with the installed file's bytes changed as
// well, the verification fails. The read-back and the restore go through the
// handle that was written: the other folder's file stays as it was, and the
// font, in the folder it was moved with, is the old one byte for byte.
TEST_F(LinkSwap, FolderSwappedBetweenReplacementAndVerification) {
  struct {
    const char* m_pszKind;
    int m_nResult;
  } aCases[] = {{"folderlink", ReviseCode(ERevise::kOk)}, {"alterfolderlink", ReviseCode(ERevise::kVerifyMismatch)}, {"alter", ReviseCode(ERevise::kVerifyMismatch)}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszKind);
    ASSERT_NO_FATAL_FAILURE(NewCase(std::string("Between-") + c.m_pszKind));
    const std::string strCase = m_strWork + "\\" + m_strCase;
    mtu::WriteBytes(m_strVictim, m_abOriginal);
    ASSERT_TRUE(::SetFileAttributesA(m_strVictim.c_str(), FILE_ATTRIBUTE_READONLY));
    m_recorder = mtu::CRecorder();
    EXPECT_EQ(c.m_nResult, ReviseWithSwap(c.m_pszKind, ProgressCurrent(EProgress::kCopied)));
    EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, mtu::ReadBytes(m_strVictim)));
    const bool bSwapped = std::string(c.m_pszKind) != "alter";
    const std::string strFont = bSwapped ? strCase + "\\a.real\\file" : m_strPath;
    const std::vector<uint8_t> abWanted = c.m_nResult == ReviseCode(ERevise::kOk) ? m_fixture.Expected() : m_abOriginal;
    EXPECT_EQ("same", mtu::FirstDifference(abWanted, mtu::ReadBytes(strFont)));
    ::SetFileAttributesA(m_strVictim.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// The prefix's own temporary folder (a full tmpfs mounted there by
// run-faults.sh, FAULTS_FULL_TEMP=1), not a TMP of the test's choosing.
TEST(FullPrefixTemp, FailsWithOneAndLeavesNothing) {
  if (std::getenv("FAULTS_FULL_TEMP") == nullptr) GTEST_SKIP() << "run by run-faults.sh as root";
  char szTemp[MAX_PATH] = "";
  ASSERT_NE(0u, ::GetTempPathA(MAX_PATH, szTemp));
  const std::string strTemp = szTemp;
  ASSERT_EQ(std::vector<std::string>{"filler"}, ListFolder(strTemp.substr(0, strTemp.size() - 1)))
      << strTemp << " is not the full tmpfs";

  const std::string strWork = ftu::WorkFolder();
  ASSERT_FALSE(strWork.empty());
  const std::string strPath = strWork + "\\FixtureSans-Regular.otf";
  const mfx::CFixture fixture = mfx::MakeFixture();
  const std::vector<uint8_t> abOriginal = fixture.Installed();
  mtu::WriteBytes(strPath, abOriginal);
  mtu::CRecorder recorder;
  COpenTypeManager manager;
  EXPECT_EQ(ReviseCode(ERevise::kFailed), manager.Revise(strPath.c_str(), fixture.m_dwInstalledRevision, LookupFixture,
                                          mtu::RecordProgress, &recorder, 1, 0));
  EXPECT_EQ((std::vector<int>{10, 20, 30, 40, 55, 65, 75, 90}), recorder.Currents());
  EXPECT_EQ("same", mtu::FirstDifference(abOriginal, mtu::ReadBytes(strPath)));
  // The part that did not fit was deleted again.
  EXPECT_EQ(std::vector<std::string>{"filler"}, ListFolder(strTemp.substr(0, strTemp.size() - 1)));
}

}  // namespace
