/*
 * Looks up a module's resource and hands out a pointer to its bytes with their size, writing both
 * outputs only once every step has succeeded.
 */
#include "paths/Resource_win.h"

bool FindResourceBytes(HMODULE hModule, WORD wId, const char* pszType, const void** ppData, DWORD* pdwSize) {
  HRSRC hResource = ::FindResourceA(hModule, MAKEINTRESOURCEA(wId), pszType);
  if (hResource == nullptr) return false;
  HGLOBAL hData = ::LoadResource(hModule, hResource);
  if (hData == nullptr) return false;
  const void* pData = ::LockResource(hData);
  if (pData == nullptr) return false;
  *ppData = pData;
  *pdwSize = ::SizeofResource(hModule, hResource);
  return true;
}
