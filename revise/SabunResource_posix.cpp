// Native stand-in for the program's FONT_PA resources: a table of patches
// that the tests fill, so that whole revisions run here on plain files too.
#include <map>
#include <vector>

#include "revise/SabunData.h"

namespace {

std::map<int, std::vector<uint8_t>>& Patches() {
  static std::map<int, std::vector<uint8_t>> s_patches;
  return s_patches;
}

}  // namespace

bool FindPatchResource(int nResNum, const uint8_t** ppBytes, size_t* pnSize) {
  if ((nResNum & 0xFFFF) == 0) return false;
  auto it = Patches().find(nResNum);
  if (it == Patches().end()) return false;
  *ppBytes = it->second.data();
  *pnSize = it->second.size();
  return true;
}

void SetPatchResource(int nResNum, const uint8_t* pBytes, size_t nSize) {
  if (pBytes == nullptr) {
    Patches().erase(nResNum);
  } else {
    Patches()[nResNum].assign(pBytes, pBytes + nSize);
  }
}
