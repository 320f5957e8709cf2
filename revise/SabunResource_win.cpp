// FONT_PA resources of the running executable, handed to the byte-level
// patch reader.
#include <windows.h>

#include "paths/Resource_win.h"
#include "revise/SabunData.h"

namespace {

bool FindPatchResource(int nResNum, const uint8_t** ppBytes, size_t* pnSize) {
  // Resource numbers are 16-bit; 0 would be taken for a null name.
  if ((nResNum & 0xFFFF) == 0) return false;
  const void* pData = nullptr;
  DWORD dwSize = 0;
  if (!FindResourceBytes(::GetModuleHandleA(nullptr), static_cast<WORD>(nResNum & 0xFFFF), "FONT_PA", &pData,
                         &dwSize) ||
      dwSize == 0) {
    return false;
  }
  *ppBytes = static_cast<const uint8_t*>(pData);
  *pnSize = dwSize;
  return true;
}

}  // namespace

bool CMakeSabunData::ReadHeader(int nResNum, char* pszName, uint32_t* pdwRevision) {
  const uint8_t* pBytes = nullptr;
  size_t nSize = 0;
  if (!FindPatchResource(nResNum, &pBytes, &nSize)) return false;
  return ReadHeaderFromBytes(pBytes, nSize, pszName, pdwRevision);
}

bool CMakeSabunData::LoadFromResource(int nResNum) {
  const uint8_t* pBytes = nullptr;
  size_t nSize = 0;
  if (!FindPatchResource(nResNum, &pBytes, &nSize)) {
    Clear();
    return false;
  }
  return LoadFromBytes(pBytes, nSize);
}
