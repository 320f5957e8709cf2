// The matcher on any pair of tables: the input's first two bytes say where
// the installed table ends and the revised one begins. Every parse must give
// runs that are true (equal bytes), inside both tables, in destination order
// without overlap, with sources in order when asked, and no dearer by cost
// than inserting everything.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/CopyMatcher.h"

namespace {

void Check(const uint8_t* pOld, size_t nOld, const uint8_t* pNew, size_t nNew, const CMatchOptions& options) {
  const std::vector<CCopyRun> aRuns = FindCopyRuns(pOld, nOld, pNew, nNew, options);
  uint64_t qwDstEnd = 0;
  uint32_t dwLastSrc = 0;
  for (size_t i = 0; i < aRuns.size(); ++i) {
    const CCopyRun& r = aRuns[i];
    if (r.m_dwLength == 0 || uint64_t{r.m_dwSrcOffset} + r.m_dwLength > nOld ||
        uint64_t{r.m_dwDstOffset} + r.m_dwLength > nNew || r.m_dwDstOffset < qwDstEnd ||
        (options.m_bAscendingSource && i > 0 && r.m_dwSrcOffset < dwLastSrc) ||
        std::memcmp(pOld + r.m_dwSrcOffset, pNew + r.m_dwDstOffset, r.m_dwLength) != 0) {
      __builtin_trap();
    }
    qwDstEnd = uint64_t{r.m_dwDstOffset} + r.m_dwLength;
    dwLastSrc = r.m_dwSrcOffset;
  }
  if (options.m_bByCost && RecordBytes(aRuns, nNew) > RecordBytes({}, nNew)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) return 0;
  const size_t nRest = nSize - 2;
  const size_t nOld = nRest == 0 ? 0 : (static_cast<size_t>(pData[0]) << 8 | pData[1]) % (nRest + 1);
  const uint8_t* pOld = pData + 2;
  const uint8_t* pNew = pOld + nOld;
  const size_t nNew = nRest - nOld;
  for (bool bByCost : {true, false}) {
    for (bool bAscending : {true, false}) {
      CMatchOptions options;
      options.m_bByCost = bByCost;
      options.m_bAscendingSource = bAscending;
      Check(pOld, nOld, pNew, nNew, options);
    }
  }
  return 0;
}
