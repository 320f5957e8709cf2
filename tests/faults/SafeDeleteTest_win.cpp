// DeleteDownloadFile under Wine on real files and Unix links (made by
// run-faults.sh): a plain file reached through real folders is deleted,
// anything else is left as it is.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/SafeDelete.h"
#include "tests/faults/FaultsTestUtil.h"
#include "tests/manager/ManagerTestUtil.h"

namespace {

bool Exists(const std::string& strPath) { return ::GetFileAttributesA(strPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

// CASE\a\file is the download copy, CASE\victim\file what a link leads to.
class SafeDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strWork = ftu::WorkFolder();
    if (m_strWork.empty()) GTEST_SKIP() << "run by run-faults.sh";
    m_strCase = std::string("delete-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_strCaseDir = m_strWork + "\\" + m_strCase;
    ASSERT_TRUE(::CreateDirectoryA(m_strCaseDir.c_str(), nullptr)) << m_strCaseDir;
    ASSERT_TRUE(::CreateDirectoryA((m_strCaseDir + "\\a").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((m_strCaseDir + "\\victim").c_str(), nullptr));
    m_strPath = m_strCaseDir + "\\a\\file";
    m_strVictim = m_strCaseDir + "\\victim\\file";
    mtu::WriteBytes(m_strPath, m_abCopy);
    mtu::WriteBytes(m_strVictim, m_abVictim);
  }

  std::string m_strWork, m_strCase, m_strCaseDir, m_strPath, m_strVictim;
  const std::vector<uint8_t> m_abCopy = {'d', 'o', 'w', 'n', 'l', 'o', 'a', 'd'};
  const std::vector<uint8_t> m_abVictim = {'v', 'i', 'c', 't', 'i', 'm'};
};

TEST_F(SafeDelete, PlainFileIsDeleted) {
  EXPECT_EQ(SAFE_DELETE_OK, DeleteDownloadFile(m_strPath.c_str()));
  EXPECT_FALSE(Exists(m_strPath));
  EXPECT_TRUE(Exists(m_strCaseDir + "\\a"));
  EXPECT_EQ(m_abVictim, mtu::ReadBytes(m_strVictim));
}

TEST_F(SafeDelete, WhatIsNoLongerAPlainFileStays) {
  ASSERT_TRUE(::SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(SAFE_DELETE_NOT_PLAIN, DeleteDownloadFile(m_strPath.c_str()));
  ::SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(m_abCopy, mtu::ReadBytes(m_strPath));

  // A folder under the collected name, with something in it.
  ASSERT_TRUE(::DeleteFileA(m_strPath.c_str()));
  ASSERT_TRUE(::CreateDirectoryA(m_strPath.c_str(), nullptr));
  mtu::WriteBytes(m_strPath + "\\inside", m_abVictim);
  EXPECT_EQ(SAFE_DELETE_NOT_PLAIN, DeleteDownloadFile(m_strPath.c_str()));
  EXPECT_EQ(m_abVictim, mtu::ReadBytes(m_strPath + "\\inside"));

  EXPECT_EQ(SAFE_DELETE_NOT_PLAIN, DeleteDownloadFile((m_strCaseDir + "\\a\\gone").c_str()));
}

// Wine shows a Unix link to a folder as a reparse point: the folder on the way
// is refused, and what it leads to stays.
TEST_F(SafeDelete, FolderSwappedForALinkIsRefused) {
  ASSERT_TRUE(ftu::RequestLink("folderlink", m_strCase));
  ASSERT_EQ(m_abVictim, mtu::ReadBytes(m_strPath)) << "the link does not lead to the victim";
  EXPECT_EQ(SAFE_DELETE_LINKED_FOLDER, DeleteDownloadFile(m_strPath.c_str()));
  EXPECT_EQ(m_abVictim, mtu::ReadBytes(m_strVictim));
  EXPECT_EQ(m_abCopy, mtu::ReadBytes(m_strCaseDir + "\\a.real\\file"));
}

// Where the program meets them: a download folder of drive C (the prefix's
// own drive_c, reached through Wine's drive link, which is the drive root
// and so not looked at).
TEST(SafeDeleteOnDriveC, DownloadCopyOfThePublicFolder) {
  const std::string strFolder = "C:\\users\\Public\\Quillon\\Fonts\\Download\\add";
  std::string strMade;
  for (const char* pszPart : {"C:\\users\\Public\\Quillon", "\\Fonts", "\\Download", "\\add"}) {
    strMade += pszPart;
    ::CreateDirectoryA(strMade.c_str(), nullptr);
  }
  const std::string strPath = strFolder + "\\12345";
  mtu::WriteBytes(strPath, {'c', 'o', 'p', 'y'});
  ASSERT_TRUE(Exists(strPath));
  EXPECT_EQ(SAFE_DELETE_OK, DeleteDownloadFile(strPath.c_str()));
  EXPECT_FALSE(Exists(strPath));
  EXPECT_TRUE(Exists(strFolder));
}

// Names that could reach another file than the folders checked.
TEST_F(SafeDelete, PathsThatAreNotPlainFullPathsAreRefused) {
  const std::string strA = m_strCaseDir + "\\a";
  const std::vector<std::string> astrPaths = {
      "",
      "file",
      "a\\file",
      "\\\\server\\share\\file",
      "\\\\?\\" + m_strPath,
      strA + "\\",
      strA + "\\.\\file",
      strA + "\\..\\a\\file",
      m_strCaseDir + "\\\\a\\file",
      m_strCaseDir + "/a/file",
      m_strPath + ":stream",
      m_strPath + "\\..\\file",
  };
  for (const std::string& strPath : astrPaths) {
    EXPECT_EQ(SAFE_DELETE_BAD_PATH, DeleteDownloadFile(strPath.c_str())) << strPath;
  }
  EXPECT_EQ(SAFE_DELETE_BAD_PATH, DeleteDownloadFile(nullptr));
  const std::string strLong = m_strCaseDir + "\\" + std::string(1100, 'x');
  EXPECT_EQ(SAFE_DELETE_BAD_PATH, DeleteDownloadFile(strLong.c_str()));
  EXPECT_EQ(m_abCopy, mtu::ReadBytes(m_strPath));
}

// A Shift-JIS folder whose second byte is 0x5C ("表" is 0x95 0x5C) is one
// folder, not two.
TEST_F(SafeDelete, ShiftJisFolderWithBackslashTrailByte) {
  if (::GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  const std::string strFolder = m_strCaseDir + "\\\x95\x5C";
  ASSERT_TRUE(::CreateDirectoryA(strFolder.c_str(), nullptr));
  const std::string strPath = strFolder + "\\12345";
  mtu::WriteBytes(strPath, m_abCopy);
  EXPECT_EQ(SAFE_DELETE_OK, DeleteDownloadFile(strPath.c_str()));
  EXPECT_FALSE(Exists(strPath));
  EXPECT_TRUE(Exists(strFolder));
}

}  // namespace
