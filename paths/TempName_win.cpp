// Temporary names in the user's temporary folder (GetTempPath).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "paths/TempName.h"

bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  char szFolder[MAX_PATH];
  DWORD dwLen = ::GetTempPathA(MAX_PATH, szFolder);
  if (dwLen == 0 || dwLen >= MAX_PATH) return false;
  int n = std::snprintf(pszPath, cbPath, "%s%lld%d%s", szFolder, static_cast<long long>(std::time(nullptr)),
                        std::rand() % 255, pszExtension);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}
