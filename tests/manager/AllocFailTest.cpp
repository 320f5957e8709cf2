// Memory that runs out: with every allocation past a size failing, the
// byte-level revision and a whole revision of a real file answer 1 (or, with
// room enough, the right result), never end the program, never leave a
// half-written font and never leave a temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/RevisionJournal.h"
#include "revise/SabunData.h"
#include "revise/Sha256.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/support/AllocCap.h"
#include "tests/support/TempFolder.h"

namespace {

// A font with a 1 MiB post table, so that the caps below fall between its
// allocations.
const mfx::CFixture& Fixture() {
  static const mfx::CFixture f = mfx::MakeFixture(mfx::CLicenceLengths(), size_t{1} << 20);
  return f;
}

const size_t kCaps[] = {16, 256, 4096, 65536, size_t{512} << 10, size_t{1} << 20, size_t{3} << 20, 0};

TEST(AllocationFails, ByteLevelRevision) {
  const std::vector<uint8_t> abFont = Fixture().Installed();
  const std::vector<uint8_t> abPatch = mfx::MakePatch(Fixture());
  const std::vector<uint8_t> abExpected = Fixture().Expected();
  for (size_t nCap : kCaps) {
    SCOPED_TRACE(nCap);
    std::vector<uint8_t> abRevised;
    EBuild r = EBuild::kBadPatch;
    bool bOver = false;
    {
      COpenTypeManager manager;
      alloccap::CScopedCap cap(nCap);
      r = manager.BuildRevisedBytes(abFont.data(), abFont.size(), abPatch.data(), abPatch.size(), &abRevised);
      bOver = alloccap::WentOverCap();
    }
    if (r == EBuild::kOk) {
      EXPECT_EQ("same", mtu::FirstDifference(abExpected, abRevised));
    } else {
      EXPECT_TRUE(bOver) << "refused without running out of memory: " << static_cast<int>(r);
      EXPECT_EQ(EBuild::kBadPatch, r);
      EXPECT_TRUE(abRevised.empty());
    }
    if (nCap == 0) {
      EXPECT_EQ(EBuild::kOk, r);
    }
  }
}

#ifndef _WIN32
constexpr int kResFixture = 3001;

bool LookupFixture(const char*, uint32_t, int* pnResNum) {
  *pnResNum = kResFixture;
  return true;
}

TEST(AllocationFails, WholeRevisionOfAFile) {
  const std::vector<uint8_t> abFont = Fixture().Installed();
  const std::vector<uint8_t> abPatch = mfx::MakePatch(Fixture());
  SetPatchResource(kResFixture, abPatch.data(), abPatch.size());
  mtu::CTempDir dir;
  mtu::fs::create_directory(dir.File("tmp"));
  testsupport::CScopedTempVariable tmp(dir.File("tmp"));
  const std::string strPath = dir.File("FixtureSans-Regular.otf");
  for (size_t nCap : kCaps) {
    SCOPED_TRACE(nCap);
    mtu::WriteBytes(strPath, abFont);
    int r = -1;
    {
      COpenTypeManager manager;
      alloccap::CScopedCap cap(nCap);
      r = manager.Revise(strPath.c_str(), Fixture().m_dwInstalledRevision, LookupFixture, nullptr, nullptr, 1, 0);
    }
    const std::vector<uint8_t> abAfter = mtu::ReadBytes(strPath);
    if (r == ReviseCode(ERevise::kOk)) {
      EXPECT_EQ("same", mtu::FirstDifference(Fixture().Expected(), abAfter));
    } else {
      EXPECT_EQ(ReviseCode(ERevise::kFailed), r);
      EXPECT_EQ("same", mtu::FirstDifference(abFont, abAfter));
    }
    if (nCap == 0) {
      EXPECT_EQ(ReviseCode(ERevise::kOk), r);
    }
    EXPECT_TRUE(mtu::fs::is_empty(dir.File("tmp")));
  }
  SetPatchResource(kResFixture, nullptr, 0);
}
#else
// FONT_PA 3001 of this test program: the default fixture's patch
// (tests/manager/CMakeLists.txt).
constexpr int kResFixture = 3001;

bool LookupFixture(const char*, uint32_t, int* pnResNum) {
  *pnResNum = kResFixture;
  return true;
}

// The program is 32-bit: a font larger than the address space it has left
// cannot be held whole. The cap stands for that: below the font's size the
// whole-file buffer cannot be had, and the revision ends in 1. No cap ends
// in an exception, a changed font or a temporary file left.
TEST(AllocationFails, WholeRevisionOfAFileThroughTheProgramsFileEdge) {
  const mfx::CFixture f = mfx::MakeFixture();
  const std::vector<uint8_t> abFont = f.Installed();
  mtu::CTempDir dir;
  mtu::fs::create_directory(dir.File("tmp"));
  testsupport::CScopedTempVariable tmp(dir.File("tmp"));
  const std::string strPath = dir.File("FixtureSans-Regular.otf");
  const size_t aCaps[] = {16, 4096, abFont.size() / 2, abFont.size(), abFont.size() + 1, 0};
  for (size_t nCap : aCaps) {
    SCOPED_TRACE(nCap);
    mtu::WriteBytes(strPath, abFont);
    int r = -1;
    bool bOver = false;
    {
      COpenTypeManager manager;
      alloccap::CScopedCap cap(nCap);
      EXPECT_NO_THROW(r = manager.Revise(strPath.c_str(), f.m_dwInstalledRevision, LookupFixture, nullptr, nullptr,
                                         1, 0));
      bOver = alloccap::WentOverCap();
    }
    const std::vector<uint8_t> abAfter = mtu::ReadBytes(strPath);
    if (r == ReviseCode(ERevise::kOk)) {
      EXPECT_EQ("same", mtu::FirstDifference(f.Expected(), abAfter));
    } else {
      EXPECT_TRUE(bOver) << "refused without running out of memory: " << static_cast<int>(r);
      // Memory that runs out at the check before the replacement (its
      // comparison block) fails the copy: 10, with nothing written.
      EXPECT_TRUE(r == ReviseCode(ERevise::kFailed) || r == ReviseCode(ERevise::kCopyFailed)) << r;
      EXPECT_EQ("same", mtu::FirstDifference(abFont, abAfter));
    }
    // The whole file and its terminating byte do not fit under these caps:
    // the font is refused before anything else.
    if (nCap != 0 && nCap <= abFont.size()) {
      EXPECT_EQ(ReviseCode(ERevise::kFailed), r);
    }
    if (nCap == 0) {
      EXPECT_EQ(ReviseCode(ERevise::kOk), r);
    }
    EXPECT_TRUE(mtu::fs::is_empty(dir.File("tmp")));
  }
}
#endif

// What a run that died half-way through the overwrite leaves: the copy and
// the record (made the way Revise makes them), the file neither old nor
// new. Its bytes now.
std::vector<uint8_t> LeavePending(const std::string& strPath, const std::vector<uint8_t>& abOld) {
  mtu::WriteBytes(strPath, abOld);
  CFileId id;
  {
    CFontFile file;
    EXPECT_TRUE(file.Open(strPath.c_str(), true));
    id = file.GetId();
  }
  CJournalRecord record;
  std::strcpy(record.m_szPath, strPath.c_str());
  record.m_id = id;
  record.m_qwLength = abOld.size();
  CSha256::Digest(abOld.data(), abOld.size(), record.m_abDigest);
  {
    CRevisionJournal journal;
    EXPECT_TRUE(journal.Begin(record, abOld.data(), abOld.size()));
  }
  std::vector<uint8_t> abBroken = abOld;
  for (size_t i = 0; i < abBroken.size() / 2; ++i) abBroken[i] ^= 0x5a;
  CInstalledFile installed;
  EXPECT_EQ(EOpenInstalled::kOk, installed.OpenRecorded(strPath.c_str(), id));
  EXPECT_TRUE(installed.Write(abBroken.data(), abBroken.size()));
  return abBroken;
}

std::vector<std::string> Names(const std::string& strFolder) {
  std::vector<std::string> a;
  for (const auto& e : mtu::fs::directory_iterator(strFolder)) a.push_back(e.path().filename().string());
  return a;
}

// The next start short of memory (the copy's buffer is the font's size):
// whatever allocation failed, the record and the copy are both kept and the
// font left as it was, or the font is put back and both are gone; the start
// after it puts the font back. No exception leaves.
TEST(AllocationFails, NextStartKeepsRecordAndCopy) {
  mtu::CTempDir dir;
  const std::string strJournal = dir.File("journal");
  mtu::fs::create_directory(strJournal);
  mtu::fs::permissions(strJournal, mtu::fs::perms::owner_all, mtu::fs::perm_options::replace);
  SetJournalFolder(strJournal.c_str());
  const std::string strPath = dir.File("Font.otf");
  std::vector<uint8_t> abOld(size_t{1} << 20);
  for (size_t i = 0; i < abOld.size(); ++i) abOld[i] = static_cast<uint8_t>(i * 131 + 7);
  const size_t aCaps[] = {16, 256, 4096, 65536, abOld.size() / 2, abOld.size() - 1, abOld.size(), 0};
  for (size_t nCap : aCaps) {
    SCOPED_TRACE(nCap);
    const std::vector<uint8_t> abBroken = LeavePending(strPath, abOld);
    ASSERT_EQ(2u, Names(strJournal).size());
    ERecover eRecover = ERecover::kNone;
    {
      alloccap::CScopedCap cap(nCap);
      EXPECT_NO_THROW(eRecover = RecoverPendingRevision());
    }
    if (Names(strJournal).empty()) {
      EXPECT_EQ(ERecover::kRestored, eRecover);
      EXPECT_EQ(abOld, mtu::ReadBytes(strPath)) << "the copy was dropped, the font not put back";
    } else {
      EXPECT_EQ(ERecover::kFailed, eRecover);
      EXPECT_EQ(2u, Names(strJournal).size()) << "one of record and copy was dropped";
      EXPECT_EQ(abBroken, mtu::ReadBytes(strPath));
      EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
      EXPECT_EQ(abOld, mtu::ReadBytes(strPath));
    }
    // The copy cannot be held whole under these.
    if (nCap != 0 && nCap < abOld.size()) {
      EXPECT_NE(ERecover::kRestored, eRecover);
    }
    if (nCap == 0) {
      EXPECT_EQ(ERecover::kRestored, eRecover);
    }
    EXPECT_TRUE(Names(strJournal).empty());
  }
  // A copy that can never be put back (its file is gone) is removed without
  // being read: a start far short of the copy's size decides it.
  LeavePending(strPath, abOld);
  mtu::fs::remove(strPath);
  {
    alloccap::CScopedCap cap(65536);
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_LT(alloccap::LargestRequest(), abOld.size());
  }
  EXPECT_TRUE(Names(strJournal).empty());
  EXPECT_FALSE(mtu::fs::exists(strPath));
  SetJournalFolder(nullptr);
}

TEST(AllocationFails, FontIdentity) {
  const std::vector<uint8_t> abFont = Fixture().Installed();
  for (size_t nCap : kCaps) {
    SCOPED_TRACE(nCap);
    uint32_t dwRevision = 0;
    char szName[260] = "";
    alloccap::CScopedCap cap(nCap);
    const bool b = COpenTypeManager::ReadFontIdentityFromBytes(abFont.data(), abFont.size(), &dwRevision, szName);
    EXPECT_TRUE(b || alloccap::WentOverCap());
  }
}

}  // namespace
