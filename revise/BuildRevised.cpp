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
// The copy and insert records of an entry in order of their destination, as
// pieces to be laid (bytes, destination, length). A maker writes each kind in
// that order already: then the two lists are merged as they are read, else
// they are gathered and sorted first.
class CRecordsByDestination {
 public:
  CRecordsByDestination(const CSabunTagObject* pEntry, const uint8_t* pTable)
      : m_aOld(pEntry->m_aOldTags), m_aNew(pEntry->m_aNewTags), m_pTable(pTable) {
    m_bMerge = Sorted(m_aOld) && Sorted(m_aNew);
    if (m_bMerge) return;
    m_aSorted.reserve(m_aOld.GetSize() + m_aNew.GetSize());
    for (size_t i = 0; i < m_aOld.GetSize(); ++i) m_aSorted.push_back(Copy(i));
    for (size_t i = 0; i < m_aNew.GetSize(); ++i) m_aSorted.push_back(Insert(i));
    std::sort(m_aSorted.begin(), m_aSorted.end(),
              [](const CPiece& x, const CPiece& y) { return x.m_dwAt < y.m_dwAt; });
  }

  // The next record in order of destination; false when none is left.
  bool Next(CPiece* pRecord) {
    if (!m_bMerge) {
      if (m_iSorted == m_aSorted.size()) return false;
      *pRecord = m_aSorted[m_iSorted++];
      return true;
    }
    const bool bOld = m_iOld < m_aOld.GetSize();
    const bool bNew = m_iNew < m_aNew.GetSize();
    if (!bOld && !bNew) return false;
    if (bOld && (!bNew || m_aOld[m_iOld]->m_dwDstOffset <= m_aNew[m_iNew]->m_dwDstOffset)) {
      *pRecord = Copy(m_iOld++);
    } else {
      *pRecord = Insert(m_iNew++);
    }
    return true;
  }

 private:
  template <typename A>
  static bool Sorted(const A& aRecords) {
    for (size_t i = 1; i < aRecords.GetSize(); ++i) {
      if (aRecords[i]->m_dwDstOffset < aRecords[i - 1]->m_dwDstOffset) return false;
    }
    return true;
  }
  CPiece Copy(size_t i) const {
    CPiece r;
    r.m_pBytes = m_pTable + m_aOld[i]->m_dwSrcOffset;
    r.m_dwAt = m_aOld[i]->m_dwDstOffset;
    r.m_dwLength = m_aOld[i]->m_dwLength;
    return r;
  }
  CPiece Insert(size_t i) const {
    CPiece r;
    r.m_pBytes = m_aNew[i]->m_pData;
    r.m_dwAt = m_aNew[i]->m_dwDstOffset;
    r.m_dwLength = m_aNew[i]->m_dwLength;
    return r;
  }

  const CValueArray<COldTagObject>& m_aOld;
  const CValueArray<CNewTagObject>& m_aNew;
  const uint8_t* m_pTable;
  bool m_bMerge = true;
  std::vector<CPiece> m_aSorted;
  size_t m_iOld = 0, m_iNew = 0, m_iSorted = 0;
};

bool DisjointPieces(const CSabunTagObject* pEntry, const uint8_t* pTable, uint32_t dwRevisedLength,
                    std::vector<CPiece>* paPieces) {
  CRecordsByDestination records(pEntry, pTable);
  paPieces->clear();
  paPieces->reserve(2 * (pEntry->m_aOldTags.GetSize() + pEntry->m_aNewTags.GetSize()) + 1);
  uint64_t qwEnd = 0;
  uint32_t dwCursor = 0;
  CPiece r;
  while (records.Next(&r)) {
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

// The general path, for records that overlap: a zero-filled buffer of
// RoundUp4(revised length) bytes in *pabBytes, copies first, then inserts,
// the later write winning where ranges overlap. Laid from the last one back,
// each byte written once: the work is the table's length and the records,
// whatever the overlap. Throws only a failed allocation.
void LayOverlapping(const CSabunTagObject* pEntry, const uint8_t* pTable, uint64_t qwRoom,
                    std::vector<uint8_t>* pabBytes) {
  pabBytes->assign(static_cast<size_t>(qwRoom), 0);
  uint8_t* pOut = pabBytes->data();
  CLaidOnce laid;
  const auto& aOld = pEntry->m_aOldTags;
  const auto& aNew = pEntry->m_aNewTags;
  for (size_t i = aNew.GetSize(); i-- > 0;) {
    const CNewTagObject& r = *aNew[i];
    laid.Claim(r.m_dwDstOffset, uint64_t{r.m_dwDstOffset} + r.m_dwLength, [&](uint64_t a, uint64_t b) {
      std::memcpy(pOut + a, r.m_pData + (a - r.m_dwDstOffset), static_cast<size_t>(b - a));
    });
  }
  for (size_t i = aOld.GetSize(); i-- > 0;) {
    const COldTagObject& r = *aOld[i];
    const uint8_t* pFrom = pTable + r.m_dwSrcOffset;
    laid.Claim(r.m_dwDstOffset, uint64_t{r.m_dwDstOffset} + r.m_dwLength, [&](uint64_t a, uint64_t b) {
      std::memcpy(pOut + a, pFrom + (a - r.m_dwDstOffset), static_cast<size_t>(b - a));
    });
  }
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
    if (!pEntry->m_bHasDifference) {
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
      m_eRefusal = pEntry->CheckReach(m_dwLength);
      if (m_eRefusal != ERefusal::kNone) return false;
      if (!DisjointPieces(pEntry, m_pTableData, dwRevisedLength, &aPieces)) {
        LayOverlapping(pEntry, m_pTableData, qwRoom, &abBytes);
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
