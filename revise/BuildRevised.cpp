// Difference application: one installed table and its patch entry make the
// revised table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "otf/OpenType.h"
#include "revise/SabunData.h"

namespace {

struct CPiece {
  uint32_t dwDst;
  uint32_t dwLength;
  const uint8_t* pSrc;
};

// Appends to a buffer reserved in advance and keeps the checksum of its whole
// words as it grows, while the new bytes are still in the cache: a second
// pass over a large table afterwards would read it all back from memory.
class CSummingAppender {
 public:
  explicit CSummingAppender(std::vector<uint8_t>* pab) : m_ab(*pab) {}

  void Append(const uint8_t* pSrc, size_t nLength) {
    while (nLength != 0) {
      const size_t nChunk = std::min(nLength, kChunk);
      m_ab.insert(m_ab.end(), pSrc, pSrc + nChunk);
      pSrc += nChunk;
      nLength -= nChunk;
      SumNewWords(kChunk);
    }
  }
  void ZeroUpTo(size_t nSize) {
    if (nSize > m_ab.size()) m_ab.resize(nSize, 0);
  }
  // The checksum of the first nLength bytes, the last partial word padded
  // with zero, as TableChecksum gives it.
  uint32_t Checksum(size_t nLength) const {
    // Appends stop at the revised length, so the words summed so far lie
    // inside it; anything else is summed again from the start.
    if (m_nSummed > nLength) return TableChecksum(m_ab.data(), nLength);
    return m_dwSum + TableChecksum(m_ab.data() + m_nSummed, nLength - m_nSummed);
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  void SumNewWords(size_t nAtLeast) {
    const size_t nWhole = m_ab.size() & ~static_cast<size_t>(3);
    if (nWhole <= m_nSummed || nWhole - m_nSummed < nAtLeast) return;
    m_dwSum += TableChecksum(m_ab.data() + m_nSummed, nWhole - m_nSummed);
    m_nSummed = nWhole;
  }

  std::vector<uint8_t>& m_ab;
  size_t m_nSummed = 0;  // a multiple of four
  uint32_t m_dwSum = 0;
};

// Why the assembly has a fast path
// --------------------------------
// A well-formed patch covers each changed table exactly once, so the revised
// bytes can be appended front to back, summed while they are still in the
// cache, with only the gaps and the padding zeroed, instead of zero-filling a
// buffer, copying every record into it and summing it again.
// What it must equal: the general path below (zero-filled buffer, copies then
// inserts, a later write winning where records overlap) byte for byte, with
// the same checksum; records that overlap take the general path itself.
// What holds it to that: tests/core/FastPathTest.cpp (FastBuildRandom.* against
// a reference build on random records, FastBuild.*), the demo patches, the
// hostile corpus and the fuzz target of the whole assembly.
//
// The records of a well-formed patch never overlap. Then the order of writes
// does not matter and the revised bytes can be laid down front to back,
// zeroing only the gaps and the padding instead of the whole buffer first.
// Returns false, with *pabBytes empty, when records overlap: the caller then
// takes the general path where the later write wins. Records are checked.
bool AppendDisjointPieces(const CSabunTagObject* pEntry, const uint8_t* pTable, uint32_t dwRevisedLength,
                          size_t nBuffer, std::vector<uint8_t>* pabBytes, uint32_t* pdwChecksum) {
  std::vector<CPiece> aPieces;
  aPieces.reserve(pEntry->m_aOldTags.GetSize() + pEntry->m_aNewTags.GetSize());
  for (const auto& pOld : pEntry->m_aOldTags) {
    if (pOld->m_dwLength != 0) aPieces.push_back({pOld->m_dwDstOffset, pOld->m_dwLength, pTable + pOld->m_dwSrcOffset});
  }
  for (const auto& pNew : pEntry->m_aNewTags) {
    if (pNew->m_dwLength != 0) aPieces.push_back({pNew->m_dwDstOffset, pNew->m_dwLength, pNew->m_abData.data()});
  }
  std::sort(aPieces.begin(), aPieces.end(),
            [](const CPiece& a, const CPiece& b) { return a.dwDst < b.dwDst; });
  uint64_t qwEnd = 0;
  for (const CPiece& piece : aPieces) {
    if (piece.dwDst < qwEnd) return false;
    qwEnd = uint64_t{piece.dwDst} + piece.dwLength;
  }

  pabBytes->clear();
  pabBytes->reserve(nBuffer);
  CSummingAppender appender(pabBytes);
  for (const CPiece& piece : aPieces) {
    // Nothing past the revised length is kept: that is padding, always zero.
    if (piece.dwDst >= dwRevisedLength) break;
    appender.ZeroUpTo(piece.dwDst);
    appender.Append(piece.pSrc, std::min(piece.dwLength, dwRevisedLength - piece.dwDst));
  }
  appender.ZeroUpTo(nBuffer);
  *pdwChecksum = appender.Checksum(dwRevisedLength);
  return true;
}

}  // namespace

bool CTagObject::BuildRevised(const CSabunTagObject* pEntry) {
  ClearRevised();
  m_eRefusal = ERefusal::kNone;
  if (pEntry == nullptr || (m_pTableData == nullptr && m_dwLength != 0)) {
    m_eRefusal = ERefusal::kFontTableOutsideFile;
    return false;
  }

  std::vector<uint8_t> abBytes;
  uint32_t dwRevisedLength = 0;
  uint32_t dwChecksum = 0;
  bool bChecksum = false;  // dwChecksum already summed while building
  if (pEntry->m_nHasDifference == 0) {
    // Unchanged table: the installed bytes with the installed length; the
    // entry's revised length is not used. Only the padding is zero-filled.
    abBytes.reserve(static_cast<size_t>(RoundUp4(m_dwLength)) + 1);
    CSummingAppender appender(&abBytes);
    appender.Append(m_pTableData, m_dwLength);
    appender.ZeroUpTo(static_cast<size_t>(RoundUp4(m_dwLength)) + 1);
    dwRevisedLength = m_dwLength;
    dwChecksum = appender.Checksum(dwRevisedLength);
    bChecksum = true;
  } else {
    dwRevisedLength = pEntry->m_dwRevisedLength;
    const uint64_t qwRoom = RoundUp4(dwRevisedLength);
    // Check every record before allocating or writing anything.
    for (const auto& pOld : pEntry->m_aOldTags) {
      if (!InRange(pOld->m_dwSrcOffset, pOld->m_dwLength, m_dwLength)) {
        m_eRefusal = ERefusal::kPatchCopyOutsideTable;
        return false;
      }
      if (!InRange(pOld->m_dwDstOffset, pOld->m_dwLength, qwRoom)) {
        m_eRefusal = ERefusal::kPatchRecordOutsideTable;
        return false;
      }
    }
    for (const auto& pNew : pEntry->m_aNewTags) {
      if (!InRange(pNew->m_dwDstOffset, pNew->m_dwLength, qwRoom) ||
          pNew->m_abData.size() < pNew->m_dwLength) {
        m_eRefusal = ERefusal::kPatchRecordOutsideTable;
        return false;
      }
    }
    const size_t nBuffer = static_cast<size_t>(qwRoom) + 1;
    bChecksum = AppendDisjointPieces(pEntry, m_pTableData, dwRevisedLength, nBuffer, &abBytes, &dwChecksum);
    if (!bChecksum) {
      abBytes.assign(nBuffer, 0);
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
  }

  m_nDirIndex = pEntry->m_byDirIndex;
  m_abRevisedBytes.swap(abBytes);
  m_dwRevisedLength = dwRevisedLength;
  std::memcpy(m_abRevisedTag, m_abTag, 4);
  m_dwRevisedOffset = pEntry->m_dwRevisedOffset;
  m_dwRevisedChecksum = bChecksum ? dwChecksum : TableChecksum(m_abRevisedBytes.data(), m_dwRevisedLength);
  return true;
}
