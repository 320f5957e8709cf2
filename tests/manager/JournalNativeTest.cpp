// The copy of the original kept while an installed font is overwritten, and
// the restore at the next start, natively through the POSIX file edge: the
// revision is run in a child process that ends itself at a chosen point (no
// clean-up of any kind, as a killed process), then the parent plays the next
// start (RecoverPendingRevision) and the next run (Revise). Also what another
// program could do to the journal's folder, the copy and the installed file's
// path meanwhile.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/RevisionJournal.h"
#include "revise/SabunData.h"
#include "revise/Sha256.h"
#include "tests/manager/ManagerFixture.h"
#include "tests/manager/ManagerTestUtil.h"
#include "tests/manager/NativeFontTest.h"
#include "tests/support/TempFolder.h"

namespace {

class Journal : public mtu::CNativeFontTest {
 protected:
  void SetUp() override {
    mtu::CNativeFontTest::SetUp();
    if (HasFatalFailure()) return;
    m_abOld = m_abInstalled;
    m_abNew = m_fixture.Expected();
    ASSERT_NE(m_abOld, m_abNew);
    m_strJournal = m_dir.File("journal");
    ASSERT_EQ(0, ::mkdir(m_strJournal.c_str(), 0700));
    SetJournalFolder(m_strJournal.c_str());
  }
  void TearDown() override {
    SetJournalFolder(nullptr);
    SetCrashPoint(ECrashPoint::kNone, 0);
    mtu::CNativeFontTest::TearDown();
  }

  int Revise() {
    mtu::CRecorder recorder;
    COpenTypeManager manager;
    return manager.Revise(m_strPath.c_str(), m_fixture.m_dwInstalledRevision, mtu::LookupFixture, mtu::RecordProgress,
                          &recorder, 1, 0);
  }

  // Runs fn in a child process that is to end at the crash point; its exit
  // status (kCrashExitCode when it ended there).
  template <typename FN>
  int InChild(ECrashPoint ePoint, uint64_t qwBytes, FN fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      SetCrashPoint(ePoint, qwBytes);
      const int r = static_cast<int>(fn());
      ::_exit(r);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  }

  std::vector<std::string> JournalFiles() {
    std::vector<std::string> a;
    for (const auto& e : mtu::fs::directory_iterator(m_strJournal)) a.push_back(e.path().filename().string());
    return a;
  }
  std::string JournalFile(const char* pszExt) {
    for (const std::string& s : JournalFiles()) {
      if (s.size() > 4 && s.compare(s.size() - 4, 4, pszExt) == 0) return m_strJournal + "/" + s;
    }
    return "";
  }
  // "old", "new" or "neither".
  std::string Installed() {
    const std::vector<uint8_t> ab = mtu::ReadBytes(m_strPath);
    return ab == m_abOld ? "old" : ab == m_abNew ? "new" : "neither";
  }
  // A revision ended N bytes into the overwrite: the installed file is
  // neither font, the copy and the record are there.
  void LeaveHalfWritten() {
    ASSERT_EQ(kCrashExitCode, InChild(ECrashPoint::kInOverwrite, m_abNew.size() / 2, [&] { return Revise(); }));
    ASSERT_EQ("neither", Installed());
    ASSERT_EQ(2u, JournalFiles().size());
  }

  std::string m_strJournal;
  std::vector<uint8_t> m_abOld, m_abNew;
};

TEST_F(Journal, NothingIsLeftAfterARevision) {
  EXPECT_EQ(ReviseCode(ERevise::kOk), Revise());
  EXPECT_EQ("new", Installed());
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_EQ(ERecover::kNone, RecoverPendingRevision());
  EXPECT_EQ("new", Installed());
}

// The process ends at every point of a revision; the installed file is then
// the old font, the new one, or neither with a copy the next start puts back.
// After the next start it is old or new, nothing of the journal is left, and
// the next run revises it.
TEST_F(Journal, EndedAtAnyPointLeavesOldNewOrRestorable) {
  struct CCase {
    ECrashPoint m_ePoint;
    uint64_t m_qwBytes;
  };
  std::vector<CCase> aCases = {{ECrashPoint::kBeforeCopy, 0},     {ECrashPoint::kInCopy, 0},        {ECrashPoint::kAfterCopy, 0},
                               {ECrashPoint::kAfterRecord, 0},    {ECrashPoint::kAfterOverwrite, 0}, {ECrashPoint::kBeforeVerify, 0},
                               {ECrashPoint::kAfterVerify, 0},    {ECrashPoint::kAfterRecordGone, 0}};
  const uint64_t qwLength = m_abNew.size();
  for (uint64_t n = 0; n <= qwLength; n += qwLength / 40 + 1) aCases.push_back({ECrashPoint::kInOverwrite, n});
  aCases.push_back({ECrashPoint::kInOverwrite, qwLength - 1});
  aCases.push_back({ECrashPoint::kInOverwrite, qwLength});
  for (const CCase& c : aCases) {
    SCOPED_TRACE("point " + std::to_string(static_cast<int>(c.m_ePoint)) + " bytes " + std::to_string(c.m_qwBytes));
    mtu::WriteBytes(m_strPath, m_abOld);
    ASSERT_EQ(kCrashExitCode, InChild(c.m_ePoint, c.m_qwBytes, [&] { return Revise(); }));
    const std::string strAfterCrash = Installed();
    if (strAfterCrash == "neither") {
      // Then the copy and its record must be there and whole.
      std::vector<uint8_t> abRecord = mtu::ReadBytes(JournalFile(".rec"));
      CJournalRecord record;
      ASSERT_TRUE(ReadJournalRecord(abRecord.data(), abRecord.size(), &record));
      EXPECT_EQ(m_abOld, mtu::ReadBytes(JournalFile(".bak")));
    }
    const ERecover eRecover = RecoverPendingRevision();
    EXPECT_TRUE(eRecover == ERecover::kNone || eRecover == ERecover::kRestored) << static_cast<int>(eRecover);
    const std::string strAfterStart = Installed();
    EXPECT_NE("neither", strAfterStart);
    if (strAfterCrash == "neither") {
      EXPECT_EQ("old", strAfterStart);
    }
    EXPECT_TRUE(JournalFiles().empty());
    // The next run: an old font is revised, a new one is no longer the
    // patch's font and is left as it is.
    if (strAfterStart == "old") {
      EXPECT_EQ(ReviseCode(ERevise::kOk), Revise());
    }
    EXPECT_EQ("new", Installed());
    EXPECT_TRUE(JournalFiles().empty());
  }
}

// The next start itself ends while it writes the original back: the start
// after it still finds the copy and finishes the restore.
TEST_F(Journal, EndedDuringTheRestore) {
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, m_abOld.size() / 3, m_abOld.size() - 1}) {
    SCOPED_TRACE(n);
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    ASSERT_EQ(kCrashExitCode, InChild(ECrashPoint::kInRestore, n, [] { return RecoverPendingRevision(); }));
    EXPECT_EQ(2u, JournalFiles().size());
    EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
    EXPECT_EQ("old", Installed());
    EXPECT_TRUE(JournalFiles().empty());
  }
}

// What a program of the same user, without administrator rights, might do
// if it could: the restore writes nothing but the recorded original, and
// only to the recorded file.
TEST_F(Journal, JournalFolderMustBeOurs) {
  struct {
    const char* m_pszName;
    std::function<void(const std::string&)> m_fnSpoil;
  } aCases[] = {
      {"writable by others", [](const std::string& s) { ::chmod(s.c_str(), 0777); }},
      {"writable by the group", [](const std::string& s) { ::chmod(s.c_str(), 0770); }},
      {"a link to a folder", [&](const std::string& s) {
         mtu::fs::rename(s, s + ".real");
         mtu::fs::create_directory_symlink(s + ".real", s);
       }},
      {"a file", [](const std::string& s) {
         mtu::fs::remove_all(s);
         mtu::WriteBytes(s, {1, 2, 3});
       }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    mtu::fs::remove_all(m_strJournal + ".real");
    mtu::fs::remove_all(m_strJournal);
    ASSERT_EQ(0, ::mkdir(m_strJournal.c_str(), 0700));
    mtu::WriteBytes(m_strPath, m_abOld);
    // Refused before anything is written.
    c.m_fnSpoil(m_strJournal);
    EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), Revise());
    EXPECT_EQ("old", Installed());
    // A copy left by a run that died, in a folder spoilt since: not used.
    mtu::fs::remove_all(m_strJournal + ".real");
    mtu::fs::remove_all(m_strJournal);
    ASSERT_EQ(0, ::mkdir(m_strJournal.c_str(), 0700));
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    c.m_fnSpoil(m_strJournal);
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_EQ(abBroken, mtu::ReadBytes(m_strPath));
  }
}

TEST_F(Journal, ChangedOrLinkedCopyIsNeverWritten) {
  const std::string strAttacker = m_dir.File("attacker.otf");
  std::vector<uint8_t> abAttacker = m_abOld;
  abAttacker[100] ^= 1;
  struct {
    const char* m_pszName;
    std::function<void(const std::string& strCopy)> m_fnSpoil;
  } aCases[] = {
      {"one byte changed", [&](const std::string& s) {
         std::vector<uint8_t> ab = mtu::ReadBytes(s);
         ab[100] ^= 1;
         mtu::WriteBytes(s, ab);
       }},
      {"cut short", [&](const std::string& s) {
         std::vector<uint8_t> ab = mtu::ReadBytes(s);
         ab.resize(ab.size() - 4);
         mtu::WriteBytes(s, ab);
       }},
      {"one byte longer", [&](const std::string& s) {
         std::vector<uint8_t> ab = mtu::ReadBytes(s);
         ab.push_back(0);
         mtu::WriteBytes(s, ab);
       }},
      {"a link to the attacker's file", [&](const std::string& s) {
         mtu::WriteBytes(strAttacker, abAttacker);
         mtu::fs::remove(s);
         mtu::fs::create_symlink(strAttacker, s);
       }},
      {"gone", [&](const std::string& s) { mtu::fs::remove(s); }},
      {"a folder", [&](const std::string& s) {
         mtu::fs::remove(s);
         mtu::fs::create_directory(s);
       }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    c.m_fnSpoil(JournalFile(".bak"));
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_EQ(abBroken, mtu::ReadBytes(m_strPath)) << "the installed file was written";
    if (mtu::fs::exists(strAttacker)) {
      EXPECT_EQ(abAttacker, mtu::ReadBytes(strAttacker));
    }
    // Nothing of it is used again.
    mtu::fs::remove_all(m_strJournal);
    ASSERT_EQ(0, ::mkdir(m_strJournal.c_str(), 0700));
  }
}

// The recorded path no longer leads to the recorded file: nothing is
// written anywhere, and the copy waits for a start where it does.
TEST_F(Journal, RestoreOnlyIntoTheRecordedFile) {
  const std::string strOther = m_dir.File("other");
  mtu::fs::create_directory(strOther);
  const std::string strVictim = strOther + "/FixtureSans-Regular.otf";
  struct {
    const char* m_pszName;
    std::function<void()> m_fnSpoil;
    std::function<void()> m_fnUndo;
  } aCases[] = {
      {"folder swapped for a link",
       [&] {
         mtu::fs::rename(m_strFolder, m_strFolder + ".moved");
         mtu::fs::create_directory_symlink(strOther, m_strFolder);
       },
       [&] {
         mtu::fs::remove(m_strFolder);
         mtu::fs::rename(m_strFolder + ".moved", m_strFolder);
       }},
      {"a link at the file's name",
       [&] {
         mtu::fs::rename(m_strPath, m_strPath + ".moved");
         mtu::fs::create_symlink(strVictim, m_strPath);
       },
       [&] {
         mtu::fs::remove(m_strPath);
         mtu::fs::rename(m_strPath + ".moved", m_strPath);
       }},
      {"another file under the name",
       [&] {
         mtu::fs::rename(m_strPath, m_strPath + ".moved");
         mtu::WriteBytes(m_strPath, {9, 9, 9, 9});
       },
       [&] {
         mtu::fs::remove(m_strPath);
         mtu::fs::rename(m_strPath + ".moved", m_strPath);
       }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    mtu::WriteBytes(strVictim, {1, 2, 3, 4, 5});
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    c.m_fnSpoil();
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), mtu::ReadBytes(strVictim));
    EXPECT_EQ(2u, JournalFiles().size()) << "the only copy of the original was dropped";
    c.m_fnUndo();
    EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
    EXPECT_EQ("old", Installed());
    EXPECT_TRUE(JournalFiles().empty());
  }
}

// A record that names another file (say a program could write one): the
// identity it carries is not that file's, so nothing is written there.
TEST_F(Journal, RecordNamingAnotherFile) {
  const std::string strVictim = m_dir.File("victim.otf");
  mtu::WriteBytes(strVictim, {1, 2, 3, 4, 5});
  LeaveHalfWritten();
  const std::string strRecord = JournalFile(".rec");
  std::vector<uint8_t> ab = mtu::ReadBytes(strRecord);
  CJournalRecord record;
  ASSERT_TRUE(ReadJournalRecord(ab.data(), ab.size(), &record));
  std::strcpy(record.m_szPath, strVictim.c_str());
  ab.resize(kJournalRecordMax);
  ab.resize(WriteJournalRecord(record, ab.data()));
  mtu::WriteBytes(strRecord, ab);
  EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), mtu::ReadBytes(strVictim));
  EXPECT_EQ("neither", Installed());
}

// A copy already there for this file (a restore that was refused) keeps a
// new revision from starting: nothing is written, nothing is lost.
TEST_F(Journal, PendingCopyBlocksANewRevisionOfTheSameFile) {
  LeaveHalfWritten();
  // Not the patch's font any more: put the old bytes back by hand, the
  // journal stays.
  mtu::WriteBytes(m_strPath, m_abOld);
  EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), Revise());
  EXPECT_EQ("old", Installed());
  EXPECT_EQ(2u, JournalFiles().size());
}

}  // namespace
