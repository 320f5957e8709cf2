// The journal folder's security as the Windows edge judges it, and the
// restore at the next start through the Windows edge (the crash points
// themselves are tested natively and end to end).
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/RevisionJournal.h"
#include "revise/Sha256.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace {

bool Judge(const char* pszSddl, void* pAlsoTrusted = nullptr) {
  PSECURITY_DESCRIPTOR pSd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSddl, SDDL_REVISION_1, &pSd, nullptr)) {
    ADD_FAILURE() << pszSddl;
    return false;
  }
  const bool b = IsAdminOnlySecurity(pSd, pAlsoTrusted);
  ::LocalFree(pSd);
  return b;
}

TEST(JournalFolderSecurity, OnlyAdministratorsAndSystemMayWrite) {
  struct {
    const char* m_pszSddl;
    bool m_bSafe;
  } aCases[] = {
      {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},     // as we make it
      {"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},  // users may read
      {"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", true},    // creator owner: children only, made by us
      {"O:BAD:(A;OICI;FA;;;BA)(D;OICI;FA;;;BU)", true},      // a deny entry
      {"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},    // owned by the users: they may change the DACL
      {"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", false},   // owned by a user
      {"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x4;;;BU)", false},    // users may make folders
      {"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x2;;;AU)", false},    // users may make files
      {"O:BAD:(A;OICI;FA;;;BA)(A;;0x40;;;WD)", false},       // everyone may delete children
      {"O:BAD:(A;OICI;FA;;;BA)(A;;0x40000;;;BU)", false},    // WRITE_DAC
      {"O:BAD:(A;OICI;FA;;;BA)(A;;GA;;;BU)", false},         // generic all
      {"O:BAD:(A;OICI;FA;;;BA)(A;;GW;;;S-1-5-21-1-2-3-1001)", false},
      {"O:BA", false},                                       // no DACL given
      // Entries that only pass on to what is made inside: what the files
      // inside get, judged as well.
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", false},  // users get full control of every file
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OIIO;FW;;;BU)", false},    // users may write every file made inside
      {"O:BAD:P(A;OICI;FA;;;BA)(A;CIIO;0x2;;;AU)", false},   // users may make files in folders made inside
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;WD)", false},  // generic all for everyone, passed on
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;0x10000;;;BU)", false},  // DELETE of every file made inside
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CG)", false},  // creator group: any group of the creator
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;0x1200a9;;;BU)", true},  // users may read what is made inside
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;SY)", true},
      // The journal's files as they are made and as they must be found.
      {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", true},
      {"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", true},
      {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", true},  // users may read
      {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)", false},      // users may write it
      {"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x4;;;BU)", false},     // users may append to it
      {"O:BAD:(A;;FA;;;BA)(A;;0x100;;;BU)", false},               // or change its attributes
      {"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)", false},            // a user's file
  };
  for (const auto& c : aCases) EXPECT_EQ(c.m_bSafe, Judge(c.m_pszSddl)) << c.m_pszSddl;
  // A null DACL lets everybody do everything.
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  PSID pAdmins = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidA("BA", &pAdmins));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&sd, pAdmins, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_FALSE(IsAdminOnlySecurity(&sd, nullptr));
  ::LocalFree(pAdmins);
  // The user trusted in addition (as under Wine) is trusted, nobody else.
  PSID pUser = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidA("S-1-5-21-1-2-3-1001", &pUser));
  EXPECT_TRUE(Judge("O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", pUser));
  EXPECT_FALSE(Judge("O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1002)", pUser));
  ::LocalFree(pUser);
}

class JournalWin : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strJournal = m_dir.File("journal");
    SetJournalFolder(m_strJournal.c_str());
    m_strPath = m_dir.File("Font.otf");
    for (size_t i = 0; i < m_abOld.size(); ++i) m_abOld[i] = static_cast<uint8_t>(i * 31 + 7);
    testsupport::WriteFileBytes(m_strPath, m_abOld);
  }
  void TearDown() override { SetJournalFolder(nullptr); }

  // What a run leaves when it ends in the middle of the overwrite: the copy
  // and record (made the way Revise makes them), the file half written.
  void LeaveHalfWritten() {
    CFileId id;
    {
      CFontFile file;
      ASSERT_TRUE(file.Open(m_strPath.c_str(), true));
      id = file.GetId();
    }
    CJournalRecord record;
    std::strcpy(record.m_szPath, m_strPath.c_str());
    record.m_id = id;
    record.m_qwLength = m_abOld.size();
    CSha256::Digest(m_abOld.data(), m_abOld.size(), record.m_abDigest);
    {
      CRevisionJournal journal;
      ASSERT_TRUE(journal.Begin(record, m_abOld.data(), m_abOld.size()));
    }  // left, as by a process that ended
    std::vector<uint8_t> abBroken = m_abOld;
    for (size_t i = 0; i < abBroken.size() / 2; ++i) abBroken[i] ^= 0x5a;
    CInstalledFile installed;
    ASSERT_EQ(EOpenInstalled::kOk, installed.OpenRecorded(m_strPath.c_str(), id));
    ASSERT_TRUE(installed.Write(abBroken.data(), abBroken.size()));
  }
  std::vector<std::string> JournalFiles() {
    std::vector<std::string> a;
    for (const auto& e : testsupport::fs::directory_iterator(m_strJournal)) a.push_back(e.path().filename().string());
    return a;
  }

  testsupport::CTempDir m_dir;
  std::string m_strJournal, m_strPath;
  std::vector<uint8_t> m_abOld = std::vector<uint8_t>(70000);
};

TEST_F(JournalWin, NextStartPutsTheOriginalBack) {
  EXPECT_EQ(ERecover::kNone, RecoverPendingRevision());  // no folder yet
  LeaveHalfWritten();
  EXPECT_EQ(2u, JournalFiles().size());
  EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
  EXPECT_EQ(m_abOld, testsupport::ReadFileBytes(m_strPath));
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_EQ(ERecover::kNone, RecoverPendingRevision());
}

TEST_F(JournalWin, ChangedCopyIsNeverWritten) {
  LeaveHalfWritten();
  const std::vector<uint8_t> abBroken = testsupport::ReadFileBytes(m_strPath);
  for (const std::string& s : JournalFiles()) {
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".bak") == 0) {
      std::vector<uint8_t> ab = testsupport::ReadFileBytes(m_strJournal + "\\" + s);
      ab[5] ^= 1;
      testsupport::WriteFileBytes(m_strJournal + "\\" + s, ab);
    }
  }
  EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
  EXPECT_EQ(abBroken, testsupport::ReadFileBytes(m_strPath));
  EXPECT_TRUE(JournalFiles().empty());
}

// Each of the three files held by another program (a virus scanner, a
// backup agent: a sharing violation for us): nothing is written, nothing
// removed, and the start after it puts the original back.
TEST_F(JournalWin, EveryFileHeldElsewhereKeepsRecordAndCopy) {
  for (const char* pszHeld : {".rec", ".bak", "font"}) {
    SCOPED_TRACE(pszHeld);
    testsupport::WriteFileBytes(m_strPath, m_abOld);
    LeaveHalfWritten();
    const std::vector<uint8_t> abBroken = testsupport::ReadFileBytes(m_strPath);
    std::string strHeld = m_strPath;
    for (const std::string& s : JournalFiles()) {
      if (s.size() > 4 && s.compare(s.size() - 4, 4, pszHeld) == 0) strHeld = m_strJournal + "\\" + s;
    }
    {
      HANDLE h = ::CreateFileA(strHeld.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, h);
      const ERecover e = RecoverPendingRevision();
      EXPECT_TRUE(e == ERecover::kFailed || e == ERecover::kRefused) << static_cast<int>(e);
      ::CloseHandle(h);
    }
    EXPECT_EQ(abBroken, testsupport::ReadFileBytes(m_strPath));
    EXPECT_EQ(2u, JournalFiles().size()) << "the only copy of the original was dropped";
    EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
    EXPECT_EQ(m_abOld, testsupport::ReadFileBytes(m_strPath));
    EXPECT_TRUE(JournalFiles().empty());
  }
}

// The file under the recorded path is held by another program: nothing is
// written, the copy stays for a later start.
TEST_F(JournalWin, RecordedFileHeldElsewhere) {
  LeaveHalfWritten();
  {
    HANDLE h = ::CreateFileA(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
    ::CloseHandle(h);
  }
  EXPECT_EQ(2u, JournalFiles().size());
  EXPECT_EQ(ERecover::kRestored, RecoverPendingRevision());
  EXPECT_EQ(m_abOld, testsupport::ReadFileBytes(m_strPath));
}

// A file of somebody else's under the journal folder's name (every user may
// make one where it lies): the journal lives in a folder of an unguessable
// name beside it, the next start finds it there, and the file is never
// written, renamed or removed.
TEST_F(JournalWin, NameTakenByAFile) {
  testsupport::WriteFileBytes(m_strJournal, {'m', 'i', 'n', 'e'});
  LeaveHalfWritten();
  std::vector<std::string> aOwn;
  for (const auto& e : testsupport::fs::directory_iterator(m_dir.Path())) {
    const std::string s = e.path().filename().string();
    if (s != "journal" && IsJournalFolderName("journal", s)) aOwn.push_back(s);
  }
  ASSERT_EQ(1u, aOwn.size());
  // Put back (the file under the name is reported as not used).
  EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
  EXPECT_EQ(m_abOld, testsupport::ReadFileBytes(m_strPath));
  EXPECT_TRUE(testsupport::fs::is_empty(m_dir.File(aOwn[0])));
  EXPECT_EQ((std::vector<uint8_t>{'m', 'i', 'n', 'e'}), testsupport::ReadFileBytes(m_strJournal));
  // Used again, not made anew.
  LeaveHalfWritten();
  EXPECT_EQ(ERecover::kRefused, RecoverPendingRevision());
  EXPECT_EQ(m_abOld, testsupport::ReadFileBytes(m_strPath));
  size_t nOwn = 0;
  for (const auto& e : testsupport::fs::directory_iterator(m_dir.Path())) {
    if (IsJournalFolderName("journal", e.path().filename().string())) ++nOwn;
  }
  EXPECT_EQ(2u, nOwn);  // the file and our one folder
}

// While the journal is open its folder cannot be renamed or swapped.
TEST_F(JournalWin, FolderHeldWhileInUse) {
  CRevisionJournal journal;
  ASSERT_EQ(EJournalFolder::kOk, journal.OpenFolder(true));
  EXPECT_FALSE(::MoveFileA(m_strJournal.c_str(), (m_strJournal + ".moved").c_str()));
}

}  // namespace
