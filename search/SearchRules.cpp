#include "search/SearchRules.h"

#include <cstring>

#include "paths/PathRules.h"
#include "search/DownloadNames.h"

namespace {

const char kOtfExt[] = ".otf";
const char* const kDownloadMarkers[] = {
    "\\Quillon\\Fonts\\Download\\add\\",
    "\\Brindle\\Fonts\\Download\\add\\",
};
// The download service's folders lie below a user's folder: a marker that
// begins within the first 5 bytes (right below a drive's root) does not count.
const ptrdiff_t kMarkerMinOffset = 5;

}  // namespace

bool SplitBaseName(const char* pszFileName, char* pszBase, size_t nBaseSize, const char** ppszExt) {
  // '.' is never a trail byte of a Windows double-byte code page, so the
  // search for the last dot looks at every byte.
  const char* pszExt = ExtensionPart(pszFileName, IsNoLeadByte);
  const size_t nBase = static_cast<size_t>(pszExt - pszFileName);
  if (ppszExt) *ppszExt = pszExt;
  if (nBaseSize == 0) return false;
  if (nBase >= nBaseSize) {
    pszBase[0] = '\0';
    return false;
  }
  memcpy(pszBase, pszFileName, nBase);
  pszBase[nBase] = '\0';
  return true;
}

bool FileNameFits(const char* pszFileName, const char* pszBaseName) {
  char szBase[MAX_BASE_NAME + 1];
  const char* pszExt = nullptr;
  // A base name too long to hold is no target's name.
  if (!SplitBaseName(pszFileName, szBase, sizeof szBase, &pszExt)) return false;
  if (strcmp(pszExt, kOtfExt) != 0) return false;
  const size_t n = strlen(pszBaseName);
  if (strncmp(szBase, pszBaseName, n) != 0) return false;
  const size_t nFound = strlen(szBase);
  return nFound == n || nFound == n + 2 || nFound == n + 3;
}

bool IsDownloadFolderPath(const char* pszPath) {
  for (const char* pszMarker : kDownloadMarkers) {
    const char* p = FindAtCharStart(pszPath, pszMarker, IsPathLeadByte);
    if (p && p - pszPath > kMarkerMinOffset) return true;
  }
  return false;
}

const char* GetDownloadName(int i) {
  if (i < 0 || i >= kDownloadFileNames) return nullptr;
  return PLINTH_DOWNLOAD_NAMES[i];
}

bool IsDownloadName(const char* pszFileName) {
  for (const auto& szName : PLINTH_DOWNLOAD_NAMES) {
    if (strcmp(pszFileName, szName) == 0) return true;
  }
  return false;
}

int ClassifySystem(uint32_t dwPlatformId, uint32_t dwMajor, uint32_t dwMinor) {
  switch (dwPlatformId) {
    case 0:  // Win32s on Windows 3.1
      return SYSTEM_OLD;
    case 1:  // Windows 95, 98, Me
      if (dwMajor == 4 && (dwMinor == 0 || dwMinor == 10 || dwMinor == 90)) return SYSTEM_OLD;
      return SYSTEM_UNSUPPORTED;
    case 2:  // NT family
      if (dwMajor <= 4) return SYSTEM_OLD;
      if (dwMajor == 6) {
        switch (dwMinor) {
          case 0: return SYSTEM_VISTA;
          case 1: return SYSTEM_WIN7;
          case 3: return SYSTEM_WIN81;
          default: return SYSTEM_UNSUPPORTED;  // 8 (6.2) and unknown 6.x
        }
      }
      if (dwMajor >= 10) return SYSTEM_WIN10;
      return SYSTEM_UNSUPPORTED;  // 5.x, 7 to 9
    default:
      return SYSTEM_UNSUPPORTED;
  }
}
