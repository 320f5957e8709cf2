// The program's search object and what joins it to the update definition,
// the patch headers and the revision manager.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "revise/FileIO.h"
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

namespace {

// The longest file the revision manager reads.
constexpr int64_t kMaxFoundFontLength = INT32_MAX - 1;

// A found font opened without sharing, as the revision manager opens it:
// its key and its bytes come through that one handle.
class CFoundFontFile : public CFoundFile {
 public:
  bool Open(const char* pszPath) { return m_file.Open(pszPath, true); }

  bool GetKey(CFileKey* pKey) override {
    const CFileId id = m_file.GetId();
    if (!id.m_bKnown) return false;
    pKey->m_qwVolume = id.m_qwVolume;
    pKey->m_qwIndex = id.m_qwIndex;
    return true;
  }

  bool ReadIdentity(uint32_t* pdwRevision, char* pszName) override {
    const int64_t nLength = m_file.GetLength();
    if (nLength <= 0 || nLength > kMaxFoundFontLength) return false;
    // One byte more and zero, as the manager's whole-file buffer.
    std::unique_ptr<uint8_t[]> pBytes(new (std::nothrow) uint8_t[static_cast<size_t>(nLength) + 1]);
    if (pBytes) pBytes[static_cast<size_t>(nLength)] = 0;
    if (!pBytes || !m_file.ReadAll(pBytes.get(), static_cast<size_t>(nLength))) return false;
    return COpenTypeManager::ReadFontIdentityFromBytes(pBytes.get(), static_cast<size_t>(nLength), pdwRevision,
                                                       pszName);
  }

 private:
  CFontFile m_file;
};

}  // namespace

std::unique_ptr<CFoundFile> OpenFoundFont(const char* pszPath) {
  std::unique_ptr<CFoundFontFile> pFile(new (std::nothrow) CFoundFontFile);
  if (!pFile || !pFile->Open(pszPath)) return nullptr;
  return pFile;
}

void CFolderCheckCtrl::BuildTargetEntries() {
  CResFileCtrl* pResFile = GetResFileCtrl();
  if (!pResFile) return;
  for (int i = 0; i < pResFile->GetEntryCount(); ++i) {
    const CFontEntry* pFont = pResFile->GetFontEntry(i);
    if (!pFont) continue;
    char szFontName[33] = {};
    uint32_t dwRevision = 0;
    // A patch whose header cannot be read gives its font no target entry.
    if (!CMakeSabunData::ReadHeader(pFont->m_nResNum, szFontName, &dwRevision)) continue;
    szFontName[32] = '\0';
    AddTargetEntry(pFont->m_szOtfName, szFontName, dwRevision, pFont->m_nResNum);
  }
}

CFolderCheckCtrl* GetFolderCheckCtrl() {
  if (!g_pFolderCheckCtrl) {
    g_pFolderCheckCtrl = std::make_unique<CFolderCheckCtrl>(OpenFoundFont);
    g_pFolderCheckCtrl->BuildTargetEntries();
  }
  return g_pFolderCheckCtrl.get();
}

void ReleaseFolderCheckCtrl() { g_pFolderCheckCtrl.reset(); }
