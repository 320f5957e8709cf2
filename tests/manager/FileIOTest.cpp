// The file edges that guard the installed font: replacing only the file that
// was read, putting the original back, and temporary files created new.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "revise/FileIO.h"
#include "tests/manager/ManagerTestUtil.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const std::vector<uint8_t> kOriginal = {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> kRevised = {'O', 'T', 'T', 'O', 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strFont = m_dir.File("font.otf");
    m_strTemp = m_dir.File("170000000041");
    mtu::WriteBytes(m_strFont, kOriginal);
    mtu::WriteBytes(m_strTemp, kRevised);
  }
  int Replace() { return ReplaceInstalledFile(m_strTemp.c_str(), m_strFont.c_str(), kOriginal.data(), kOriginal.size()); }

  mtu::CTempDir m_dir;
  std::string m_strFont, m_strTemp;
};

TEST_F(Edges, ReplacesTheFileThatWasRead) {
  EXPECT_EQ(REPLACE_OK, Replace());
  EXPECT_EQ(kRevised, mtu::ReadBytes(m_strFont));
  EXPECT_EQ(kRevised, mtu::ReadBytes(m_strTemp));
}

TEST_F(Edges, LeavesAFileThatChangedSinceItWasRead) {
  const std::vector<std::vector<uint8_t>> aOthers = {
      {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7, 9},  // same length, other bytes
      {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7},     // shorter
      {},
  };
  for (const auto& abOther : aOthers) {
    mtu::WriteBytes(m_strFont, abOther);
    EXPECT_EQ(REPLACE_NOT_SAME, Replace());
    EXPECT_EQ(abOther, mtu::ReadBytes(m_strFont));
  }
  mtu::fs::remove(m_strFont);
  EXPECT_EQ(REPLACE_NOT_SAME, Replace());
  EXPECT_FALSE(mtu::fs::exists(m_strFont));
}

TEST_F(Edges, RestorePutsTheOriginalBack) {
  mtu::WriteBytes(m_strFont, kRevised);
  EXPECT_TRUE(RestoreInstalledFile(m_strFont.c_str(), kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
  EXPECT_TRUE(RestoreInstalledFile(m_strFont.c_str(), kOriginal.data(), kOriginal.size()));
  mtu::fs::remove(m_strFont);
  EXPECT_TRUE(RestoreInstalledFile(m_strFont.c_str(), kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}

TEST_F(Edges, NewFileNeverReplacesAnExistingOne) {
  EXPECT_EQ(FILEIO_EXISTS, CreateNewFile(m_strTemp.c_str(), kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kRevised, mtu::ReadBytes(m_strTemp));
  const std::string strNew = m_dir.File("170000000042");
  EXPECT_EQ(FILEIO_OK, CreateNewFile(strNew.c_str(), kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strNew));
  EXPECT_EQ(FILEIO_CREATE_FAILED,
            CreateNewFile(m_dir.File("missing/170000000043").c_str(), kOriginal.data(), kOriginal.size()));
}

TEST_F(Edges, TemporaryNameIsFolderTimeAndRandomNumber) {
  char szPath[260];
  ASSERT_TRUE(MakeTempFontPath(szPath, sizeof(szPath)));
  const std::string strFolder = mtu::fs::temp_directory_path().string();
  const std::string strPath = szPath;
  ASSERT_GT(strPath.size(), strFolder.size());
  const std::string strName = mtu::fs::path(strPath).filename().string();
  ASSERT_GE(strName.size(), 11u);
  for (char c : strName) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << strName;
  const long long llSeconds = std::atoll(strName.substr(0, 10).c_str());
  EXPECT_LE(std::llabs(llSeconds - static_cast<long long>(time(nullptr))), 5);
  EXPECT_LE(std::atoi(strName.substr(10).c_str()), 254);
  char szShort[8];
  EXPECT_FALSE(MakeTempFontPath(szShort, sizeof(szShort)));
}

#ifdef _WIN32
TEST_F(Edges, ReadOnlyFileIsNotReplaced) {
  ASSERT_TRUE(::SetFileAttributesA(m_strFont.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(REPLACE_READ_ONLY, Replace());
  ::SetFileAttributesA(m_strFont.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}
#else
// A link put where the font was, even to the very same bytes, gets no write;
// nor does the restore write through one.
TEST_F(Edges, LinkInPlaceOfTheFontGetsNoWrite) {
  const std::string strElsewhere = m_dir.File("elsewhere.otf");
  mtu::WriteBytes(strElsewhere, kOriginal);
  mtu::fs::remove(m_strFont);
  ASSERT_EQ(0, ::symlink(strElsewhere.c_str(), m_strFont.c_str()));
  EXPECT_EQ(REPLACE_NOT_SAME, Replace());
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strElsewhere));

  mtu::WriteBytes(strElsewhere, kRevised);
  EXPECT_FALSE(RestoreInstalledFile(m_strFont.c_str(), kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kRevised, mtu::ReadBytes(strElsewhere));
}
#endif

}  // namespace
