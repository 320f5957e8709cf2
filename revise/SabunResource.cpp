// The patch header of a FONT_PA resource: the lookup is each tree's own
// (SabunResource_win.cpp, SabunResource_posix.cpp), the reading is one.
#include "revise/SabunData.h"

bool CMakeSabunData::ReadHeader(int nResNum, char* pszName, uint32_t* pdwRevision) {
  const uint8_t* pBytes = nullptr;
  size_t nSize = 0;
  if (!FindPatchResource(nResNum, &pBytes, &nSize) || nSize == 0) return false;
  return ReadPatchHeader(CConstBytes(pBytes, nSize), pszName, pdwRevision);
}
