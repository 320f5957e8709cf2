// Revise as the program calls it: the patch resource number comes from the
// search object's target entries. In a file of its own so that code linking
// the manager without the search object (tests, tools) does not pull it in.
#include "revise/OpenTypeManager.h"
#include "search/FolderCheckCtrl.h"

namespace {

bool FindFolderCheckTarget(const char* pszPath, uint32_t dwRevision, int* pnResNum) {
  CFolderCheckCtrl* pCtrl = GetFolderCheckCtrl();
  if (pCtrl == nullptr) return false;
  const CTargetEntry* pEntry = pCtrl->FindTarget(pszPath, dwRevision);
  if (pEntry == nullptr) return false;
  *pnResNum = pEntry->m_nResNum;
  return true;
}

}  // namespace

int COpenTypeManager::Revise(const char* pszPath, uint32_t dwRevision, PROGRESS_CALLBACK pfnCallback,
                             void* pWindow, int nTotal, int nIndex) {
  return Revise(pszPath, dwRevision, &FindFolderCheckTarget, pfnCallback, pWindow, nTotal, nIndex);
}
