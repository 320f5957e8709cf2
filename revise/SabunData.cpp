#include "revise/SabunData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

const uint8_t g_abPatchMagic[4] = {'V', 'K', 'P', 'F'};

namespace {

// A count taken as signed 32-bit: 0 or the top bit set means no records.
uint32_t RecordCount(uint32_t dwStored) { return (dwStored & 0x80000000u) != 0 ? 0 : dwStored; }

}  // namespace

bool CSabunTagObject::ParseDifference(const uint8_t* pBlock, size_t nAvailable, size_t* pnUsed) {
  m_bHasDifference = true;
  m_eRefusal = ERefusal::kNone;
  // Every destination must land inside the revised table's buffer: each
  // record is noted as it is read and the entry's reach tested at once.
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
    if (CheckReach(UINT64_MAX) != ERefusal::kNone) return refuse(ERefusal::kPatchRecordOutsideTable);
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
    CNewTagObject* pNew = m_aNewTags.Add();
    pNew->m_dwDstOffset = dwDst;
    pNew->m_dwLength = dwLen;
    pNew->m_pData = pData;
    NoteInsert(*pNew);
    if (CheckReach(UINT64_MAX) != ERefusal::kNone) return refuse(ERefusal::kPatchRecordOutsideTable);
  }
  if (pnUsed != nullptr) *pnUsed = block.Pos();
  return true;
}

bool CSabunTagObject::ShareDifference(const CSabunTagObject& parsed) {
  m_bHasDifference = true;
  m_eRefusal = ERefusal::kNone;
  m_aOldTags.Share(parsed.m_aOldTags);
  m_aNewTags.Share(parsed.m_aNewTags);
  m_qwSrcEnd = parsed.m_qwSrcEnd;
  m_qwDstEnd = parsed.m_qwDstEnd;
  m_qwInserted = parsed.m_qwInserted;
  m_bInsertWithoutData = parsed.m_bInsertWithoutData;
  // The test ParseDifference makes of each record, at once for all of them
  // (the copies' sources are tested against the installed table later).
  m_eRefusal = CheckReach(UINT64_MAX);
  return m_eRefusal == ERefusal::kNone;
}

ERefusal CSabunTagObject::CheckReach(uint64_t qwInstalledLength) const {
  if (m_qwSrcEnd > qwInstalledLength) return ERefusal::kPatchCopyOutsideTable;
  if (m_qwDstEnd > RoundUp4(m_dwRevisedLength) || m_bInsertWithoutData) return ERefusal::kPatchRecordOutsideTable;
  return ERefusal::kNone;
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

bool ReadPatchHeader(CConstBytes patch, char* pszName, uint32_t* pdwRevision) {
  CByteReader header(patch.data(), patch.size());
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
  if (pPatch == nullptr || nSize == 0) return Refuse(ERefusal::kPatchEmpty);
  if (nSize > UINT32_MAX) return Refuse(ERefusal::kPatchTooLarge);
  m_dwPatchSize = static_cast<uint32_t>(nSize);
  m_pPatchBytes = pPatch;
  if (nSize < kPatchHeaderSize) return Refuse(ERefusal::kPatchShorterThanHeader);
  using Header = PatchHeaderLayout;
  std::memcpy(m_abMagic, Header::Magic::In(pPatch), sizeof m_abMagic);
  // The search's header read has refused anything else, but a patch loaded
  // here is tested again: the reader trusts no earlier look at the bytes.
  if (std::memcmp(m_abMagic, g_abPatchMagic, 4) != 0) return Refuse(ERefusal::kPatchNotAPatch);
  std::memcpy(m_abFontName, Header::FontName::In(pPatch), kPatchFontNameSize);
  m_dwRevision = Header::Revision::Get(pPatch);
  m_dwFontLength = Header::FontLength::Get(pPatch);
  m_byTableCount = Header::TableCount::Get(pPatch);
  std::memcpy(m_abPatchDate, Header::Date::In(pPatch), sizeof m_abPatchDate);

  if (!InRange(kPatchHeaderSize, size_t{m_byTableCount} * kPatchEntrySize, nSize)) {
    return Refuse(ERefusal::kPatchEntriesPastEnd);
  }
  const std::vector<uint32_t> aStarts = BlockStarts(pPatch, nSize, m_byTableCount);
  // The entry that parsed each block, by its place in aStarts.
  std::vector<const CSabunTagObject*> aParsed(aStarts.size(), nullptr);
  for (size_t i = 0; i < m_byTableCount; ++i) {
    CSabunTagObject* pEntry = m_aEntries.Add(std::make_unique<CSabunTagObject>());
    pEntry->ReadEntry(pPatch + kPatchHeaderSize + kPatchEntrySize * i);
    if (pEntry->m_dwDiffOffset >= nSize) return Refuse(ERefusal::kPatchDifferenceOffset);
    if (pEntry->m_dwDiffOffset == 0) continue;
    const size_t nBlock = static_cast<size_t>(
        std::lower_bound(aStarts.begin(), aStarts.end(), pEntry->m_dwDiffOffset) - aStarts.begin());
    if (aParsed[nBlock] != nullptr) {
      if (!pEntry->ShareDifference(*aParsed[nBlock])) return Refuse(pEntry->m_eRefusal);
      continue;
    }
    const size_t nEnd = nBlock + 1 == aStarts.size() ? nSize : aStarts[nBlock + 1];
    const ERefusal eBlock = ParseBlock(pEntry, pPatch, nSize, nEnd);
    if (eBlock != ERefusal::kNone) return Refuse(eBlock);
    aParsed[nBlock] = pEntry;
  }
  m_eRefusal = ERefusal::kNone;
  return true;
}

std::vector<uint32_t> CMakeSabunData::BlockStarts(const uint8_t* pPatch, size_t nSize, size_t nEntries) {
  // Where the blocks start (the entries' difference offsets inside the
  // patch, each once, ascending): a block is read only up to the next one's
  // start, so that no byte is read as records twice, whatever offsets the
  // entries name. A block of a writer ends where the next begins or earlier.
  std::vector<uint32_t> aStarts;
  aStarts.reserve(nEntries);
  for (size_t i = 0; i < nEntries; ++i) {
    const uint32_t dwDiff = PatchEntryLayout::DiffOffset::Get(pPatch + kPatchHeaderSize + kPatchEntrySize * i);
    if (dwDiff != 0 && dwDiff < nSize) aStarts.push_back(dwDiff);
  }
  std::sort(aStarts.begin(), aStarts.end());
  aStarts.erase(std::unique(aStarts.begin(), aStarts.end()), aStarts.end());
  return aStarts;
}

ERefusal CMakeSabunData::ParseBlock(CSabunTagObject* pEntry, const uint8_t* pPatch, size_t nSize, size_t nEnd) {
  const uint8_t* pBlock = pPatch + pEntry->m_dwDiffOffset;
  if (pEntry->ParseDifference(pBlock, nEnd - pEntry->m_dwDiffOffset)) return ERefusal::kNone;
  // Past the next block's start: a block that the rest of the patch would
  // hold runs into that block; one it would not is malformed on its own (one
  // more pass, and the load ends).
  if (nEnd == nSize || pEntry->m_eRefusal != ERefusal::kPatchRecordsPastEnd) return pEntry->m_eRefusal;
  CSabunTagObject whole;
  whole.m_dwRevisedLength = pEntry->m_dwRevisedLength;
  if (whole.ParseDifference(pBlock, nSize - pEntry->m_dwDiffOffset)) return ERefusal::kPatchBlocksOverlap;
  return whole.m_eRefusal;
}

void CSabunTagObject::ReadEntry(const uint8_t* pEntry) {
  using Entry = PatchEntryLayout;
  TakeTag(Entry::Tag::In(pEntry), m_abTag, m_szTag);
  m_byDirIndex = Entry::DirIndex::Get(pEntry);
  m_byFileOrder = Entry::FileOrder::Get(pEntry);
  m_dwDiffOffset = Entry::DiffOffset::Get(pEntry);
  m_dwRevisedLength = Entry::RevisedLength::Get(pEntry);
  m_dwRevisedOffset = Entry::RevisedOffset::Get(pEntry);
}

std::unique_ptr<CMakeSabunData> CMakeSabunData::Create(const uint8_t* pPatch, size_t nSize, ERefusal* peRefusal,
                                                       CSortArray<CSabunTagObject>* paEntriesSoFar) {
  std::unique_ptr<CMakeSabunData> pReader(new (std::nothrow) CMakeSabunData());
  if (!pReader) {
    *peRefusal = ERefusal::kOutOfMemory;
    return nullptr;
  }
  if (pPatch == nullptr) {
    *peRefusal = ERefusal::kPatchMissing;
    return nullptr;
  }
  if (!pReader->LoadFromBytes(pPatch, nSize)) {
    *peRefusal = pReader->m_eRefusal;
    if (paEntriesSoFar != nullptr) *paEntriesSoFar = std::move(pReader->m_aEntries);
    return nullptr;
  }
  return pReader;
}

const CSabunTagObject* CMakeSabunData::FindEntry(int nDirIndex) const {
  for (const auto& pEntry : m_aEntries) {
    if (pEntry->m_byDirIndex == nDirIndex) return pEntry.get();
  }
  return nullptr;
}
