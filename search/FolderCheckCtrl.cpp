// Target entries, qualification and target lookup of the search object.
// The drive walk is in FolderSearch_win.cpp.
#include "search/FolderCheckCtrl.h"

#include <cstring>

#include "paths/PathRules.h"
#include "search/SearchRules.h"

CFolderCheckCtrl::CFolderCheckCtrl(FOUND_FILE_OPENER pfnOpenFoundFile)
    : m_pfnOpenFoundFile(pfnOpenFoundFile) {}

CFolderCheckCtrl::~CFolderCheckCtrl() = default;

bool CFolderCheckCtrl::AddTargetEntry(const char* pszOtfName, const char* pszFontName,
                                      uint32_t dwRevision, int nResNum) {
  auto pEntry = std::make_unique<CTargetEntry>();  // zeroed
  // Without its folder, as the found files' names come without one. The
  // name comes from the definition, which is Shift-JIS whatever the system.
  const char* pszName = FileNamePart(pszOtfName, IsShiftJisLeadByte);
  if (!SplitBaseName(pszName, pEntry->m_szBaseName, MAX_BASE_NAME + 1, nullptr)) return false;
  // The header field is 32 bytes and need not end in a zero.
  memcpy(pEntry->m_szFontName, pszFontName, strnlen(pszFontName, 32));
  pEntry->m_dwRevision = dwRevision;
  pEntry->m_nResNum = nResNum;
  m_arrTargets.push_back(std::move(pEntry));
  return true;
}

int CFolderCheckCtrl::GetTargetCount() const { return static_cast<int>(m_arrTargets.size()); }

const CTargetEntry* CFolderCheckCtrl::GetTarget(int i) const {
  if (i < 0 || i >= GetTargetCount()) return nullptr;
  return m_arrTargets[i].get();
}

const CTargetEntry* CFolderCheckCtrl::QualifyFile(const char* pszPath, const char* pszFileName) {
  if (!m_pfnOpenFoundFile) return nullptr;
  bool bFits = false;
  for (const auto& pEntry : m_arrTargets) bFits = bFits || FileNameFits(pszFileName, pEntry->m_szBaseName);
  if (!bFits) return nullptr;  // never opened

  // One file reached under many paths (links to its folder, hard links) is
  // read once: its identity does not depend on the path or on the entry.
  std::unique_ptr<CFoundFile> pFile = m_pfnOpenFoundFile(pszPath);
  if (!pFile) return nullptr;
  CFileKey key;
  const bool bKey = pFile->GetKey(&key);
  const CIdentity* pIdentity = nullptr;
  CIdentity identity;
  if (bKey) {
    const auto it = m_mapIdentities.find(key);
    if (it != m_mapIdentities.end()) pIdentity = &it->second;
  }
  if (pIdentity == nullptr) {
    char szName[256] = {};
    identity.m_bRead = pFile->ReadIdentity(&identity.m_dwRevision, szName);
    szName[255] = '\0';
    pFile.reset();
    try {
      identity.m_strName = szName;
      if (bKey) pIdentity = &m_mapIdentities.emplace(key, identity).first->second;
    } catch (...) {
      return nullptr;  // out of memory: no candidate
    }
    if (pIdentity == nullptr) pIdentity = &identity;
  }
  if (!pIdentity->m_bRead) return nullptr;
  for (const auto& pEntry : m_arrTargets) {
    if (!FileNameFits(pszFileName, pEntry->m_szBaseName)) continue;
    if (pIdentity->m_dwRevision == pEntry->m_dwRevision && pIdentity->m_strName == pEntry->m_szFontName) {
      return pEntry.get();
    }
  }
  return nullptr;
}

const CTargetEntry* CFolderCheckCtrl::FindTarget(const char* pszPath, uint32_t dwRevision) const {
  const char* pszFileName = FileNamePart(pszPath, IsPathLeadByte);
  for (const auto& pEntry : m_arrTargets) {
    if (pEntry->m_dwRevision == dwRevision && FileNameFits(pszFileName, pEntry->m_szBaseName)) {
      return pEntry.get();
    }
  }
  return nullptr;
}

int CFolderCheckCtrl::GetCandidateCount() const { return static_cast<int>(m_arrCandidates.size()); }

const CFontRecord* CFolderCheckCtrl::GetCandidate(int i) const {
  if (i < 0 || i >= GetCandidateCount()) return nullptr;
  return m_arrCandidates[i].get();
}

int CFolderCheckCtrl::GetDownloadFileCount() const {
  return static_cast<int>(m_arrDownloadFiles.size());
}

const char* CFolderCheckCtrl::GetDownloadFile(int i) const {
  if (i < 0 || i >= GetDownloadFileCount()) return nullptr;
  return m_arrDownloadFiles[i].c_str();
}

int CFolderCheckCtrl::GetFixedDriveCount() const {
  return static_cast<int>(m_arrFixedDrives.size());
}

const char* CFolderCheckCtrl::GetFixedDrive(int i) const {
  if (i < 0 || i >= GetFixedDriveCount()) return nullptr;
  return m_arrFixedDrives[i].c_str();
}

void CFolderCheckCtrl::CheckFile(const char* pszFolder, const char* pszFileName) {
  const bool bOtf = strstr(pszFileName, ".otf") != nullptr;
  const bool bDownload = IsDownloadName(pszFileName);
  if (!bOtf && !bDownload) return;

  char szPath[sizeof(CFontRecord::m_szPath)];
  const size_t nFolder = strlen(pszFolder);
  const size_t nName = strlen(pszFileName);
  // A path that does not fit is passed over: cut short it would name another file.
  if (nFolder + nName >= sizeof szPath) return;
  memcpy(szPath, pszFolder, nFolder);
  memcpy(szPath + nFolder, pszFileName, nName + 1);

  if (bOtf) {
    if (const CTargetEntry* pEntry = QualifyFile(szPath, pszFileName)) {
      auto pRecord = std::make_unique<CFontRecord>();
      memcpy(pRecord->m_szPath, szPath, nFolder + nName + 1);
      pRecord->m_dwRevision = pEntry->m_dwRevision;
      m_arrCandidates.push_back(std::move(pRecord));
    }
  }
  if (bDownload && IsDownloadFolderPath(szPath)) m_arrDownloadFiles.emplace_back(szPath);
}
