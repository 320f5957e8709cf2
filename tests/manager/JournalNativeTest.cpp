// The copy of the original kept while an installed font is overwritten, and
// the restore at the next start, natively through the POSIX file edge: the
// revision is run in a child process that ends itself at a chosen point (no
// clean-up of any kind, as a killed process), then the parent plays the next
// start (RecoverPendingRevision) and the next run (Revise). Also what another
// program could do to the journal's folder, the copy and the installed file's
// path meanwhile.
#include <sys/resource.h>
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

// The names in a folder, none when it cannot be listed.
std::vector<std::string> Names(const std::string& strFolder) {
  std::vector<std::string> a;
  std::error_code ec;
  for (auto it = mtu::fs::directory_iterator(strFolder, ec); !ec && it != mtu::fs::directory_iterator(); ++it) {
    a.push_back(it->path().filename().string());
  }
  return a;
}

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
  // neither font, the copy and the record are there (in the folder of that
  // name in the test's folder; the journal's own by default).
  void LeaveHalfWritten(const std::string& strFolder = "journal") {
    ASSERT_EQ(kCrashExitCode, InChild(ECrashPoint::kInOverwrite, m_abNew.size() / 2, [&] { return Revise(); }));
    ASSERT_EQ("neither", Installed());
    ASSERT_EQ(2u, Names(m_dir.File(strFolder)).size()) << strFolder;
  }
  // The journal's folders that are ours: private folders under its names.
  std::vector<std::string> OwnFolders() {
    std::vector<std::string> a;
    for (const std::string& s : Names(m_dir.Path().string())) {
      struct stat st;
      if (IsJournalFolderName("journal", s) && ::lstat(m_dir.File(s).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        a.push_back(s);
      }
    }
    std::sort(a.begin(), a.end());
    return a;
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

// What is under a name, told without following a link: kind, owner, mode,
// identity and, for a folder, its names and their bytes (a link's: where it
// points). Two equal snapshots: nothing was written, renamed, removed or
// added there.
struct CSnapshot {
  mode_t m_nMode = 0;
  uid_t m_nUid = 0;
  ino_t m_nIno = 0;
  std::string m_strContent;
  bool operator==(const CSnapshot& o) const {
    return m_nMode == o.m_nMode && m_nUid == o.m_nUid && m_nIno == o.m_nIno && m_strContent == o.m_strContent;
  }
};
CSnapshot Snapshot(const std::string& strPath) {
  CSnapshot snap;
  struct stat st;
  if (::lstat(strPath.c_str(), &st) != 0) return snap;
  snap.m_nMode = st.st_mode;
  snap.m_nUid = st.st_uid;
  snap.m_nIno = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    snap.m_strContent = mtu::fs::read_symlink(strPath).string();
  } else if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> aNames;
    for (const auto& e : mtu::fs::directory_iterator(strPath)) aNames.push_back(e.path().filename().string());
    std::sort(aNames.begin(), aNames.end());
    for (const std::string& n : aNames) {
      const std::vector<uint8_t> ab = mtu::ReadBytes(strPath + "/" + n);
      snap.m_strContent += n + "=" + std::string(ab.begin(), ab.end()) + ";";
    }
  } else if (S_ISREG(st.st_mode)) {
    const std::vector<uint8_t> ab = mtu::ReadBytes(strPath);
    snap.m_strContent.assign(ab.begin(), ab.end());
  }
  return snap;
}

// Another user took the journal folder's name first (every user may make
// folders where it lies): a folder of theirs, one anybody may write in, a
// file, a link to a folder of theirs (holding a record and a copy made to
// write their bytes into the font), a dangling link, a FIFO. Revisions still
// work, through a folder of an unguessable name beside it; a revision ended
// half-way is put back from there at the next start; their object is never
// entered, followed, read, written, renamed or removed.
TEST_F(Journal, NameTakenFirstByAnotherUser) {
  const bool bRoot = ::geteuid() == 0;
  constexpr uid_t kOther = 4321;
  const std::string strBait = m_dir.File("bait");
  std::vector<uint8_t> abBait = m_abOld;
  abBait[200] ^= 0x40;
  // A record and copy that would write abBait into the installed font, were
  // they used.
  const auto plantBait = [&](const std::string& strFolder) {
    mtu::fs::create_directory(strFolder);
    CJournalRecord record;
    std::strcpy(record.m_szPath, m_strPath.c_str());
    struct stat st;
    ASSERT_EQ(0, ::stat(m_strPath.c_str(), &st));
    record.m_id.m_qwVolume = st.st_dev;
    record.m_id.m_qwIndex = st.st_ino;
    record.m_id.m_bKnown = true;
    record.m_qwLength = abBait.size();
    CSha256::Digest(abBait.data(), abBait.size(), record.m_abDigest);
    std::vector<uint8_t> ab(kJournalRecordMax);
    ab.resize(WriteJournalRecord(record, ab.data()));
    mtu::WriteBytes(strFolder + "/" + JournalStem(record.m_id) + ".rec", ab);
    mtu::WriteBytes(strFolder + "/" + JournalStem(record.m_id) + ".bak", abBait);
  };
  struct CCase {
    const char* m_pszName;
    bool m_bNeedsRoot;
    std::function<void(const std::string&)> m_fnTake;
  } aCases[] = {
      {"another user's folder", true, [&](const std::string& s) {
         plantBait(s);
         mtu::fs::permissions(s, mtu::fs::perms::owner_all, mtu::fs::perm_options::replace);
         ASSERT_EQ(0, ::chown(s.c_str(), kOther, kOther));
       }},
      {"another user's folder anybody may write in", true, [&](const std::string& s) {
         plantBait(s);
         ::chmod(s.c_str(), 0777);
         ASSERT_EQ(0, ::chown(s.c_str(), kOther, kOther));
       }},
      {"a folder of ours others may write in", false, [&](const std::string& s) {
         plantBait(s);
         ::chmod(s.c_str(), 0777);
       }},
      {"a file", false, [&](const std::string& s) { mtu::WriteBytes(s, {'m', 'i', 'n', 'e'}); }},
      {"a link to another user's folder", false, [&](const std::string& s) {
         plantBait(strBait);
         if (bRoot) {
           ASSERT_EQ(0, ::chown(strBait.c_str(), kOther, kOther));
         }
         mtu::fs::create_directory_symlink(strBait, s);
       }},
      {"a link to a private folder of ours", false, [&](const std::string& s) {
         plantBait(strBait);
         ::chmod(strBait.c_str(), 0700);
         mtu::fs::create_directory_symlink(strBait, s);
       }},
      {"a dangling link", false, [&](const std::string& s) { mtu::fs::create_symlink(m_dir.File("nowhere"), s); }},
      {"a FIFO", false, [&](const std::string& s) { ASSERT_EQ(0, ::mkfifo(s.c_str(), 0666)); }},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    if (c.m_bNeedsRoot && !bRoot) {
      std::printf("[  passed over ] %s: needs root\n", c.m_pszName);
      continue;
    }
    for (const std::string& s : Names(m_dir.Path().string())) {
      if (s == "journal" || s.rfind("journal-", 0) == 0 || s == "bait") mtu::fs::remove_all(m_dir.File(s));
    }
    mtu::WriteBytes(m_strPath, m_abOld);
    c.m_fnTake(m_strJournal);
    if (HasFatalFailure()) return;
    const CSnapshot before = Snapshot(m_strJournal), beforeBait = Snapshot(strBait);
    // The font whose copy waits in their folder is not theirs to restore.
    EXPECT_NE(ERecover::kRestored, RecoverPendingRevision());
    EXPECT_EQ("old", Installed());
    // A revision: done, its journal beside their object.
    EXPECT_EQ(ReviseCode(ERevise::kOk), Revise());
    EXPECT_EQ("new", Installed());
    // One ended half-way: put back at the next start from that folder.
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten(OwnFolders().empty() ? "" : OwnFolders()[0]);
    // While its copy waits there, the font is not revised again.
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    mtu::WriteBytes(m_strPath, m_abOld);
    EXPECT_EQ(ReviseCode(ERevise::kCopyFailed), Revise());
    EXPECT_EQ("old", Installed());
    mtu::WriteBytes(m_strPath, abBroken);
    EXPECT_NE(ERecover::kFailed, RecoverPendingRevision());
    EXPECT_EQ("old", Installed());
    EXPECT_EQ(ReviseCode(ERevise::kOk), Revise());
    EXPECT_EQ("new", Installed());
    // One folder of ours, made once and used again, empty.
    const std::vector<std::string> aOwn = OwnFolders();
    ASSERT_EQ(1u, aOwn.size());
    EXPECT_NE("journal", aOwn[0]);
    EXPECT_TRUE(mtu::fs::is_empty(m_dir.File(aOwn[0])));
    EXPECT_TRUE(Snapshot(m_strJournal) == before) << "their object was changed";
    EXPECT_TRUE(Snapshot(strBait) == beforeBait) << "the folder their link points at was changed";
  }
}

// A folder of ours spoilt after a run died with a copy in it (made writable
// for others, replaced by a link to it or by a file, given to another
// user): what it holds is not used, and nothing is written.
TEST_F(Journal, CopyInAFolderSpoiltSinceIsNotUsed) {
  const bool bRoot = ::geteuid() == 0;
  struct {
    const char* m_pszName;
    bool m_bNeedsRoot;
    std::function<void(const std::string&)> m_fnSpoil;
  } aCases[] = {
      {"writable by others", false, [](const std::string& s) { ::chmod(s.c_str(), 0777); }},
      {"writable by the group", false, [](const std::string& s) { ::chmod(s.c_str(), 0770); }},
      {"given to another user", true, [](const std::string& s) { ASSERT_EQ(0, ::chown(s.c_str(), 4321, 4321)); }},
      {"a link to a folder", false, [&](const std::string& s) {
         mtu::fs::rename(s, s + ".real");
         mtu::fs::create_directory_symlink(s + ".real", s);
       }},
      {"a file", false, [](const std::string& s) {
         mtu::fs::remove_all(s);
         mtu::WriteBytes(s, {1, 2, 3});
       }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    if (c.m_bNeedsRoot && !bRoot) continue;
    mtu::fs::remove_all(m_strJournal + ".real");
    mtu::fs::remove_all(m_strJournal);
    ASSERT_EQ(0, ::mkdir(m_strJournal.c_str(), 0700));
    mtu::WriteBytes(m_strPath, m_abOld);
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

// The recorded path no longer leads to the recorded file (another file, a
// link, a folder there, or nothing at all): nothing is written anywhere, and
// the copy, which could never be put back, is removed with its record.
TEST_F(Journal, CopyThatCanNeverBeRestoredIsRemoved) {
  const std::string strOther = m_dir.File("other");
  mtu::fs::create_directory(strOther);
  const std::string strVictim = strOther + "/FixtureSans-Regular.otf";
  const std::string strMoved = m_strPath + ".moved";
  struct {
    const char* m_pszName;
    std::function<void()> m_fnSpoil;
  } aCases[] = {
      {"folder swapped for a link",
       [&] {
         mtu::fs::rename(m_strFolder, m_strFolder + ".moved");
         mtu::fs::create_directory_symlink(strOther, m_strFolder);
       }},
      {"a link at the file's name",
       [&] {
         mtu::fs::rename(m_strPath, strMoved);
         mtu::fs::create_symlink(strVictim, m_strPath);
       }},
      {"another file under the name",
       [&] {
         mtu::fs::rename(m_strPath, strMoved);
         mtu::WriteBytes(m_strPath, {9, 9, 9, 9});
       }},
      {"a folder under the name",
       [&] {
         mtu::fs::rename(m_strPath, strMoved);
         mtu::fs::create_directory(m_strPath);
       }},
      {"the file deleted", [&] { mtu::fs::rename(m_strPath, strMoved); }},
      {"its folder deleted", [&] { mtu::fs::rename(m_strFolder, m_strFolder + ".moved"); }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    mtu::fs::remove_all(m_strFolder);
    mtu::fs::remove_all(m_strFolder + ".moved");
    mtu::fs::create_directory(m_strFolder);
    mtu::WriteBytes(strVictim, {1, 2, 3, 4, 5});
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    c.m_fnSpoil();
    const CSnapshot other = Snapshot(m_strFolder);
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), mtu::ReadBytes(strVictim));
    EXPECT_TRUE(Snapshot(m_strFolder) == other) << "something under the recorded path was changed";
    for (const std::string& s : {strMoved, m_strFolder + ".moved/FixtureSans-Regular.otf"}) {
      if (mtu::fs::exists(s)) {
        EXPECT_EQ(abBroken, mtu::ReadBytes(s)) << s;
      }
    }
    EXPECT_TRUE(JournalFiles().empty());
    mtu::fs::remove(strMoved);
    if (mtu::fs::is_symlink(m_strFolder)) mtu::fs::remove(m_strFolder);
  }
}

// The recorded file is there but cannot be written now (read-only): nothing
// is written, nothing removed, and the start after it puts it back.
TEST_F(Journal, CopyWaitsWhileTheRecordedFileIsReadOnly) {
  LeaveHalfWritten();
  const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
  ASSERT_EQ(0, ::chmod(m_strPath.c_str(), 0444));
  EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
  EXPECT_EQ(abBroken, mtu::ReadBytes(m_strPath));
  EXPECT_EQ(2u, JournalFiles().size()) << "the only copy of the original was dropped";
  // Nor is the font revised while its copy waits.
  ASSERT_EQ(0, ::chmod(m_strPath.c_str(), 0644));
  EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
  EXPECT_EQ("old", Installed());
  EXPECT_TRUE(JournalFiles().empty());
}

// The next start short of file descriptors (too many open files): each of
// its opens fails in turn, from the journal's folder to the recorded file.
// Whatever failed, the record and the copy are both kept and the font is
// left as it was, or the font is put back and both are gone; the start
// after it, with descriptors enough, puts the font back.
TEST_F(Journal, TooManyOpenFilesKeepsRecordAndCopy) {
  bool bKept = false, bRestored = false;
  for (int nFree = 0; nFree < 16 && !bRestored; ++nFree) {
    SCOPED_TRACE("descriptors free: " + std::to_string(nFree));
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The lowest free descriptor, and a limit nFree above it.
      const int fd = ::dup(0);
      ::close(fd);
      struct rlimit lim;
      ::getrlimit(RLIMIT_NOFILE, &lim);
      lim.rlim_cur = static_cast<rlim_t>(fd + nFree);
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(99);
      ::_exit(static_cast<int>(RecoverPendingRevision()));
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) != 99) << nStatus;
    if (JournalFiles().empty()) {
      EXPECT_EQ("old", Installed()) << "the copy was dropped, the font not put back";
      bRestored = true;
    } else {
      EXPECT_EQ(2u, JournalFiles().size()) << "one of record and copy was dropped";
      EXPECT_EQ(abBroken, mtu::ReadBytes(m_strPath));
      bKept = true;
      EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
      EXPECT_EQ("old", Installed());
      EXPECT_TRUE(JournalFiles().empty());
    }
  }
  EXPECT_TRUE(bKept);
  EXPECT_TRUE(bRestored) << "never enough descriptors";
}

// A record or copy whose owner or rights are not the journal's (somebody
// else could have written it): never used, nothing written, and both kept
// for an administrator to see. With its rights put right it is used again.
TEST_F(Journal, RecordOrCopyNotOursIsKeptAndNotUsed) {
  const bool bRoot = ::geteuid() == 0;
  struct {
    const char* m_pszExt;
    const char* m_pszName;
    bool m_bNeedsRoot;
    std::function<void(const std::string&)> m_fnSpoil;
  } aCases[] = {
      {".rec", "record writable by others", false, [](const std::string& s) { ::chmod(s.c_str(), 0606); }},
      {".rec", "record writable by the group", false, [](const std::string& s) { ::chmod(s.c_str(), 0660); }},
      {".rec", "record of another user", true, [](const std::string& s) { ASSERT_EQ(0, ::chown(s.c_str(), 4321, 4321)); }},
      {".bak", "copy writable by others", false, [](const std::string& s) { ::chmod(s.c_str(), 0602); }},
      {".bak", "copy writable by the group", false, [](const std::string& s) { ::chmod(s.c_str(), 0620); }},
      {".bak", "copy of another user", true, [](const std::string& s) { ASSERT_EQ(0, ::chown(s.c_str(), 4321, 4321)); }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.m_pszName);
    if (c.m_bNeedsRoot && !bRoot) continue;
    mtu::WriteBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = mtu::ReadBytes(m_strPath);
    const std::string strFile = JournalFile(c.m_pszExt);
    const std::vector<uint8_t> abFile = mtu::ReadBytes(strFile);
    c.m_fnSpoil(strFile);
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    EXPECT_EQ(abBroken, mtu::ReadBytes(m_strPath)) << "the installed file was written";
    EXPECT_EQ(2u, JournalFiles().size());
    EXPECT_EQ(abFile, mtu::ReadBytes(strFile));
    ASSERT_EQ(0, ::chown(strFile.c_str(), ::geteuid(), ::getegid()));
    ASSERT_EQ(0, ::chmod(strFile.c_str(), 0600));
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
