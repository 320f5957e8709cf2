// Difference application: one installed table and its patch entry make the
// revised table, as pieces that point into the installed table and the
// patch's insert data.
#include <algorithm>
#include <cstring>
#include <vector>

#include "otf/OpenType.h"
#include "revise/LaidOnce.h"
#include "revise/SabunData.h"

namespace {

// Appends the piece [pBytes, pBytes + dwLength) at dwAt, summed at its place.
// Only what the records leave out is a piece of zeros (null bytes).
void AddPiece(std::vector<CPiece>* paPieces, const uint8_t* pBytes, uint32_t dwAt, uint32_t dwLength) {
  if (dwLength == 0) return;
  CPiece piece;
  piece.m_pBytes = pBytes;
  piece.m_dwAt = dwAt;
  piece.m_dwLength = dwLength;
  piece.m_dwSum = PlacedSum(pBytes, dwLength, dwAt);
  piece.m_bSummed = true;
  paPieces->push_back(piece);
}

// Why the revised table is a list of pieces
// -----------------------------------------
// A well-formed patch covers each changed table exactly once, so the revised
// table is its copy and insert records put in order of their destination
// (the two lists merged as they are read when each is in that order, as a
// maker writes them; sorted otherwise), with zeros only where they leave a
// gap: nothing needs to be copied. Each
// piece is summed once, at its place, and the table checksum is the sum of
// those shares; the font's checksums reuse them (CRevisedFont), so every
// byte of a revised table is read once before it is written.
// What it must equal: the general path below (a zero-filled buffer, copies
// then inserts, a later write winning where records overlap) byte for byte,
// with the same checksum; records that overlap take the general path itself.
// What holds it to that: tests/core/FastPathTest.cpp (FastBuildRandom.*
// against a reference build on random records, laid in order and anywhere;
// FastBuild.*), the demo patches, the hostile corpus and the fuzz targets of
// difference application and of the whole assembly.
//
// Returns false, with *paPieces empty, when records overlap: the caller then
// takes the general path where the later write wins. Records are checked
// before (their ranges lie inside the installed table and the room).
bool DisjointPieces(const CSabunTagObject* pEntry, const uint8_t* pTable, uint32_t dwRevisedLength,
                    std::vector<CPiece>* paPieces) {
  const auto& aOld = pEntry->m_aOldTags;
  const auto& aNew = pEntry->m_aNewTags;
  // A record as a piece to be laid: its bytes, destination and length.
  const auto copy = [&](size_t i) {
    CPiece r;
    r.m_pBytes = pTable + aOld[i]->m_dwSrcOffset;
    r.m_dwAt = aOld[i]->m_dwDstOffset;
    r.m_dwLength = aOld[i]->m_dwLength;
    return r;
  };
  const auto insert = [&](size_t i) {
    CPiece r;
    r.m_pBytes = aNew[i]->m_pData;
    r.m_dwAt = aNew[i]->m_dwDstOffset;
    r.m_dwLength = aNew[i]->m_dwLength;
    return r;
  };
  const auto byDestination = [](const CPiece& a, const CPiece& b) { return a.m_dwAt < b.m_dwAt; };

  // The records in order of destination. A maker writes each kind in that
  // order already: then the two lists are merged as they are read, else
  // they are gathered and sorted first.
  const auto sorted = [](const auto& aRecords) {
    for (size_t i = 1; i < aRecords.GetSize(); ++i) {
      if (aRecords[i]->m_dwDstOffset < aRecords[i - 1]->m_dwDstOffset) return false;
    }
    return true;
  };
  const bool bMerge = sorted(aOld) && sorted(aNew);
  std::vector<CPiece> aSorted;
  if (!bMerge) {
    aSorted.reserve(aOld.GetSize() + aNew.GetSize());
    for (size_t i = 0; i < aOld.GetSize(); ++i) aSorted.push_back(copy(i));
    for (size_t i = 0; i < aNew.GetSize(); ++i) aSorted.push_back(insert(i));
    std::sort(aSorted.begin(), aSorted.end(), byDestination);
  }
  size_t iOld = 0, iNew = 0, iSorted = 0;
  // The next record in order of destination; false when none is left.
  const auto next = [&](CPiece* pRecord) {
    if (!bMerge) {
      if (iSorted == aSorted.size()) return false;
      *pRecord = aSorted[iSorted++];
      return true;
    }
    const bool bOld = iOld < aOld.GetSize();
    const bool bNew = iNew < aNew.GetSize();
    if (!bOld && !bNew) return false;
    if (bOld && (!bNew || aOld[iOld]->m_dwDstOffset <= aNew[iNew]->m_dwDstOffset)) {
      *pRecord = copy(iOld++);
    } else {
      *pRecord = insert(iNew++);
    }
    return true;
  };

  paPieces->clear();
  paPieces->reserve(2 * (aOld.GetSize() + aNew.GetSize()) + 1);
  uint64_t qwEnd = 0;
  uint32_t dwCursor = 0;
  CPiece r;
  while (next(&r)) {
    if (r.m_dwLength == 0) continue;
    if (r.m_dwAt < qwEnd) {
      paPieces->clear();
      return false;
    }
    qwEnd = uint64_t{r.m_dwAt} + r.m_dwLength;
    // Nothing past the revised length is kept: that is padding, always zero.
    // (Later records still count for the test of overlaps.)
    if (r.m_dwAt >= dwRevisedLength) continue;
    AddPiece(paPieces, nullptr, dwCursor, r.m_dwAt - dwCursor);
    const uint32_t dwLength = std::min(r.m_dwLength, dwRevisedLength - r.m_dwAt);
    AddPiece(paPieces, r.m_pBytes, r.m_dwAt, dwLength);
    dwCursor = r.m_dwAt + dwLength;
  }
  AddPiece(paPieces, nullptr, dwCursor, dwRevisedLength - dwCursor);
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

  std::vector<CPiece> aPieces;
  std::vector<uint8_t> abBytes;
  uint32_t dwRevisedLength = 0;
  try {
    if (pEntry->m_nHasDifference == 0) {
      // Unchanged table: the installed bytes with the installed length; the
      // entry's revised length is not used.
      dwRevisedLength = m_dwLength;
      AddPiece(&aPieces, m_pTableData, 0, m_dwLength);
    } else {
      dwRevisedLength = pEntry->m_dwRevisedLength;
      const uint64_t qwRoom = RoundUp4(dwRevisedLength);
      // Check every record before allocating or writing anything: by the
      // extents the patch reader noted, one test for all the records (an
      // entry may share its block with others).
      if (pEntry->m_qwSrcEnd > m_dwLength) {
        m_eRefusal = ERefusal::kPatchCopyOutsideTable;
        return false;
      }
      if (pEntry->m_qwDstEnd > qwRoom || pEntry->m_bInsertWithoutData) {
        m_eRefusal = ERefusal::kPatchRecordOutsideTable;
        return false;
      }
      if (!DisjointPieces(pEntry, m_pTableData, dwRevisedLength, &aPieces)) {
        abBytes.assign(static_cast<size_t>(qwRoom), 0);
        // Copies first, then inserts: where ranges overlap the later write
        // wins. Laid from the last one back, each byte written once: the
        // work is the table's length and the records, whatever the overlap.
        CLaidOnce laid;
        const auto& aOld = pEntry->m_aOldTags;
        const auto& aNew = pEntry->m_aNewTags;
        for (size_t i = aNew.GetSize(); i-- > 0;) {
          const CNewTagObject& r = *aNew[i];
          laid.Claim(r.m_dwDstOffset, uint64_t{r.m_dwDstOffset} + r.m_dwLength, [&](uint64_t a, uint64_t b) {
            std::memcpy(abBytes.data() + a, r.m_pData + (a - r.m_dwDstOffset), static_cast<size_t>(b - a));
          });
        }
        for (size_t i = aOld.GetSize(); i-- > 0;) {
          const COldTagObject& r = *aOld[i];
          const uint8_t* pFrom = m_pTableData + r.m_dwSrcOffset;
          laid.Claim(r.m_dwDstOffset, uint64_t{r.m_dwDstOffset} + r.m_dwLength, [&](uint64_t a, uint64_t b) {
            std::memcpy(abBytes.data() + a, pFrom + (a - r.m_dwDstOffset), static_cast<size_t>(b - a));
          });
        }
        // Anything written past the revised length is padding: not a byte
        // of the table, whatever the records say.
        aPieces.clear();
        AddPiece(&aPieces, abBytes.data(), 0, dwRevisedLength);
      }
    }
  } catch (...) {
    // Only a failed allocation throws: nothing is built.
    m_eRefusal = ERefusal::kOutOfMemory;
    return false;
  }

  uint32_t dwChecksum = 0;
  for (const CPiece& piece : aPieces) dwChecksum += piece.m_dwSum;
  m_nDirIndex = pEntry->m_byDirIndex;
  m_aRevisedPieces.swap(aPieces);
  m_abRevisedBytes.swap(abBytes);  // the pieces point into its heap block, which moves with it
  m_dwRevisedLength = dwRevisedLength;
  std::memcpy(m_abRevisedTag, m_abTag, 4);
  m_dwRevisedOffset = pEntry->m_dwRevisedOffset;
  m_dwRevisedChecksum = dwChecksum;
  return true;
}
