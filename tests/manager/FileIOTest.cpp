// The file edges that guard the installed font: replacing only the file that
// was read, through one held handle, putting the original back through it,
// and temporary files created new, held and deleted.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "revise/FileIO.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/support/TempNameClock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::vector<uint8_t> kOriginal = {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<uint8_t> kRevised = {'O', 'T', 'T', 'O', 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

CFileId IdOfPath(const std::string& strPath) {
  CFontFile file;
  return file.Open(strPath.c_str(), false) ? file.GetId() : CFileId();
}

std::vector<uint8_t> ReadThrough(CInstalledFile* pFile) {
  const int64_t n = pFile->GetLength();
  std::vector<uint8_t> ab(n > 0 ? static_cast<size_t>(n) : 0);
  if (!ab.empty() && !pFile->ReadAt(0, ab.data(), ab.size())) ab.clear();
  return ab;
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strFont = m_dir.File("font.otf");
    mtu::WriteBytes(m_strFont, kOriginal);
    m_idRead = IdOfPath(m_strFont);
    ASSERT_TRUE(m_idRead.m_bKnown);
  }
  EOpenInstalled Open() { return m_file.Open(m_strFont.c_str(), m_idRead, kOriginal.data(), kOriginal.size()); }

  mtu::CTempDir m_dir;
  std::string m_strFont;
  CFileId m_idRead;
  CInstalledFile m_file;
};

TEST_F(Edges, WritesReadsBackAndRestoresThroughTheHandle) {
  ASSERT_EQ(EOpenInstalled::kOk, Open());
  EXPECT_EQ(m_idRead, m_file.GetId());
  ASSERT_TRUE(m_file.Write(kRevised.data(), kRevised.size()));
  EXPECT_EQ(kRevised, ReadThrough(&m_file));
  EXPECT_TRUE(m_file.Restore(kOriginal.data(), kOriginal.size()));
  EXPECT_EQ(kOriginal, ReadThrough(&m_file));
  // Shorter again: the end is cut where the bytes end.
  m_file.Close();
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}

TEST_F(Edges, LeavesAFileThatChangedSinceItWasRead) {
  const std::vector<std::vector<uint8_t>> aOthers = {
      {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7, 9},  // same length, other bytes
      {'O', 'T', 'T', 'O', 1, 2, 3, 4, 5, 6, 7},     // shorter
      {},
  };
  for (const auto& abOther : aOthers) {
    mtu::WriteBytes(m_strFont, abOther);
    EXPECT_EQ(EOpenInstalled::kNotSame, Open());
    EXPECT_FALSE(m_file.IsOpen());
    EXPECT_EQ(abOther, mtu::ReadBytes(m_strFont));
  }
  // Nothing under the path any more: said as such (the restore at the next
  // start tells a file gone from one it cannot open just now).
  mtu::fs::remove(m_strFont);
  EXPECT_EQ(EOpenInstalled::kGone, Open());
  EXPECT_FALSE(mtu::fs::exists(m_strFont));
}

// Another file with exactly the bytes that were read is still another file:
// the write goes only to the file that was read.
TEST_F(Edges, AnotherFileWithTheSameBytesIsNotTheFileThatWasRead) {
  const std::string strOther = m_dir.File("other.otf");
  mtu::WriteBytes(strOther, kOriginal);
  mtu::fs::remove(m_strFont);
  mtu::fs::rename(strOther, m_strFont);
  EXPECT_EQ(EOpenInstalled::kNotSame, Open());
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
  EXPECT_EQ(EOpenInstalled::kNotSame, m_file.Open(m_strFont.c_str(), CFileId(), kOriginal.data(), kOriginal.size()));
}

TEST_F(Edges, TemporaryFileIsNewHeldAndDeletedOnClose) {
  const std::string strTemp = m_dir.File("170000000041");
  {
    CTempFontFile temp;
    ASSERT_EQ(ECreateFile::kOk, temp.Create(strTemp.c_str(), kRevised.data(), kRevised.size()));
    EXPECT_TRUE(mtu::fs::exists(strTemp));
#ifdef _WIN32
    // Held without sharing: nobody else reads, changes or renames it.
    HANDLE hOther = ::CreateFileA(strTemp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, hOther);
    if (hOther != INVALID_HANDLE_VALUE) ::CloseHandle(hOther);
#endif
    // A name that is taken is left as it is.
    CTempFontFile second;
    EXPECT_EQ(ECreateFile::kExists, second.Create(strTemp.c_str(), kOriginal.data(), kOriginal.size()));
  }
  EXPECT_FALSE(mtu::fs::exists(strTemp));

  mtu::WriteBytes(strTemp, kOriginal);
  CTempFontFile temp;
  EXPECT_EQ(ECreateFile::kExists, temp.Create(strTemp.c_str(), kRevised.data(), kRevised.size()));
  temp.Close();
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strTemp));
  EXPECT_EQ(ECreateFile::kCreateFailed,
            temp.Create(m_dir.File("missing/170000000043").c_str(), kOriginal.data(), kOriginal.size()));
}

// The assembled font is written as its pieces lie (gathered natively,
// through a staging block on Windows): many small ones, more than one
// gathered write takes, zeros longer than the zero block and the staging
// block, and bytes long enough to go straight from where they lie.
struct CPiecesCase {
  std::vector<std::vector<uint8_t>> m_aabBytes;  // what the pieces point into
  std::vector<CPiece> m_aPieces;
  std::vector<uint8_t> m_abFlat;

  void Add(std::vector<uint8_t> ab, bool bZeros = false) {
    CPiece piece;
    piece.m_dwAt = static_cast<uint32_t>(m_abFlat.size());
    piece.m_dwLength = static_cast<uint32_t>(ab.size());
    if (bZeros) {
      m_abFlat.resize(m_abFlat.size() + ab.size(), 0);
    } else {
      m_abFlat.insert(m_abFlat.end(), ab.begin(), ab.end());
      m_aabBytes.push_back(std::move(ab));
      piece.m_pBytes = m_aabBytes.back().data();
    }
    m_aPieces.push_back(piece);
  }
  static CPiecesCase Make() {
    CPiecesCase c;
    c.m_aabBytes.reserve(4000);  // the pieces point into them: no moving
    for (int i = 0; i < 1500; ++i) c.Add(std::vector<uint8_t>(1 + i % 50, static_cast<uint8_t>(i)));
    c.Add(std::vector<uint8_t>(200000), true);
    std::vector<uint8_t> abLong(300001);
    for (size_t i = 0; i < abLong.size(); ++i) abLong[i] = static_cast<uint8_t>(i * 7);
    c.Add(abLong);
    c.Add(std::vector<uint8_t>(1500000), true);
    for (int i = 0; i < 1100; ++i) c.Add(std::vector<uint8_t>(1 + i % 9, static_cast<uint8_t>(0x80 + i)));
    return c;
  }
};

TEST_F(Edges, PiecesAreWrittenInOrderWhereverTheyLie) {
  const CPiecesCase c = CPiecesCase::Make();
  ASSERT_EQ(EOpenInstalled::kOk, Open());
  ASSERT_TRUE(m_file.Write(c.m_aPieces.data(), c.m_aPieces.size()));
  EXPECT_TRUE(ReadThrough(&m_file) == c.m_abFlat);
  // Shorter again: the end is cut where the pieces end.
  ASSERT_TRUE(m_file.Write(c.m_aPieces.data(), 3));
  EXPECT_EQ(ReadThrough(&m_file), std::vector<uint8_t>(c.m_abFlat.begin(), c.m_abFlat.begin() + 1 + 2 + 3));
  EXPECT_TRUE(m_file.Restore(kOriginal.data(), kOriginal.size()));

#ifndef _WIN32
  // The temporary file takes them the same way (readable here while held).
  const std::string strTemp = m_dir.File("170000000045");
  CTempFontFile temp;
  ASSERT_EQ(ECreateFile::kOk, temp.Create(strTemp.c_str(), c.m_aPieces.data(), c.m_aPieces.size()));
  EXPECT_TRUE(mtu::ReadBytes(strTemp) == c.m_abFlat);
#endif
}

TEST_F(Edges, TemporaryNameIsFolderTimeAndRandomNumber) {
  const testsupport::CFixedTempNameClock clock;
  char szPath[260];
  ASSERT_TRUE(MakeTempFontPath(szPath, sizeof(szPath)));
  const std::string strFolder = mtu::fs::temp_directory_path().string();
  const std::string strPath = szPath;
  ASSERT_GT(strPath.size(), strFolder.size());
  const std::string strName = mtu::fs::path(strPath).filename().string();
  ASSERT_GE(strName.size(), 11u);
  for (char c : strName) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << strName;
  EXPECT_EQ(std::to_string(clock.Get()), strName.substr(0, 10)) << strName;
  EXPECT_LE(std::atoi(strName.substr(10).c_str()), 254);
  char szShort[8];
  EXPECT_FALSE(MakeTempFontPath(szShort, sizeof(szShort)));
}

#ifdef _WIN32
TEST_F(Edges, ReadOnlyFileIsNotReplaced) {
  ASSERT_TRUE(::SetFileAttributesA(m_strFont.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(EOpenInstalled::kReadOnly, Open());
  ::SetFileAttributesA(m_strFont.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}

// While the handle is held nobody else opens the file, not even to read.
TEST_F(Edges, HeldFileKeepsEveryoneElseOut) {
  ASSERT_EQ(EOpenInstalled::kOk, Open());
  HANDLE hOther = ::CreateFileA(m_strFont.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, hOther);
  if (hOther != INVALID_HANDLE_VALUE) ::CloseHandle(hOther);
  m_file.Close();
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}
#else
TEST_F(Edges, ReadOnlyFileIsNotReplaced) {
  ASSERT_EQ(0, ::chmod(m_strFont.c_str(), 0444));
  EXPECT_EQ(EOpenInstalled::kReadOnly, Open());
  ::chmod(m_strFont.c_str(), 0644);
  EXPECT_EQ(kOriginal, mtu::ReadBytes(m_strFont));
}

// A link put where the font was, even to the very same file, gets no write.
TEST_F(Edges, LinkInPlaceOfTheFontGetsNoWrite) {
  const std::string strElsewhere = m_dir.File("elsewhere.otf");
  mtu::fs::rename(m_strFont, strElsewhere);
  ASSERT_EQ(0, ::symlink(strElsewhere.c_str(), m_strFont.c_str()));
  EXPECT_EQ(EOpenInstalled::kNotSame, Open());
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strElsewhere));
}

// The folder renamed and a link to another folder put in its place after the
// check: the write, the read-back and the restore still reach the file that
// was checked, and the other folder's file of the same name stays as it is.
TEST_F(Edges, FolderSwappedForALinkAfterTheCheckChangesNothing) {
  const std::string strFolder = m_dir.File("fonts");
  const std::string strOther = m_dir.File("other");
  mtu::fs::create_directory(strFolder);
  mtu::fs::create_directory(strOther);
  m_strFont = strFolder + "/font.otf";
  mtu::WriteBytes(m_strFont, kOriginal);
  mtu::WriteBytes(strOther + "/font.otf", kOriginal);
  ::chmod((strOther + "/font.otf").c_str(), 0444);
  m_idRead = IdOfPath(m_strFont);
  ASSERT_EQ(EOpenInstalled::kOk, Open());

  mtu::fs::rename(strFolder, strFolder + ".moved");
  ASSERT_EQ(0, ::symlink(strOther.c_str(), strFolder.c_str()));
  ASSERT_TRUE(m_file.Write(kRevised.data(), kRevised.size()));
  EXPECT_EQ(kRevised, ReadThrough(&m_file));
  EXPECT_TRUE(m_file.Restore(kOriginal.data(), kOriginal.size()));
  m_file.Close();
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strOther + "/font.otf"));
  EXPECT_EQ(kOriginal, mtu::ReadBytes(strFolder + ".moved/font.otf"));
}
#endif

}  // namespace
