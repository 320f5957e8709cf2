// Whole revisions on plain files natively, through the POSIX file edge and
// patches given as stand-in resources: what happens between the replacement
// and the verification (the file altered, its folder swapped for a link), and
// one file met under two paths in one run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "revise/OpenTypeManager.h"
#include "revise/SabunData.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/manager/NativeFontTest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempNameClock.h"

namespace {

class ReviseNative : public mtu::CNativeFontTest {
 protected:
  void SetUp() override {
    mtu::CNativeFontTest::SetUp();
    if (HasFatalFailure()) return;
    m_strOther = m_dir.File("other");
    mtu::fs::create_directory(m_strOther);
    m_abOriginal = m_abInstalled;
  }
  void TearDown() override {
    EXPECT_TRUE(mtu::fs::is_empty(m_dir.File("tmp"))) << "a temporary font file was left";
    mtu::CNativeFontTest::TearDown();
  }

  int Revise(const std::string& strPath, std::function<void(int)> fnHook = nullptr,
             CRevisedFileSet* pRevised = nullptr) {
    mtu::CRecorder recorder;
    recorder.m_fnHook = std::move(fnHook);
    COpenTypeManager manager;
    manager.SetRevisedFiles(pRevised);
    return manager.Revise(strPath.c_str(), m_fixture.m_dwInstalledRevision, mtu::LookupFixture, mtu::RecordProgress,
                          &recorder, 1, 0);
  }

  std::string m_strOther;
  std::vector<uint8_t> m_abOriginal;
};

TEST_F(ReviseNative, RevisesTheFont) {
  EXPECT_EQ(ReviseCode(ERevise::kOk), Revise(m_strPath));
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), mtu::ReadBytes(m_strPath)));
}

// Revise as the program calls it finds the patch through the lookup the
// manager was given, asked with the font's path and installed revision;
// without one, or when it finds no target, the font has no patch: refused
// with 1 before anything is written.
TEST_F(ReviseNative, TheProgramsReviseAsksTheLookupItWasGiven) {
  struct CLookup final : CTargetLookup {
    bool FindResNum(const char* pszPath, uint32_t dwRevision, int* pnResNum) const override {
      m_astrAsked.push_back(std::string(pszPath) + "@" + std::to_string(dwRevision));
      if (!m_bFound) return false;
      *pnResNum = mtu::kResFixture;
      return true;
    }
    bool m_bFound = true;
    mutable std::vector<std::string> m_astrAsked;
  };
  const std::string strAsked = m_strPath + "@" + std::to_string(m_fixture.m_dwInstalledRevision);
  for (int nCase = 0; nCase < 2; ++nCase) {
    SCOPED_TRACE(nCase);
    CLookup lookup;
    lookup.m_bFound = false;
    COpenTypeManager manager;
    if (nCase == 1) manager.SetTargetLookup(&lookup);
    EXPECT_EQ(ReviseCode(ERevise::kFailed),
              manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, nullptr, nullptr, 1, 0));
    EXPECT_EQ(ERefusal::kPatchMissing, manager.Refusal());
    EXPECT_EQ(m_abOriginal, mtu::ReadBytes(m_strPath));
    EXPECT_EQ(nCase == 1 ? std::vector<std::string>{strAsked} : std::vector<std::string>{}, lookup.m_astrAsked);
  }
  CLookup lookup;
  COpenTypeManager manager;
  manager.SetTargetLookup(&lookup);
  EXPECT_EQ(ReviseCode(ERevise::kOk),
            manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, nullptr, nullptr, 1, 0));
  EXPECT_EQ(std::vector<std::string>{strAsked}, lookup.m_astrAsked);
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), mtu::ReadBytes(m_strPath)));
}

// Every name of the time + rand() % 255 form taken beforehand (the names'
// clock stopped), as a file, a folder, or a link to a file that does not
// exist yet: the revision runs under an unguessable name, nothing is created
// through a link, and what was there stays as it was.
TEST_F(ReviseNative, PreMadeTemporaryNamesNeitherBlockNorRedirect) {
  const std::string strTmp = m_dir.File("tmp");
  const std::string strVictim = m_strOther + "/victim";
  const testsupport::CFixedTempNameClock clock;
  std::vector<std::string> astrMade;
  for (int r = 0; r < 255; ++r) {
    const std::string strName = strTmp + "/" + std::to_string(clock.Get()) + std::to_string(r);
    switch (r % 3) {
      case 0: mtu::WriteBytes(strName, fixture::Bytes("not ours")); break;
      case 1: ASSERT_EQ(0, ::mkdir(strName.c_str(), 0700)); break;
      default: ASSERT_EQ(0, ::symlink(strVictim.c_str(), strName.c_str())); break;
    }
    astrMade.push_back(strName);
  }
  EXPECT_EQ(ReviseCode(ERevise::kOk), Revise(m_strPath));
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), mtu::ReadBytes(m_strPath)));
  EXPECT_FALSE(mtu::fs::exists(mtu::fs::symlink_status(strVictim))) << "created through a link";
  size_t nEntries = 0;
  for (const auto& e : mtu::fs::directory_iterator(strTmp)) {
    (void)e;
    ++nEntries;
  }
  EXPECT_EQ(astrMade.size(), nEntries);  // ours is gone
  for (size_t i = 0; i < astrMade.size(); ++i) {
    const std::string& strName = astrMade[i];
    switch (i % 255 % 3) {
      case 0: EXPECT_EQ(fixture::Bytes("not ours"), mtu::ReadBytes(strName)) << strName; break;
      case 1: EXPECT_TRUE(mtu::fs::is_empty(strName)) << strName; break;
      default: EXPECT_TRUE(mtu::fs::is_symlink(strName)) << strName; break;
    }
    mtu::fs::remove(strName);
  }
}

// Between the replacement and the verification (at report 100) something
// happens to the installed file or its folder. Whatever it is, nothing but
// the file that was read is written, and that file ends as the old font or
// the verified new one.
TEST_F(ReviseNative, BetweenReplacementAndVerification) {
  const std::string strVictim = m_strOther + "/FixtureSans-Regular.otf";
  const std::string strMoved = m_strFolder + ".moved/FixtureSans-Regular.otf";
  struct CCase {
    const char* m_pszName;
    bool m_bAlter;      // the file's bytes changed (another process writes it)
    bool m_bSwap;       // the folder renamed and a link to another put in its place
    int m_nExpected;
  } aCases[] = {
      {"nothing", false, false, ReviseCode(ERevise::kOk)},
      {"folder swapped", false, true, ReviseCode(ERevise::kOk)},
      {"file altered", true, false, ReviseCode(ERevise::kVerifyMismatch)},
      {"file altered and folder swapped", true, true, ReviseCode(ERevise::kVerifyMismatch)},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    mtu::fs::remove_all(m_strFolder);
    mtu::fs::remove_all(m_strFolder + ".moved");
    mtu::fs::create_directory(m_strFolder);
    mtu::WriteBytes(m_strPath, m_abOriginal);
    // Another copy of the very same font elsewhere, read-only.
    mtu::fs::remove(strVictim);
    mtu::WriteBytes(strVictim, m_abOriginal);
    ASSERT_EQ(0, ::chmod(strVictim.c_str(), 0444));

    const int nResult = Revise(m_strPath, [&](int nCurrent) {
      if (nCurrent != ProgressCurrent(EProgress::kCopied)) return;
      if (c.m_bAlter) {
        std::vector<uint8_t> ab = mtu::ReadBytes(m_strPath);
        ab[200] ^= 0x40;
        mtu::WriteBytes(m_strPath, ab);
      }
      if (c.m_bSwap) {
        mtu::fs::rename(m_strFolder, m_strFolder + ".moved");
        mtu::fs::create_directory_symlink(m_strOther, m_strFolder);
      }
    });
    EXPECT_EQ(c.m_nExpected, nResult);
    EXPECT_EQ("same", mtu::FirstDifference(m_abOriginal, mtu::ReadBytes(strVictim)));
    const std::string strRead = c.m_bSwap ? strMoved : m_strPath;
    const std::vector<uint8_t> abWanted = nResult == ReviseCode(ERevise::kOk) ? m_fixture.Expected() : m_abOriginal;
    EXPECT_EQ("same", mtu::FirstDifference(abWanted, mtu::ReadBytes(strRead)));
    if (c.m_bSwap) mtu::fs::remove(m_strFolder);
  }
}

// The temporary file never feeds the installed file: rewriting it (or
// putting another file under its name) changes nothing.
TEST_F(ReviseNative, TemporaryFileIsNotReadBack) {
  const int nResult = Revise(m_strPath, [&](int nCurrent) {
    if (nCurrent != ProgressCurrent(EProgress::kCopied)) return;
    for (const auto& entry : mtu::fs::directory_iterator(m_dir.File("tmp"))) {
      mtu::WriteBytes(entry.path().string(), std::vector<uint8_t>(100000, 0x55));
    }
  });
  EXPECT_EQ(ReviseCode(ERevise::kOk), nResult);
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), mtu::ReadBytes(m_strPath)));
}

// One file under two paths (a folder link and a hard link): revised once, the
// second meeting counts as done and writes nothing.
TEST_F(ReviseNative, OneFileUnderTwoPathsIsRevisedOnce) {
  const std::string strLinked = m_dir.File("linked");
  mtu::fs::create_directory_symlink(m_strFolder, strLinked);
  const std::string strHard = m_dir.File("hard.otf");
  ASSERT_EQ(0, ::link(m_strPath.c_str(), strHard.c_str()));
  CRevisedFileSet revised;
  EXPECT_EQ(ReviseCode(ERevise::kOk), Revise(m_strPath, nullptr, &revised));
  const std::vector<uint8_t> abRevised = mtu::ReadBytes(m_strPath);
  EXPECT_EQ("same", mtu::FirstDifference(m_fixture.Expected(), abRevised));
  // Met again: read (10, 20, 30), then done at once (100), nothing written.
  for (const std::string& strAgain : {strLinked + "/FixtureSans-Regular.otf", strHard}) {
    std::vector<int> anCurrents;
    EXPECT_EQ(ReviseCode(ERevise::kOk), Revise(strAgain, [&](int nCurrent) { anCurrents.push_back(nCurrent); }, &revised));
    EXPECT_EQ((std::vector<int>{ProgressCurrent(EProgress::kFileRead), ProgressCurrent(EProgress::kHeaderRead), ProgressCurrent(EProgress::kTagsRead), ProgressCurrent(EProgress::kCopied)}),
              anCurrents)
        << strAgain;
  }
  EXPECT_EQ(abRevised, mtu::ReadBytes(m_strPath));
  // Without the record of the run the same file is read again, found to be
  // no longer the font of the patch, and refused.
  EXPECT_EQ(ReviseCode(ERevise::kFailed), Revise(strHard));
  EXPECT_EQ(abRevised, mtu::ReadBytes(m_strPath));
}

}  // namespace
