// Difference application: one installed table and its patch entry make the
// revised table.
#include <cstring>

#include "otf/OpenType.h"
#include "revise/SabunData.h"

bool CTagObject::BuildRevised(const CSabunTagObject* pEntry) {
  ClearRevised();
  if (pEntry == nullptr || (m_pTableData == nullptr && m_dwLength != 0)) return false;

  std::vector<uint8_t> abBytes;
  uint32_t dwRevisedLength = 0;
  if (pEntry->m_nHasDifference == 0) {
    // Unchanged table: the installed bytes with the installed length; the
    // entry's revised length is not used.
    abBytes.assign(static_cast<size_t>(RoundUp4(m_dwLength)) + 1, 0);
    if (m_dwLength != 0) std::memcpy(abBytes.data(), m_pTableData, m_dwLength);
    dwRevisedLength = m_dwLength;
  } else {
    dwRevisedLength = pEntry->m_dwRevisedLength;
    const uint64_t qwRoom = RoundUp4(dwRevisedLength);
    // Check every record before allocating or writing anything.
    for (const auto& pOld : pEntry->m_aOldTags) {
      if (!InRange(pOld->m_dwSrcOffset, pOld->m_dwLength, m_dwLength) ||
          !InRange(pOld->m_dwDstOffset, pOld->m_dwLength, qwRoom)) {
        return false;
      }
    }
    for (const auto& pNew : pEntry->m_aNewTags) {
      if (!InRange(pNew->m_dwDstOffset, pNew->m_dwLength, qwRoom) ||
          pNew->m_abData.size() < pNew->m_dwLength) {
        return false;
      }
    }
    abBytes.assign(static_cast<size_t>(qwRoom) + 1, 0);
    // Copies first, then inserts: where ranges overlap the later write wins.
    for (const auto& pOld : pEntry->m_aOldTags) {
      if (pOld->m_dwLength != 0) {
        std::memcpy(abBytes.data() + pOld->m_dwDstOffset, m_pTableData + pOld->m_dwSrcOffset, pOld->m_dwLength);
      }
    }
    for (const auto& pNew : pEntry->m_aNewTags) {
      if (pNew->m_dwLength != 0) {
        std::memcpy(abBytes.data() + pNew->m_dwDstOffset, pNew->m_abData.data(), pNew->m_dwLength);
      }
    }
    // The buffer holds RoundUp4 bytes; anything written past the revised
    // length must not leak into the padding the checksum and file rely on.
    std::memset(abBytes.data() + dwRevisedLength, 0, abBytes.size() - dwRevisedLength);
  }

  m_nDirIndex = pEntry->m_byDirIndex;
  m_abRevisedBytes.swap(abBytes);
  m_dwRevisedLength = dwRevisedLength;
  std::memcpy(m_abRevisedTag, m_abTag, 4);
  m_dwRevisedOffset = pEntry->m_dwRevisedOffset;
  m_dwRevisedChecksum = TableChecksum(m_abRevisedBytes.data(), m_dwRevisedLength);
  return true;
}
