// The patch reader over the FONT_PA resources: the lookup is each tree's own
// (SabunResource_win.cpp, SabunResource_posix.cpp), the reading is one.
#include "revise/SabunData.h"

bool CMakeSabunData::ReadHeader(int nResNum, char* pszName, uint32_t* pdwRevision) {
  const uint8_t* pBytes = nullptr;
  size_t nSize = 0;
  if (!FindPatchResource(nResNum, &pBytes, &nSize) || nSize == 0) return false;
  return ReadHeaderFromBytes(pBytes, nSize, pszName, pdwRevision);
}

bool CMakeSabunData::LoadFromResource(int nResNum) {
  const uint8_t* pBytes = nullptr;
  size_t nSize = 0;
  if (!FindPatchResource(nResNum, &pBytes, &nSize)) {
    Clear();
    m_eRefusal = ERefusal::kPatchMissing;
    return false;
  }
  static const uint8_t kNoBytes = 0;
  return LoadFromBytes(nSize != 0 ? pBytes : &kNoBytes, nSize);
}
