#include "otf/OpenType.h"

#include <cstring>

namespace {

// One big-endian word through a plain load.
inline uint32_t LoadBE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
  v = ReadBE32(p);
#endif
  return v;
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PLINTH_LANE_SUM 1
typedef uint32_t Lanes4 __attribute__((vector_size(16)));

// Sum of the big-endian words in the whole 16-byte blocks of pBytes, modulo
// 2^64; *pnDone gets how many bytes that was. The checksum is the bulk of the
// time spent on a large font after the copies, so no byte swap is done per
// word: each byte position gets its own 16-bit running sum (the bytes 0 and 2
// of every word in one lane, 1 and 3 in another), weighted once per block of
// 256 x 16 bytes, before a 16-bit sum could overflow (256 x 255 < 65536).
uint64_t SumBlocks(const uint8_t* pBytes, size_t nLength, size_t* pnDone) {
  uint64_t qwSum = 0;
  size_t i = 0;
  const size_t nWhole = nLength - nLength % 16;
  while (i < nWhole) {
    const size_t nEnd = nWhole - i > 256 * 16 ? i + 256 * 16 : nWhole;
    Lanes4 vEven = {0, 0, 0, 0};
    Lanes4 vOdd = {0, 0, 0, 0};
    for (; i < nEnd; i += 16) {
      Lanes4 v;
      std::memcpy(&v, pBytes + i, 16);
      vEven += v & 0x00FF00FFu;
      vOdd += (v >> 8) & 0x00FF00FFu;
    }
    for (int k = 0; k < 4; ++k) {
      // Loaded little-endian: the low byte of a lane is the word's first.
      qwSum += uint64_t{vEven[k] & 0xFFFFu} << 24;
      qwSum += uint64_t{vEven[k] >> 16} << 8;
      qwSum += uint64_t{vOdd[k] & 0xFFFFu} << 16;
      qwSum += uint64_t{vOdd[k] >> 16};
    }
  }
  *pnDone = i;
  return qwSum;
}
#endif

}  // namespace

uint32_t TableChecksum(const uint8_t* pBytes, size_t nLength) {
  // Sums modulo 2^32 do not depend on order or on how they are split.
  uint32_t dwSum = 0;
  size_t i = 0;
#ifdef PLINTH_LANE_SUM
  dwSum = static_cast<uint32_t>(SumBlocks(pBytes, nLength, &i));
#endif
  for (; i + 4 <= nLength; i += 4) dwSum += LoadBE32(pBytes + i);
  if (i < nLength) {
    // Last partial word: the padding up to four counts as zero.
    uint8_t abTail[4] = {0, 0, 0, 0};
    std::memcpy(abTail, pBytes + i, nLength - i);
    dwSum += ReadBE32(abTail);
  }
  return dwSum;
}

const char g_aszKnownTableTags[kKnownTableTagCount][5] = {
    "BASE", "CFF ", "GPOS", "GSUB", "OS/2", "VORG", "cmap", "head", "hhea",
    "hmtx", "maxp", "name", "post", "vhea", "vmtx", "EBDT", "EBLC",
};

bool IsKnownTableTag(const uint8_t* pTag) {
  for (const auto& szKnown : g_aszKnownTableTags) {
    if (std::memcmp(pTag, szKnown, 4) == 0) return true;
  }
  return false;
}

bool COpenTypeHeader::Read(const uint8_t* pFile, size_t nFileSize) {
  if (pFile == nullptr || nFileSize < kOffsetTableSize) return false;
  const uint32_t dwVersion = ReadBE32(pFile);
  if (dwVersion != kSfntVersionCff) return false;
  const uint16_t wNumTables = ReadBE16(pFile + 4);
  // The whole directory must be there before anyone walks it.
  if (!InRange(kOffsetTableSize, uint64_t{wNumTables} * kDirectoryRecordSize, nFileSize)) return false;
  m_nFontKind = kFontKindCff;
  m_dwSfntVersion = dwVersion;
  m_wNumTables = wNumTables;
  m_wSearchRange = ReadBE16(pFile + 6);
  m_wEntrySelector = ReadBE16(pFile + 8);
  m_wRangeShift = ReadBE16(pFile + 10);
  return true;
}

CTagObject::CTagObject() = default;
CTagObject::~CTagObject() = default;

bool CTagObject::Init(const uint8_t* pRecord, const uint8_t* pFile, size_t nFileSize) {
  m_pRecord = nullptr;
  m_pTableData = nullptr;
  if (pRecord == nullptr || pFile == nullptr) return false;
  // The record itself must lie inside the file it is said to come from.
  const uintptr_t nRecord = reinterpret_cast<uintptr_t>(pRecord);
  const uintptr_t nFile = reinterpret_cast<uintptr_t>(pFile);
  if (nRecord < nFile || !InRange(nRecord - nFile, kDirectoryRecordSize, nFileSize)) return false;

  std::memcpy(m_abTag, pRecord, 4);
  std::memcpy(m_szTag, pRecord, 4);
  m_szTag[4] = 0;
  m_dwChecksum = ReadBE32(pRecord + 4);
  m_dwOffset = ReadBE32(pRecord + 8);
  m_dwLength = ReadBE32(pRecord + 12);
  m_pRecord = pRecord;
  // A length within 3 of 4 GiB would not round up inside 32 bits; no real
  // file gets there, so treat it as a table outside the file.
  const uint64_t qwPadded = RoundUp4(m_dwLength);
  m_dwPaddedLength = qwPadded > UINT32_MAX ? 0 : static_cast<uint32_t>(qwPadded);
  if (qwPadded > UINT32_MAX || !InRange(m_dwOffset, m_dwLength, nFileSize)) return false;
  m_pTableData = pFile + m_dwOffset;
  return true;
}

bool CTagObject::MatchTag(const char* pszTag) const {
  return pszTag != nullptr && std::strcmp(m_szTag, pszTag) == 0;
}

void CTagObject::ClearRevised() {
  std::vector<uint8_t>().swap(m_abRevisedBytes);
  std::memset(m_abRevisedTag, 0, sizeof(m_abRevisedTag));
  m_dwRevisedChecksum = 0;
  m_dwRevisedOffset = 0;
  m_dwRevisedLength = 0;
}

namespace {

// The table's bytes inside the file, re-checked against the buffer the caller
// hands in now (Init may have been given another one, or its answer ignored).
const uint8_t* TableInFile(const CTagObject& table, const uint8_t* pFile, size_t nFileSize) {
  if (pFile == nullptr || !InRange(table.m_dwOffset, table.m_dwLength, nFileSize)) return nullptr;
  return pFile + table.m_dwOffset;
}

}  // namespace

bool CTagHeadObject::Read(const uint8_t* pFile, size_t nFileSize) {
  m_bReadable = false;
  m_HeadInfo = CHeadInfoObject();
  const uint8_t* p = TableInFile(*this, pFile, nFileSize);
  if (p == nullptr || m_dwLength < kHeadTableSize) return false;
  CHeadInfoObject& h = m_HeadInfo;
  h.m_dwVersion = ReadBE32(p + 0);
  h.m_dwFontRevision = ReadBE32(p + 4);
  h.m_dwCheckSumAdjustment = ReadBE32(p + 8);
  h.m_dwMagicNumber = ReadBE32(p + 12);
  h.m_wFlags = ReadBE16(p + 16);
  h.m_wUnitsPerEm = ReadBE16(p + 18);
  std::memcpy(h.m_abCreated, p + 20, 8);
  std::memcpy(h.m_abModified, p + 28, 8);
  h.m_sXMin = static_cast<int16_t>(ReadBE16(p + 36));
  h.m_sYMin = static_cast<int16_t>(ReadBE16(p + 38));
  h.m_sXMax = static_cast<int16_t>(ReadBE16(p + 40));
  h.m_sYMax = static_cast<int16_t>(ReadBE16(p + 42));
  h.m_wMacStyle = ReadBE16(p + 44);
  h.m_wLowestRecPPEM = ReadBE16(p + 46);
  h.m_sFontDirectionHint = static_cast<int16_t>(ReadBE16(p + 48));
  h.m_sIndexToLocFormat = static_cast<int16_t>(ReadBE16(p + 50));
  h.m_sGlyphDataFormat = static_cast<int16_t>(ReadBE16(p + 52));
  m_bReadable = true;
  return true;
}

bool CTagNameObject::Read(const uint8_t* pFile, size_t nFileSize) {
  m_bReadable = false;
  CNameTableObject& t = m_NameTable;
  t.m_aRecords.clear();
  t.m_wFormat = t.m_wCount = t.m_wStringOffset = 0;
  const uint8_t* pTable = TableInFile(*this, pFile, nFileSize);
  if (pTable == nullptr) return false;

  // Work on a zero-filled copy of padded length + 1 bytes; what lies past the
  // end of the file counts as zero.
  const size_t nTable = m_dwLength;
  m_abBuffer.assign(static_cast<size_t>(RoundUp4(nTable)) + 1, 0);
  std::memcpy(m_abBuffer.data(), pTable, nTable);
  const uint8_t* p = m_abBuffer.data();

  bool bOk = false;
  if (nTable >= 6) {
    t.m_wFormat = ReadBE16(p + 0);
    t.m_wCount = ReadBE16(p + 2);
    t.m_wStringOffset = ReadBE16(p + 4);
    bOk = InRange(6, uint64_t{t.m_wCount} * 12, nTable);
    for (size_t i = 0; bOk && i < t.m_wCount; ++i) {
      const uint8_t* r = p + 6 + 12 * i;
      auto pRec = std::make_unique<CNameRecordObject>();
      pRec->m_wPlatformID = ReadBE16(r + 0);
      pRec->m_wEncodingID = ReadBE16(r + 2);
      pRec->m_wLanguageID = ReadBE16(r + 4);
      pRec->m_wNameID = ReadBE16(r + 6);
      pRec->m_wLength = ReadBE16(r + 8);
      pRec->m_wOffset = ReadBE16(r + 10);
      const uint64_t qwStart = uint64_t{t.m_wStringOffset} + pRec->m_wOffset;
      if (!InRange(qwStart, pRec->m_wLength, nTable)) {
        bOk = false;
        break;
      }
      pRec->m_abString.assign(p + qwStart, p + qwStart + pRec->m_wLength);
      pRec->m_abString.push_back(0);
      t.m_aRecords.push_back(std::move(pRec));
    }
  }
  std::vector<uint8_t>().swap(m_abBuffer);
  if (!bOk) {
    // Unreadable: no name, no licence strings.
    t.m_aRecords.clear();
    return false;
  }
  m_bReadable = true;
  return true;
}

bool CTagNameObject::ReadFontNameInPlace(const uint8_t* pFile, size_t nFileSize, uint32_t dwOffset,
                                         uint32_t dwLength, char* pszName, uint64_t* pqwWork) {
  // The same tests as Init and Read, in the same terms.
  if (pFile == nullptr || RoundUp4(dwLength) > UINT32_MAX || !InRange(dwOffset, dwLength, nFileSize) ||
      dwLength < 6) {
    return false;
  }
  const uint8_t* p = pFile + dwOffset;
  const uint16_t wCount = ReadBE16(p + 2);
  const uint16_t wStringOffset = ReadBE16(p + 4);
  if (!InRange(6, uint64_t{wCount} * 12, dwLength)) return false;
  *pqwWork += wCount;
  for (size_t i = 0; i < wCount; ++i) {
    const uint8_t* r = p + 6 + 12 * i;
    if (!InRange(uint64_t{wStringOffset} + ReadBE16(r + 10), ReadBE16(r + 8), dwLength)) return false;
  }
  if (wCount < 5) return false;
  const uint8_t* r = p + 6 + 12 * 4;
  const uint8_t* pString = p + wStringOffset + ReadBE16(r + 10);
  const size_t nString = ReadBE16(r + 8);
  const void* pZero = std::memchr(pString, 0, nString);
  const size_t n = pZero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(pZero) - pString) : nString;
  if (n == 0 || n >= kFontNameBufferSize) return false;
  std::memcpy(pszName, pString, n);
  pszName[n] = 0;
  return true;
}

bool CTagNameObject::GetFontName(char* pszName) const {
  if (!m_bReadable || m_NameTable.m_aRecords.size() < 5) return false;
  const std::vector<uint8_t>& s = m_NameTable.m_aRecords[4]->m_abString;
  // Up to the first zero byte; the stored copy always ends in one.
  const size_t n = std::strlen(reinterpret_cast<const char*>(s.data()));
  if (n == 0 || n >= kFontNameBufferSize) return false;
  std::memcpy(pszName, s.data(), n);
  pszName[n] = 0;
  return true;
}

bool CTagNameObject::GetLicenceStrings(std::vector<uint8_t>* pabMac, std::vector<uint8_t>* pabWin) const {
  pabMac->clear();
  pabWin->clear();
  if (!m_bReadable) return false;
  bool bMac = false, bWin = false;
  for (const auto& pRec : m_NameTable.m_aRecords) {
    const CNameRecordObject& r = *pRec;
    if (r.m_wNameID != 13) continue;
    if (!bMac && r.m_wPlatformID == 1 && r.m_wEncodingID == 0 && r.m_wLanguageID == 0) {
      pabMac->assign(r.m_abString.begin(), r.m_abString.begin() + r.m_wLength);
      bMac = true;
    } else if (!bWin && r.m_wPlatformID == 3 && r.m_wEncodingID == 1 && r.m_wLanguageID == 0x0409) {
      pabWin->assign(r.m_abString.begin(), r.m_abString.begin() + r.m_wLength);
      bWin = true;
    }
  }
  return bMac && bWin;
}
