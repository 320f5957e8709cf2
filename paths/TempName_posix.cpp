// Temporary names in TMPDIR, or /tmp without it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "paths/TempName.h"

bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  const char* pszFolder = std::getenv("TMPDIR");
  if (pszFolder == nullptr || *pszFolder == '\0') pszFolder = "/tmp";
  size_t nLen = std::strlen(pszFolder);
  const char* pszSep = pszFolder[nLen - 1] == '/' ? "" : "/";
  int n = std::snprintf(pszPath, cbPath, "%s%s%lld%d%s", pszFolder, pszSep, static_cast<long long>(std::time(nullptr)),
                        std::rand() % 255, pszExtension);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}
