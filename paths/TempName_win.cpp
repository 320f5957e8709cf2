// Temporary names in the user's temporary folder (GetTempPath).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "paths/TempName.h"

namespace {

bool TempFolder(char (&szFolder)[MAX_PATH]) {
  const DWORD dwLen = ::GetTempPathA(MAX_PATH, szFolder);
  // On success the length excludes the zero; when the buffer is too small it is the size needed,
  // so a value of MAX_PATH or more means szFolder holds no usable path.
  return dwLen != 0 && dwLen < MAX_PATH;
}

}  // namespace

bool MakeTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  char szFolder[MAX_PATH];
  if (!TempFolder(szFolder)) return false;
  // GetTempPathA ends the folder with a backslash, so no separator is added.
  int n = std::snprintf(pszPath, cbPath, "%s%lld%d%s", szFolder, TempNameSeconds(),
                        std::rand() % 255, pszExtension);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}

bool MakeUnguessableHex(char* pszHex) {
  unsigned char abRandom[16];
  // The system-preferred flag requires the null algorithm handle.
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, abRandom, sizeof(abRandom), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return false;
  }
  for (size_t i = 0; i < sizeof(abRandom); ++i) std::snprintf(pszHex + 2 * i, 3, "%02x", abRandom[i]);
  return true;
}

bool MakeUnguessableTempName(char* pszPath, size_t cbPath, const char* pszExtension) {
  char szFolder[MAX_PATH];
  if (!TempFolder(szFolder)) return false;
  char szHex[33];
  // Drawn before the name is formatted, so a failing generator leaves pszPath unwritten.
  if (!MakeUnguessableHex(szHex)) return false;
  int n = std::snprintf(pszPath, cbPath, "%s%lld%s%s", szFolder, TempNameSeconds(), szHex,
                        pszExtension);
  // A name cut short by snprintf is refused here.
  return n > 0 && static_cast<size_t>(n) < cbPath;
}
