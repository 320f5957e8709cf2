// Temporary names in TMPDIR, or /tmp without it.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paths/TempName.h"

namespace {

// The folder with a separator after it.
void TempFolder(const char** ppszFolder, const char** ppszSep) {
  const char* pszFolder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; this also keeps the strlen - 1 below from wrapping around.
  if (pszFolder == nullptr || *pszFolder == '\0') pszFolder = "/tmp";
  *ppszFolder = pszFolder;
  *ppszSep = pszFolder[std::strlen(pszFolder) - 1] == '/' ? "" : "/";
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until all n are filled.
bool FillRandom(unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t nGot = ::getrandom(p, n, 0);
    if (nGot < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += nGot;
    n -= static_cast<size_t>(nGot);
  }
  return true;
}

}  // namespace

bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  const char* pszFolder;
  const char* pszSep;
  TempFolder(&pszFolder, &pszSep);
  // With TMPDIR "/var/tmp", second 1000, a random 7 and ".ini" this gives "/var/tmp/10007.ini".
  int n = std::snprintf(pszPath, cbPath, "%s%s%lld%d%s", pszFolder, pszSep, TempNameSeconds(),
                        std::rand() % 255, pszExtension);
  // snprintf returns the length the whole name needs without its zero, so n equal to cbPath
  // already means a cut name.
  return n > 0 && static_cast<size_t>(n) < cbPath;
}

bool MakeUnguessableHex(char* pszHex) {
  unsigned char abRandom[16];
  if (!FillRandom(abRandom, sizeof(abRandom))) return false;
  // Each pass writes two digits and a zero that the next pass overwrites; the last zero lands at
  // index 32, hence the 33 bytes.
  for (size_t i = 0; i < sizeof(abRandom); ++i) std::snprintf(pszHex + 2 * i, 3, "%02x", abRandom[i]);
  return true;
}

bool MakeUnguessableTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  const char* pszFolder;
  const char* pszSep;
  TempFolder(&pszFolder, &pszSep);
  char szHex[33];
  if (!MakeUnguessableHex(szHex)) return false;
  int n = std::snprintf(pszPath, cbPath, "%s%s%lld%s%s", pszFolder, pszSep, TempNameSeconds(),
                        szHex, pszExtension);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}
