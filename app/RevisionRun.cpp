#include "app/RevisionRun.h"

#include <memory>
#include <new>

bool CSearchTargetLookup::FindResNum(const char* pszPath, uint32_t dwRevision, int* pnResNum) const {
  if (m_pSearch == nullptr) return false;
  const CTargetEntry* pEntry = m_pSearch->FindTarget(pszPath, dwRevision);
  if (pEntry == nullptr) return false;
  *pnResNum = pEntry->m_nResNum;
  return true;
}

int CRevisionRun::ReviseWithFreshManager(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                         const CTargetLookup* pLookup, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                         int nTotal, int nIndex) {
  // A fresh manager per font, gone before the next one starts.
  std::unique_ptr<COpenTypeManager> pManager(new (std::nothrow) COpenTypeManager());
  if (!pManager) return ReviseCode(ERevise::kFailed);
  pManager->SetRevisedFiles(pRevisedFiles);
  pManager->SetTargetLookup(pLookup);
  return pManager->Revise(record.m_szPath, record.m_dwRevision, pfnCallback, pWindow, nTotal, nIndex);
}

int CRevisionRun::Run(int nCount, const std::function<const CFontRecord*(int)>& candidate,
                      PROGRESS_CALLBACK pfnCallback, void* pWindow, const CFontRecord** ppLast) {
  *ppLast = nullptr;
  int nResult = ReviseCode(ERevise::kOk);
  // A file listed twice (reached through a link or junction as well) is
  // revised the first time and counts as done the second.
  CRevisedFileSet revisedFiles;
  for (int i = 0; i < nCount; ++i) {
    const CFontRecord* pRecord = candidate(i);
    *ppLast = pRecord;
    if (pRecord == nullptr) return ReviseCode(ERevise::kFailed);
    nResult = m_pfnRevise(*pRecord, &revisedFiles, m_pLookup, pfnCallback, pWindow, nCount, i);
    if (nResult != ReviseCode(ERevise::kOk)) break;
    m_pfnSleep(kPauseAfterFontMs);
  }
  return nResult;
}
