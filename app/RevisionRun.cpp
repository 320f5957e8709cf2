#include "app/RevisionRun.h"

#include <memory>
#include <new>

int CRevisionRun::ReviseWithFreshManager(const CFontRecord& record, CRevisedFileSet* pRevisedFiles,
                                         PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  // A fresh manager per font, gone before the next one starts.
  std::unique_ptr<COpenTypeManager> pManager(new (std::nothrow) COpenTypeManager());
  if (!pManager) return ReviseCode(ERevise::kFailed);
  pManager->SetRevisedFiles(pRevisedFiles);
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
    nResult = m_pfnRevise(*pRecord, &revisedFiles, pfnCallback, pWindow, nCount, i);
    if (nResult != ReviseCode(ERevise::kOk)) break;
    m_pfnSleep(kPauseAfterFontMs);
  }
  return nResult;
}
