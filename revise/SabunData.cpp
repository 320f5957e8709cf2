#include "revise/SabunData.h"

#include <algorithm>
#include <cstring>
#include <memory>

const uint8_t g_abPatchMagic[4] = {'V', 'K', 'P', 'F'};

namespace {

// A count taken as signed 32-bit: 0 or the top bit set means no records.
uint32_t RecordCount(uint32_t dwStored) { return (dwStored & 0x80000000u) != 0 ? 0 : dwStored; }

}  // namespace

bool CSabunTagObject::ParseDifference(const uint8_t* pBlock, size_t nAvailable, size_t* pnUsed) {
  m_nHasDifference = 1;
  m_eRefusal = ERefusal::kNone;
  // Every destination must land inside the revised table's buffer.
  const uint64_t qwRevisedRoom = RoundUp4(m_dwRevisedLength);
  const auto refuse = [this](ERefusal e) {
    m_eRefusal = e;
    return false;
  };

  m_qwSrcEnd = m_qwDstEnd = m_qwInserted = 0;
  m_bInsertWithoutData = false;
  m_aOldTags.RemoveAll();
  m_aNewTags.RemoveAll();

  CByteReader block(pBlock, nAvailable);
  uint32_t dwCopies = 0;
  if (!block.U32(&dwCopies)) return refuse(ERefusal::kPatchRecordsPastEnd);
  dwCopies = RecordCount(dwCopies);
  // A count that cannot fit is refused before anything is reserved for it.
  if (!block.Has(uint64_t{dwCopies} * kPatchCopyRecordSize)) return refuse(ERefusal::kPatchRecordsPastEnd);
  m_aOldTags.Reserve(dwCopies);
  for (uint32_t k = 0; k < dwCopies; ++k) {
    COldTagObject* pOld = m_aOldTags.Add();
    block.U32(&pOld->m_dwSrcOffset);
    block.U32(&pOld->m_dwLength);
    block.U32(&pOld->m_dwDstOffset);
    NoteCopy(*pOld);
    if (!InRange(pOld->m_dwDstOffset, pOld->m_dwLength, qwRevisedRoom)) {
      return refuse(ERefusal::kPatchRecordOutsideTable);
    }
  }

  uint32_t dwInserts = 0;
  if (!block.U32(&dwInserts)) return refuse(ERefusal::kPatchRecordsPastEnd);
  dwInserts = RecordCount(dwInserts);
  // Each insert record takes at least its 8-byte head.
  if (!block.Has(uint64_t{dwInserts} * kPatchInsertHeaderSize)) return refuse(ERefusal::kPatchRecordsPastEnd);
  m_aNewTags.Reserve(dwInserts);
  for (uint32_t k = 0; k < dwInserts; ++k) {
    uint32_t dwDst = 0, dwLen = 0;
    const uint8_t* pData = nullptr;
    if (!block.U32(&dwDst) || !block.U32(&dwLen) || !block.Bytes(dwLen, &pData)) {
      return refuse(ERefusal::kPatchRecordsPastEnd);
    }
    if (!InRange(dwDst, dwLen, qwRevisedRoom)) return refuse(ERefusal::kPatchRecordOutsideTable);
    CNewTagObject* pNew = m_aNewTags.Add();
    pNew->m_dwDstOffset = dwDst;
    pNew->m_dwLength = dwLen;
    pNew->m_pData = pData;
    NoteInsert(*pNew);
  }
  if (pnUsed != nullptr) *pnUsed = block.Pos();
  return true;
}

bool CSabunTagObject::ShareDifference(const CSabunTagObject& parsed) {
  m_nHasDifference = 1;
  m_eRefusal = ERefusal::kNone;
  m_aOldTags.Share(parsed.m_aOldTags);
  m_aNewTags.Share(parsed.m_aNewTags);
  m_qwSrcEnd = parsed.m_qwSrcEnd;
  m_qwDstEnd = parsed.m_qwDstEnd;
  m_qwInserted = parsed.m_qwInserted;
  m_bInsertWithoutData = parsed.m_bInsertWithoutData;
  // The test ParseDifference makes of each record, at once for all of them.
  if (m_qwDstEnd > RoundUp4(m_dwRevisedLength)) {
    m_eRefusal = ERefusal::kPatchRecordOutsideTable;
    return false;
  }
  return true;
}

void CSabunTagObject::NoteCopy(const COldTagObject& r) {
  m_qwSrcEnd = std::max(m_qwSrcEnd, uint64_t{r.m_dwSrcOffset} + r.m_dwLength);
  m_qwDstEnd = std::max(m_qwDstEnd, uint64_t{r.m_dwDstOffset} + r.m_dwLength);
}

void CSabunTagObject::NoteInsert(const CNewTagObject& r) {
  m_qwDstEnd = std::max(m_qwDstEnd, uint64_t{r.m_dwDstOffset} + r.m_dwLength);
  m_qwInserted += r.m_dwLength;
  if (r.m_pData == nullptr && r.m_dwLength != 0) m_bInsertWithoutData = true;
}

CMakeSabunData::CMakeSabunData() = default;
CMakeSabunData::~CMakeSabunData() = default;

void CMakeSabunData::Clear() {
  m_aEntries.RemoveAll();
  std::memset(m_abMagic, 0, sizeof(m_abMagic));
  std::memset(m_abFontName, 0, sizeof(m_abFontName));
  m_dwRevision = 0;
  m_dwFontLength = 0;
  m_byTableCount = 0;
  std::memset(m_abPatchDate, 0, sizeof(m_abPatchDate));
  m_dwPatchSize = 0;
  m_pPatchBytes = nullptr;
}

bool CMakeSabunData::ReadHeaderFromBytes(const uint8_t* pPatch, size_t nSize, char* pszName,
                                         uint32_t* pdwRevision) {
  CByteReader header(pPatch, nSize);
  const uint8_t* pMagic = nullptr;
  const uint8_t* pName = nullptr;
  if (!header.Has(kPatchHeaderSize) || !header.Bytes(4, &pMagic) || std::memcmp(pMagic, g_abPatchMagic, 4) != 0) {
    return false;
  }
  header.Bytes(kPatchFontNameSize, &pName);
  std::memcpy(pszName, pName, kPatchFontNameSize);
  return header.U32(pdwRevision);
}

bool CMakeSabunData::LoadFromBytes(const uint8_t* pPatch, size_t nSize) {
  Clear();
  const auto refuse = [this](ERefusal e) {
    m_eRefusal = e;
    return false;
  };
  if (pPatch == nullptr || nSize == 0) return refuse(ERefusal::kPatchEmpty);
  if (nSize > UINT32_MAX) return refuse(ERefusal::kPatchTooLarge);
  m_dwPatchSize = static_cast<uint32_t>(nSize);
  m_pPatchBytes = pPatch;

  CByteReader patch(pPatch, nSize);
  const uint8_t* pBytes = nullptr;
  if (!patch.Has(kPatchHeaderSize)) return refuse(ERefusal::kPatchShorterThanHeader);
  patch.Bytes(4, &pBytes);
  std::memcpy(m_abMagic, pBytes, 4);
  // ReadHeader has refused anything else when the candidate was qualified;
  // a buffer handed in here directly gets the same test.
  if (std::memcmp(m_abMagic, g_abPatchMagic, 4) != 0) return refuse(ERefusal::kPatchNotAPatch);
  patch.Bytes(kPatchFontNameSize, &pBytes);
  std::memcpy(m_abFontName, pBytes, kPatchFontNameSize);
  patch.U32(&m_dwRevision);
  patch.U32(&m_dwFontLength);
  patch.U8(&m_byTableCount);
  patch.Bytes(8, &pBytes);
  std::memcpy(m_abPatchDate, pBytes, 8);

  if (!patch.Has(size_t{m_byTableCount} * kPatchEntrySize)) return refuse(ERefusal::kPatchEntriesPastEnd);
  // Where the blocks start (the entries' difference offsets inside the
  // patch, each once, ascending): a block is read only up to the next one's
  // start, so that no byte is read as records twice, whatever offsets the
  // entries name. A block of a writer ends where the next begins or earlier.
  std::vector<uint32_t> aStarts;
  aStarts.reserve(m_byTableCount);
  for (size_t i = 0; i < m_byTableCount; ++i) {
    const uint32_t dwDiff = ReadBE32(pPatch + kPatchHeaderSize + kPatchEntrySize * i + 6);
    if (dwDiff != 0 && dwDiff < nSize) aStarts.push_back(dwDiff);
  }
  std::sort(aStarts.begin(), aStarts.end());
  aStarts.erase(std::unique(aStarts.begin(), aStarts.end()), aStarts.end());
  // The entry that parsed each block, by its place in aStarts.
  std::vector<const CSabunTagObject*> aParsed(aStarts.size(), nullptr);

  for (size_t i = 0; i < m_byTableCount; ++i) {
    CSabunTagObject* pEntry = m_aEntries.Add(std::make_unique<CSabunTagObject>());
    patch.Bytes(4, &pBytes);
    std::memcpy(pEntry->m_abTag, pBytes, 4);
    std::memcpy(pEntry->m_szTag, pBytes, 4);
    pEntry->m_szTag[4] = 0;
    patch.U8(&pEntry->m_byDirIndex);
    patch.U8(&pEntry->m_byFileOrder);
    patch.U32(&pEntry->m_dwDiffOffset);
    patch.U32(&pEntry->m_dwRevisedLength);
    patch.U32(&pEntry->m_dwRevisedOffset);
    if (pEntry->m_dwDiffOffset >= nSize) return refuse(ERefusal::kPatchDifferenceOffset);
    if (pEntry->m_dwDiffOffset == 0) continue;
    const size_t nBlock = static_cast<size_t>(
        std::lower_bound(aStarts.begin(), aStarts.end(), pEntry->m_dwDiffOffset) - aStarts.begin());
    if (aParsed[nBlock] != nullptr) {
      if (!pEntry->ShareDifference(*aParsed[nBlock])) return refuse(pEntry->m_eRefusal);
      continue;
    }
    const bool bLast = nBlock + 1 == aStarts.size();
    const size_t nEnd = bLast ? nSize : aStarts[nBlock + 1];
    if (!pEntry->ParseDifference(pPatch + pEntry->m_dwDiffOffset, nEnd - pEntry->m_dwDiffOffset)) {
      // Past the next block's start: a block that the rest of the patch
      // would hold runs into that block; one it would not is malformed on
      // its own (one more pass, and the load ends).
      if (!bLast && pEntry->m_eRefusal == ERefusal::kPatchRecordsPastEnd) {
        CSabunTagObject whole;
        whole.m_dwRevisedLength = pEntry->m_dwRevisedLength;
        if (whole.ParseDifference(pPatch + pEntry->m_dwDiffOffset, nSize - pEntry->m_dwDiffOffset)) {
          return refuse(ERefusal::kPatchBlocksOverlap);
        }
        return refuse(whole.m_eRefusal);
      }
      return refuse(pEntry->m_eRefusal);
    }
    aParsed[nBlock] = pEntry;
  }
  m_eRefusal = ERefusal::kNone;
  return true;
}

CSabunTagObject* CMakeSabunData::FindEntry(int nDirIndex) const {
  for (const auto& pEntry : m_aEntries) {
    if (pEntry->m_byDirIndex == nDirIndex) return pEntry.get();
  }
  return nullptr;
}
