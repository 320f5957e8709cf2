// FONT_PA resources of the running executable, handed to the byte-level
// patch reader.
#include <windows.h>

#include "revise/SabunData.h"

namespace {

bool FindPatchResource(int nResNum, const uint8_t** ppBytes, size_t* pnSize) {
  // Resource numbers are 16-bit; 0 would be taken for a null name.
  if ((nResNum & 0xFFFF) == 0) return false;
  HMODULE hModule = ::GetModuleHandleA(nullptr);
  HRSRC hResource = ::FindResourceA(hModule, MAKEINTRESOURCEA(nResNum), "FONT_PA");
  if (hResource == nullptr) return false;
  HGLOBAL hData = ::LoadResource(hModule, hResource);
  if (hData == nullptr) return false;
  const void* pData = ::LockResource(hData);
  const DWORD dwSize = ::SizeofResource(hModule, hResource);
  if (pData == nullptr || dwSize == 0) return false;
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
