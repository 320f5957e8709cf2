#include "revise/SabunData.h"

#include <cstring>
#include <memory>

const uint8_t g_abPatchMagic[4] = {'V', 'K', 'P', 'F'};

namespace {

// A count taken as signed 32-bit: 0 or the top bit set means no records.
uint32_t RecordCount(uint32_t dwStored) { return (dwStored & 0x80000000u) != 0 ? 0 : dwStored; }

}  // namespace

bool CSabunTagObject::ParseDifference(const uint8_t* pBlock, size_t nAvailable, size_t* pnUsed) {
  m_nHasDifference = 1;
  // Every destination must land inside the revised table's buffer.
  const uint64_t qwRevisedRoom = RoundUp4(m_dwRevisedLength);

  size_t q = 0;
  if (!InRange(q, 4, nAvailable)) return false;
  const uint32_t dwCopies = RecordCount(ReadBE32(pBlock + q));
  q += 4;
  if (!InRange(q, uint64_t{dwCopies} * kPatchCopyRecordSize, nAvailable)) return false;
  m_aOldTags.Reserve(dwCopies);
  for (uint32_t k = 0; k < dwCopies; ++k, q += kPatchCopyRecordSize) {
    auto pOld = std::make_unique<COldTagObject>();
    pOld->m_dwSrcOffset = ReadBE32(pBlock + q);
    pOld->m_dwLength = ReadBE32(pBlock + q + 4);
    pOld->m_dwDstOffset = ReadBE32(pBlock + q + 8);
    const bool bFits = InRange(pOld->m_dwDstOffset, pOld->m_dwLength, qwRevisedRoom);
    m_aOldTags.Add(std::move(pOld));
    if (!bFits) return false;
  }

  if (!InRange(q, 4, nAvailable)) return false;
  const uint32_t dwInserts = RecordCount(ReadBE32(pBlock + q));
  q += 4;
  // Each insert record takes at least its 8-byte head: a count that cannot
  // fit is refused before anything is reserved for it.
  if (!InRange(q, uint64_t{dwInserts} * kPatchInsertHeaderSize, nAvailable)) return false;
  m_aNewTags.Reserve(dwInserts);
  for (uint32_t k = 0; k < dwInserts; ++k) {
    if (!InRange(q, kPatchInsertHeaderSize, nAvailable)) return false;
    const uint32_t dwDst = ReadBE32(pBlock + q);
    const uint32_t dwLen = ReadBE32(pBlock + q + 4);
    q += kPatchInsertHeaderSize;
    if (!InRange(q, dwLen, nAvailable)) return false;
    if (!InRange(dwDst, dwLen, qwRevisedRoom)) return false;
    auto pNew = std::make_unique<CNewTagObject>();
    pNew->m_dwDstOffset = dwDst;
    pNew->m_dwLength = dwLen;
    pNew->m_abData.reserve(size_t{dwLen} + 1);
    pNew->m_abData.assign(pBlock + q, pBlock + q + dwLen);
    pNew->m_abData.push_back(0);
    m_aNewTags.Add(std::move(pNew));
    q += dwLen;
  }
  if (pnUsed != nullptr) *pnUsed = q;
  return true;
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
  std::vector<uint8_t>().swap(m_abPatch);
}

bool CMakeSabunData::ReadHeaderFromBytes(const uint8_t* pPatch, size_t nSize, char* pszName,
                                         uint32_t* pdwRevision) {
  if (pPatch == nullptr || nSize < kPatchHeaderSize) return false;
  if (std::memcmp(pPatch, g_abPatchMagic, 4) != 0) return false;
  std::memcpy(pszName, pPatch + 4, kPatchFontNameSize);
  *pdwRevision = ReadBE32(pPatch + 36);
  return true;
}

bool CMakeSabunData::LoadFromBytes(const uint8_t* pPatch, size_t nSize) {
  Clear();
  if (pPatch == nullptr || nSize == 0 || nSize > UINT32_MAX) return false;
  m_dwPatchSize = static_cast<uint32_t>(nSize);
  m_abPatch.reserve(nSize + 1);
  m_abPatch.assign(pPatch, pPatch + nSize);
  m_abPatch.push_back(0);
  const uint8_t* p = m_abPatch.data();

  if (nSize < kPatchHeaderSize) return false;
  std::memcpy(m_abMagic, p, 4);
  // ReadHeader has refused anything else when the candidate was qualified;
  // a buffer handed in here directly gets the same test.
  if (std::memcmp(m_abMagic, g_abPatchMagic, 4) != 0) return false;
  std::memcpy(m_abFontName, p + 4, kPatchFontNameSize);
  m_dwRevision = ReadBE32(p + 36);
  m_dwFontLength = ReadBE32(p + 40);
  m_byTableCount = p[44];
  std::memcpy(m_abPatchDate, p + 45, 8);

  if (!InRange(kPatchHeaderSize, size_t{m_byTableCount} * kPatchEntrySize, nSize)) return false;
  for (size_t i = 0; i < m_byTableCount; ++i) {
    const uint8_t* e = p + kPatchHeaderSize + kPatchEntrySize * i;
    CSabunTagObject* pEntry = m_aEntries.Add(std::make_unique<CSabunTagObject>());
    std::memcpy(pEntry->m_abTag, e, 4);
    std::memcpy(pEntry->m_szTag, e, 4);
    pEntry->m_szTag[4] = 0;
    pEntry->m_byDirIndex = e[4];
    pEntry->m_byFileOrder = e[5];
    pEntry->m_dwDiffOffset = ReadBE32(e + 6);
    pEntry->m_dwRevisedLength = ReadBE32(e + 10);
    pEntry->m_dwRevisedOffset = ReadBE32(e + 14);
    if (pEntry->m_dwDiffOffset >= nSize) return false;
    if (pEntry->m_dwDiffOffset != 0 &&
        !pEntry->ParseDifference(p + pEntry->m_dwDiffOffset, nSize - pEntry->m_dwDiffOffset)) {
      return false;
    }
  }
  return true;
}

CSabunTagObject* CMakeSabunData::FindEntry(int nDirIndex) const {
  for (const auto& pEntry : m_aEntries) {
    if (pEntry->m_byDirIndex == nDirIndex) return pEntry.get();
  }
  return nullptr;
}
