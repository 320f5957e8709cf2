// Revision manager: the stages of a revision behind the members the program
// knows. No Windows calls here: files go through revise/FileIO.h.
#include "revise/OpenTypeManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "revise/SabunData.h"

namespace {

// Read-back piece of the verification; a multiple of four.
constexpr size_t kVerifyChunk = size_t{1} << 20;

}  // namespace

COpenTypeManager::COpenTypeManager() = default;

COpenTypeManager::~COpenTypeManager() { Reset(); }

void COpenTypeManager::Reset() {
  m_Installed.Reset();
  m_pPatch.reset();
  m_RevisedFont.Clear();
}

ERevise COpenTypeManager::ReadInstalledFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                            int nTotal, int nIndex) {
  Reset();
  const ERevise r = m_Installed.Read(pszPath, CRevisionProgress(pszPath, pfnCallback, pWindow, nTotal, nIndex));
  if (r == ERevise::kFailed) m_eRefusal = m_Installed.Refusal();
  return r;
}

ERevise COpenTypeManager::BorrowInstalledFont(const uint8_t* pInstalled, size_t nInstalled) {
  Reset();
  const ERevise r = m_Installed.Borrow(pInstalled, nInstalled);
  if (r != ERevise::kOk) m_eRefusal = m_Installed.Refusal();
  return r;
}

bool COpenTypeManager::CaptureAllLicenceStrings() {
  const bool bCaptured = m_Installed.CaptureAllLicenceStrings();
  m_eRefusal = m_Installed.Refusal();
  return bCaptured;
}

bool COpenTypeManager::ReadFontIdentity(const char* pszPath, uint32_t* pdwRevision, char* pszName) {
  Reset();
  return m_Installed.ReadIdentityOfFile(pszPath, pdwRevision, pszName);
}

// ---------------------------------------------------------------------------
// Assembly of the revised font.

EBuild COpenTypeManager::AssembleRevisedFont(const CRevisionProgress& progress) {
  m_RevisedFont.Clear();
  if (!m_pPatch) return Refuse(ERefusal::kPatchMissing, EBuild::kBadPatch);
  CFontAssembly assembly(&m_Installed, *m_pPatch, &m_RevisedFont);
  const EBuild r = assembly.Assemble(progress);
  if (r != EBuild::kOk && r != EBuild::kCancelled) m_eRefusal = assembly.Refusal();
  return r;
}

EBuild COpenTypeManager::WriteLicenceStrings(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                             int nTotal, int nIndex) {
  return ::WriteLicenceStrings(&m_RevisedFont, m_Installed.Header().m_wNumTables, m_Installed.MacLicence(),
                               m_Installed.WinLicence(), CRevisionProgress(pszPath, pfnCallback, pWindow, nTotal, nIndex),
                               &m_eRefusal);
}

EBuild COpenTypeManager::UpdateChecksums(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                         int nTotal, int nIndex) {
  return ::UpdateChecksums(&m_RevisedFont, m_Installed.Header().m_wNumTables,
                           CRevisionProgress(pszPath, pfnCallback, pWindow, nTotal, nIndex), &m_eRefusal);
}

EBuild COpenTypeManager::LoadAndAssemble(const uint8_t* pPatch, size_t nPatch, const CRevisionProgress& progress) {
  if (progress.Report(EProgress::kPatchOpen)) return EBuild::kCancelled;
  m_pPatch = CMakeSabunData::Create(pPatch, nPatch, &m_eRefusal);
  if (!m_pPatch) return EBuild::kLoadFailed;
  if (progress.Report(EProgress::kPatchLoaded)) return EBuild::kCancelled;
  const EBuild r = AssembleRevisedFont(progress);
  if (r != EBuild::kOk) m_RevisedFont.Clear();
  return r;
}

// ---------------------------------------------------------------------------
// Checksums and the verification.

uint32_t COpenTypeManager::WordSum(const uint8_t* pBytes, size_t nSize) {
  // Whole words only: a trailing partial word does not count here.
  return TableChecksum(pBytes, nSize & ~static_cast<size_t>(3));
}

ERevise COpenTypeManager::VerifyFile(CInstalledFile* pFile) {
  const int64_t nLength = pFile != nullptr ? pFile->GetLength() : -1;
  if (nLength <= 0) return ERevise::kReadbackFailed;
  // Read back piece by piece, summing and comparing as it comes: no second
  // copy of the font. A file of another length cannot be the font, whatever
  // its sum.
  std::unique_ptr<uint8_t[]> pChunk(new (std::nothrow) uint8_t[kVerifyChunk]);
  if (!pChunk) return ERevise::kReadbackFailed;
  const uint64_t qwLength = static_cast<uint64_t>(nLength);
  const bool bSameLength = !m_RevisedFont.IsEmpty() && qwLength == m_RevisedFont.Length();
  bool bSame = bSameLength;
  uint32_t dwSum = 0;
  for (uint64_t qwDone = 0; qwDone < qwLength;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kVerifyChunk, qwLength - qwDone));
    if (!pFile->ReadAt(qwDone, pChunk.get(), n)) return ERevise::kReadbackFailed;
    // Chunks are whole words until the last one.
    dwSum += WordSum(pChunk.get(), n);
    if (bSame && !m_RevisedFont.Equals(qwDone, pChunk.get(), n)) bSame = false;
    qwDone += n;
    // A file that is already known to differ need not be read to its end,
    // unless its length is ours (then the sum is reported as read).
    if (!bSameLength) break;
  }
  return bSame && dwSum == m_dwExpectedWordSum ? ERevise::kOk : ERevise::kVerifyMismatch;
}

// ---------------------------------------------------------------------------
// The revision on bytes, for the native tools.

EBuild COpenTypeManager::BuildRevisedBytes(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                                           size_t nPatch, std::vector<uint8_t>* pabRevised) {
  EBuild r = EBuild::kBadPatch;
  try {
    r = BuildRevisedBytesOrThrow(pInstalled, nInstalled, pPatch, nPatch, pabRevised);
  } catch (...) {
    // Only a failed allocation throws: nothing is built.
    pabRevised->clear();
    r = EBuild::kBadPatch;
  }
  Reset();
  return r;
}

EBuild COpenTypeManager::BuildRevisedBytesOrThrow(const uint8_t* pInstalled, size_t nInstalled,
                                                  const uint8_t* pPatch, size_t nPatch,
                                                  std::vector<uint8_t>* pabRevised) {
  pabRevised->clear();
  m_eRefusal = ERefusal::kNone;
  // The caller's bytes are read in place, not copied.
  if (BorrowInstalledFont(pInstalled, nInstalled) != ERevise::kOk) return EBuild::kBadPatch;
  const EBuild r = AssembleFromPatch(pPatch, nPatch);
  if (r == EBuild::kOk) {
    // The font points into the installed bytes and the patch: both stay
    // until it is copied out.
    m_Installed.Tables().RemoveAll();
    m_dwExpectedWordSum = m_RevisedFont.Sum(0, m_RevisedFont.Length() & ~uint32_t{3}, 0);
    pabRevised->resize(m_RevisedFont.Length());
    m_RevisedFont.Flatten(pabRevised->data());
  }
  return r;
}

EBuild COpenTypeManager::AssembleFromPatch(const uint8_t* pPatch, size_t nPatch) {
  if (!CaptureAllLicenceStrings()) return EBuild::kBadPatch;
  // The bytes handed in are the patch, however few: null (no bytes) is read
  // as an empty patch, which the reader refuses as such. A patch missing
  // altogether is the resource path's (BuildRevisedFont).
  static const uint8_t kNoBytes = 0;
  try {
    return LoadAndAssemble(pPatch != nullptr ? pPatch : &kNoBytes, pPatch != nullptr ? nPatch : 0,
                           CRevisionProgress());
  } catch (...) {
    // Only a failed allocation throws (the patch's records): nothing is built.
    m_RevisedFont.Clear();
    return Refuse(ERefusal::kOutOfMemory, EBuild::kBadPatch);
  }
}
