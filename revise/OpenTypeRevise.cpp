// The replacement stage: Revise takes one installed font from its read to the
// verified replacement (BuildRevisedFont and the temporary file,
// ReplaceInstalledFile through the held handle with the journal's copy), and
// RecoverPendingRevision puts back, at the next start, what a run that died
// left in the journal. No Windows calls here either: files go through
// revise/FileIO.h and the patch through FindPatchResource (the program's
// FONT_PA resources on Windows, a table the tests fill natively).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "paths/TempName.h"
#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/ProgressTexts.h"
#include "revise/RevisionJournal.h"
#include "revise/SabunData.h"

bool CRevisedFileSet::Contains(const CFileId& id) const {
  for (const CFileId& other : m_aIds) {
    if (other == id) return true;
  }
  return false;
}

bool CRevisedFileSet::Add(const CFileId& id) {
  if (!id.m_bKnown || Contains(id)) return true;
  try {
    m_aIds.push_back(id);
  } catch (...) {
    return false;
  }
  return true;
}

namespace {

// A lookup given as a function.
class CFunctionLookup final : public CTargetLookup {
 public:
  explicit CFunctionLookup(TARGET_LOOKUP pfnLookup) : m_pfnLookup(pfnLookup) {}
  bool FindResNum(const char* pszPath, uint32_t dwRevision, int* pnResNum) const override {
    return m_pfnLookup != nullptr && m_pfnLookup(pszPath, dwRevision, pnResNum);
  }

 private:
  TARGET_LOOKUP m_pfnLookup;
};

}  // namespace

int COpenTypeManager::Revise(const char* pszPath, uint32_t dwRevision, PROGRESS_CALLBACK pfnCallback,
                             void* pWindow, int nTotal, int nIndex) {
  return ReviseThrough(pszPath, dwRevision, m_pTargetLookup, pfnCallback, pWindow, nTotal, nIndex);
}

int COpenTypeManager::Revise(const char* pszPath, uint32_t dwRevision, TARGET_LOOKUP pfnLookup,
                             PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  const CFunctionLookup lookup(pfnLookup);
  return ReviseThrough(pszPath, dwRevision, &lookup, pfnCallback, pWindow, nTotal, nIndex);
}

int COpenTypeManager::ReviseThrough(const char* pszPath, uint32_t dwRevision, const CTargetLookup* pLookup,
                                    PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  ERevise eResult = ERevise::kFailed;
  try {
    eResult = ReviseFont(pszPath, dwRevision, pLookup, CRevisionProgress(pszPath, pfnCallback, pWindow, nTotal, nIndex));
  } catch (...) {
    // Nothing we call throws but a failed allocation; whatever was written
    // is put back through the handle that wrote it.
    m_eRefusal = ERefusal::kOutOfMemory;
    if (m_bInstalledWritten && m_Installed.Bytes() != nullptr &&
        m_InstalledFile.Restore(m_Installed.Bytes(), m_Installed.Length())) {
      m_Journal.Finish();
    }
    eResult = ERevise::kFailed;
  }
  // A journal not finished stays on disk: the installed file may need it at
  // the next start.
  m_Journal.Close();
  m_InstalledFile.Close();
  m_TempFile.Close();
  m_bInstalledWritten = false;
  m_Installed.ReleaseBuffer();
  m_RevisedFont.Clear();
  return ReviseCode(eResult);
}

ERevise COpenTypeManager::ReviseFont(const char* pszPath, uint32_t dwRevision, const CTargetLookup* pLookup,
                                     const CRevisionProgress& progress) {
  m_bInstalledWritten = false;
  Reset();
  const ERevise eRead = m_Installed.Read(pszPath, progress);
  if (eRead != ERevise::kOk) {
    if (eRead == ERevise::kCancelled) return ERevise::kCancelled;
    m_eRefusal = m_Installed.Refusal();
    return ERevise::kFailed;
  }
  // The same file met again under another path (a link, a junction, a hard
  // link) was revised already in this run: it is done, not revised twice.
  if (m_pRevisedFiles != nullptr && m_pRevisedFiles->Contains(m_Installed.Id())) {
    progress.Report(EProgress::kCopied);
    return ERevise::kOk;
  }
  if (!CaptureAllLicenceStrings()) return ERevise::kFailed;
  int nResNum = 0;
  if (pLookup == nullptr || !pLookup->FindResNum(pszPath, dwRevision, &nResNum)) {
    return Refuse(ERefusal::kPatchMissing, ERevise::kFailed);
  }
  char szTempPath[260] = "";
  const EBuild eBuild = BuildRevisedFont(szTempPath, nResNum, progress);
  if (eBuild != EBuild::kOk) return eBuild == EBuild::kCancelled ? ERevise::kCancelled : ERevise::kFailed;
  return ReplaceInstalledFile(pszPath, progress);
}

ERevise COpenTypeManager::ReplaceInstalledFile(const char* pszPath, const CRevisionProgress& progress) {
  // The installed file is checked once, and the handle that was checked
  // carries the write, the read-back and any restore, held until the end.
  const uint8_t* pOriginal = m_Installed.Bytes();
  const size_t nOriginal = m_Installed.Length();
  if (m_InstalledFile.Open(pszPath, m_Installed.Id(), pOriginal, nOriginal) != EOpenInstalled::kOk) {
    return ERevise::kCopyFailed;  // nothing was written
  }
  // Before the first byte of the installed file changes, its original bytes
  // are on disk where the next start finds them, should this process end
  // before the file is verified or put back.
  CJournalRecord record;
  if (std::strlen(pszPath) >= sizeof record.m_szPath) return ERevise::kCopyFailed;
  std::strcpy(record.m_szPath, pszPath);
  record.m_id = m_InstalledFile.GetId();
  record.m_qwLength = nOriginal;
  CSha256::Digest(pOriginal, nOriginal, record.m_abDigest);
  if (!m_Journal.Begin(record, pOriginal, nOriginal)) {
    m_InstalledFile.Close();
    return ERevise::kCopyFailed;  // nothing was written
  }
  // What reaches the installed file is the assembled font itself, never
  // what a file by some name holds by now.
  m_bInstalledWritten = true;
  if (!m_InstalledFile.Write(m_RevisedFont.Pieces().data(), m_RevisedFont.Pieces().size())) {
    // A failed write may have left part of the new font behind.
    if (m_InstalledFile.Restore(pOriginal, nOriginal)) m_Journal.Finish();
    return ERevise::kCopyFailed;
  }
  // The answer is not looked at: this font is verified either way.
  progress.Report(EProgress::kCopied);
  CrashPoint(ECrashPoint::kBeforeVerify);
  const ERevise eVerify = VerifyFile(&m_InstalledFile);
  CrashPoint(ECrashPoint::kAfterVerify);
  if (eVerify != ERevise::kOk) {
    // The original bytes are still in memory: never leave a font that does
    // not verify.
    if (m_InstalledFile.Restore(pOriginal, nOriginal)) m_Journal.Finish();
    return eVerify;
  }
  m_Journal.Finish();
  // The file written is the file that was read: Open checked its identity.
  if (m_pRevisedFiles != nullptr) m_pRevisedFiles->Add(m_Installed.Id());
  return ERevise::kOk;
}

EBuild COpenTypeManager::BuildRevisedFont(const char* pszPath, int nResNum, char* pszTempPath,
                                          PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  return BuildRevisedFont(pszTempPath, nResNum, CRevisionProgress(pszPath, pfnCallback, pWindow, nTotal, nIndex));
}

EBuild COpenTypeManager::BuildRevisedFont(char* pszTempPath, int nResNum, const CRevisionProgress& progress) {
  // The patch is the program's resource; from here on the same path as
  // every revision on bytes.
  static const uint8_t kNoBytes = 0;
  const uint8_t* pPatch = nullptr;
  size_t nPatch = 0;
  if (!FindPatchResource(nResNum, &pPatch, &nPatch)) {
    pPatch = nullptr;  // missing
  } else if (nPatch == 0) {
    pPatch = &kNoBytes;  // there, but empty
  }
  const EBuild r = LoadAndAssemble(pPatch, nPatch, progress);
  if (r != EBuild::kOk) return r;

  // A cancel here still writes the file; Revise deletes it.
  const EBuild eResult = progress.Report(EProgress::kWriteTemp) ? EBuild::kCancelled : EBuild::kOk;
  const EBuild eWritten = WriteTempFile(pszTempPath);
  if (eWritten != EBuild::kOk) return eWritten;
  // The assembled font stays in memory: it is what the installed file gets
  // and what its read-back is compared with.
  if (eResult != EBuild::kOk) m_RevisedFont.Clear();
  return eResult;
}

EBuild COpenTypeManager::WriteTempFile(char* pszTempPath) {
  // Created new under a fresh name, never over a file that is already
  // there, and held without sharing until Revise ends, which deletes it.
  SeedTempNames();
  const bool bCreated = CreateUnderTempName(pszTempPath, 260, "", [this](const char* pszName) {
    switch (m_TempFile.Create(pszName, m_RevisedFont.Pieces().data(), m_RevisedFont.Pieces().size())) {
      case ECreateFile::kOk: return ETempAttempt::kCreated;
      case ECreateFile::kExists: return ETempAttempt::kNameTaken;
      default: return ETempAttempt::kCreateFailed;
    }
  });
  if (!bCreated) {
    m_RevisedFont.Clear();
    return EBuild::kTempFailed;  // not the patch's fault: no reason recorded
  }
  // Whole words only, as WordSum counts them; the shares the pieces keep
  // make this a walk over the pieces, not over the font's bytes.
  m_dwExpectedWordSum = m_RevisedFont.Sum(0, m_RevisedFont.Length() & ~uint32_t{3}, 0);
  return EBuild::kOk;
}

// ---------------------------------------------------------------------------
// The restore at the next start.

namespace {

// At most this many records are looked at in one start: each is removed or
// kept, and a kept one is not looked at twice.
constexpr int kMaxPending = 64;

// The longest copy there can be: the longest font the program reads.
constexpr uint64_t kMaxCopyLength = 0x7FFFFFFE;

// One record (and its copy) of a journal folder. Each is removed only when
// it is not there or fails its checks (the record: whole, its own digest,
// the name it has; the copy: the recorded length and digest) or when the
// recorded file is gone or another file has its path: then the copy can
// never be put back. Any other failure (to open, examine, allocate or read,
// a recorded file held by another program or read-only) keeps both for the
// next start. What decides is read first (the record, the copy's length,
// the recorded file's identity); the copy is read only to be written back.
ERecover RecoverOne(CRevisionJournal* pJournal, const std::string& strStem) {
  std::vector<uint8_t> abRecord;
  const EJournalFile eRecord = pJournal->OpenRecord(strStem, &abRecord);
  if (eRecord == EJournalFile::kBusy || eRecord == EJournalFile::kNotOurs) {
    pJournal->Close();
    return eRecord == EJournalFile::kBusy ? ERecover::kFailed : ERecover::kRefused;
  }
  uint64_t qwCopy = 0;
  const EJournalFile eCopy = pJournal->OpenCopy(strStem, &qwCopy);
  if (eCopy == EJournalFile::kBusy || eCopy == EJournalFile::kNotOurs) {
    pJournal->Close();
    return eCopy == EJournalFile::kBusy ? ERecover::kFailed : ERecover::kRefused;
  }
  if (eRecord == EJournalFile::kAbsent) {
    // A copy without a record: the run ended before the record was flushed,
    // so before the installed file changed, or after the record was removed.
    pJournal->Finish();
    return ERecover::kNone;
  }
  CJournalRecord record;
  if (eRecord == EJournalFile::kTooLong || !ReadJournalRecord(abRecord.data(), abRecord.size(), &record)) {
    // A torn record was being written, so the installed file had not changed
    // yet; any other is not ours. Neither is ever acted on.
    pJournal->Finish();
    return eRecord == EJournalFile::kTooLong ? ERecover::kRefused : ERecover::kNone;
  }
  // The record must be the one its name says, and the copy must have the
  // recorded length; a copy that fails is never written anywhere.
  if (strStem != JournalStem(record.m_id) || eCopy != EJournalFile::kOk || qwCopy != record.m_qwLength ||
      qwCopy > kMaxCopyLength) {
    pJournal->Finish();
    return ERecover::kRefused;
  }
  CInstalledFile installed;
  switch (installed.OpenRecorded(record.m_szPath, record.m_id)) {
    case EOpenInstalled::kOk:
      break;
    case EOpenInstalled::kGone:
    case EOpenInstalled::kNotSame:
      // The recorded file is not under its path any more (deleted, replaced,
      // a link or a folder there): nothing is written, and the copy, which
      // could never be put back, goes.
      pJournal->Finish();
      return ERecover::kRefused;
    default:
      // Held by another program, read-only, or the open failed for a
      // passing reason: nothing is written; the copy waits for a later start.
      pJournal->Close();
      return ERecover::kRefused;
  }
  std::vector<uint8_t> abCopy;
  if (pJournal->ReadCopy(&abCopy) != EJournalFile::kOk) {
    pJournal->Close();
    return ERecover::kFailed;
  }
  uint8_t abDigest[kSha256Size];
  CSha256::Digest(abCopy.data(), abCopy.size(), abDigest);
  if (abCopy.size() != record.m_qwLength || std::memcmp(abDigest, record.m_abDigest, kSha256Size) != 0) {
    pJournal->Finish();
    return ERecover::kRefused;
  }
  if (!installed.Restore(abCopy.data(), abCopy.size())) {
    pJournal->Close();
    return ERecover::kFailed;
  }
  installed.Close();
  pJournal->Finish();
  return ERecover::kRestored;
}

}  // namespace

ERecover RecoverPendingRevision() {
  try {
    CRevisionJournal journal;
    std::vector<std::string> aFolders;
    if (!journal.FolderNames(&aFolders)) return ERecover::kFailed;
    ERecover eWorst = ERecover::kNone;
    int nLooked = 0;
    for (const std::string& strFolder : aFolders) {
      const EJournalFolder eFolder = journal.OpenFolderNamed(strFolder);
      if (eFolder == EJournalFolder::kMissing) continue;
      if (eFolder != EJournalFolder::kOk) {
        // Not ours (another user's object under one of our names): never
        // entered; what it holds is never used.
        eWorst = std::max(eWorst, ERecover::kRefused);
        continue;
      }
      std::vector<std::string> aSeen;
      std::string strStem;
      while (nLooked < kMaxPending && journal.NextPending(aSeen, &strStem)) {
        ++nLooked;
        aSeen.push_back(strStem);  // a kept one is not looked at again
        eWorst = std::max(eWorst, RecoverOne(&journal, strStem));
      }
    }
    return eWorst;
  } catch (...) {
    // Only a failed allocation throws: whatever was not done stays for the next start.
    return ERecover::kFailed;
  }
}
