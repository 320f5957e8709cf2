// The program's search object and what joins it to the update definition,
// the patch headers and the revision manager.
#include <cstring>
#include <memory>

#include "revise/OpenTypeManager.h"
#include "revise/SabunData.h"
#include "search/FolderCheckCtrl.h"
#include "update/ResFileCtrl.h"

namespace {
std::unique_ptr<CFolderCheckCtrl> g_pFolderCheckCtrl;
}  // namespace

bool ReadFontIdentityWithManager(const char* pszPath, uint32_t* pdwRevision, char* pszName) {
  COpenTypeManager manager;
  return manager.ReadFontIdentity(pszPath, pdwRevision, pszName);
}

void CFolderCheckCtrl::BuildTargetEntries() {
  CResFileCtrl* pResFile = GetResFileCtrl();
  if (!pResFile) return;
  CMakeSabunData sabun;  // one reader for every header
  for (int i = 0; i < pResFile->GetEntryCount(); ++i) {
    const CFontEntry* pFont = pResFile->GetFontEntry(i);
    if (!pFont) continue;
    char szFontName[33] = {};
    uint32_t dwRevision = 0;
    // A patch whose header cannot be read gives its font no target entry.
    if (!sabun.ReadHeader(pFont->m_nResNum, szFontName, &dwRevision)) continue;
    szFontName[32] = '\0';
    AddTargetEntry(pFont->m_szOtfName, szFontName, dwRevision, pFont->m_nResNum);
  }
}

CFolderCheckCtrl* GetFolderCheckCtrl() {
  if (!g_pFolderCheckCtrl) {
    g_pFolderCheckCtrl = std::make_unique<CFolderCheckCtrl>(ReadFontIdentityWithManager);
    g_pFolderCheckCtrl->BuildTargetEntries();
  }
  return g_pFolderCheckCtrl.get();
}

void ReleaseFolderCheckCtrl() { g_pFolderCheckCtrl.reset(); }
