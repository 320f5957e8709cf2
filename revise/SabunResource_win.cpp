// FONT_PA resources of the running executable, handed to the byte-level
// patch reader.
#include <windows.h>

#include "paths/Resource_win.h"
#include "revise/SabunData.h"

bool FindPatchResource(int nResNum, const uint8_t** ppBytes, size_t* pnSize) {
  // Resource numbers are 16-bit; 0 would be taken for a null name.
  if ((nResNum & 0xFFFF) == 0) return false;
  const void* pData = nullptr;
  DWORD dwSize = 0;
  // An empty resource is found: the reader refuses it as an empty patch.
  if (!FindResourceBytes(::GetModuleHandleA(nullptr), static_cast<WORD>(nResNum & 0xFFFF), "FONT_PA", &pData,
                         &dwSize)) {
    return false;
  }
  *ppBytes = static_cast<const uint8_t*>(pData);
  *pnSize = dwSize;
  return true;
}
