#include "otf/OpenType.h"

#include <cstring>

// Why the checksum has a fast path
// ---------------------------------
// Every revision sums every byte of the revised tables once, piece by piece
// (PlacedSum; the font's own sums reuse those shares, revise/RevisedFont.h);
// on a 24 MB font that is the larger part of the time after reading the
// installed font and writing the revised one. SumBlocks adds the words of
// whole 16-byte blocks in vector lanes without swapping bytes per word; runs
// shorter than kLaneSumFrom (most pieces of a changed table are a few
// hundred bytes or less) go word by word, which costs less for them.
// What it must equal: the plain sum of big-endian 32-bit words modulo 2^32,
// the last partial word zero-padded, for every length and alignment.
// What holds it to that: tests/core/FastPathTest.cpp (FastChecksum.*, every
// length and alignment against a word-by-word loop, and inputs large enough
// to wrap), and the fuzz target of the whole assembly.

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
#ifndef PLINTH_LANE_SUM_FROM
#define PLINTH_LANE_SUM_FROM 64
#endif
constexpr size_t kLaneSumFrom = PLINTH_LANE_SUM_FROM;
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
  // Short runs (most pieces of a revised table are) cost less word by word
  // than the lanes' setting up and weighing.
  if (nLength >= kLaneSumFrom) dwSum = static_cast<uint32_t>(SumBlocks(pBytes, nLength, &i));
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

uint32_t PlacedSum(const uint8_t* pBytes, size_t nLength, uint64_t qwAt) {
  if (pBytes == nullptr) return 0;
  uint32_t dwSum = 0;
  size_t i = 0;
  // Up to the next word boundary byte by byte, then whole words from there.
  for (; i < nLength && (qwAt + i) % 4 != 0; ++i) {
    dwSum += static_cast<uint32_t>(pBytes[i]) << (24 - 8 * ((qwAt + i) % 4));
  }
  return dwSum + TableChecksum(pBytes + i, nLength - i);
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
  if (pFile == nullptr || nFileSize == 0) {
    m_eRefusal = ERefusal::kFontEmpty;
    return false;
  }
  if (nFileSize < kOffsetTableSize) {
    m_eRefusal = ERefusal::kFontShorterThanHeader;
    return false;
  }
  const uint32_t dwVersion = OffsetTableLayout::SfntVersion::Get(pFile);
  if (dwVersion != kSfntVersionCff) {
    m_eRefusal = ERefusal::kFontNotCff;
    return false;
  }
  const uint16_t wNumTables = OffsetTableLayout::NumTables::Get(pFile);
  // The whole directory must be there before anyone walks it.
  if (!InRange(kOffsetTableSize, uint64_t{wNumTables} * kDirectoryRecordSize, nFileSize)) {
    m_eRefusal = ERefusal::kFontDirectoryPastEnd;
    return false;
  }
  m_eRefusal = ERefusal::kNone;
  m_dwSfntVersion = dwVersion;
  m_wNumTables = wNumTables;
  m_wSearchRange = OffsetTableLayout::SearchRange::Get(pFile);
  m_wEntrySelector = OffsetTableLayout::EntrySelector::Get(pFile);
  m_wRangeShift = OffsetTableLayout::RangeShift::Get(pFile);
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

  using Record = DirectoryRecordLayout;
  TakeTag(Record::Tag::In(pRecord), m_abTag, m_szTag);
  m_dwChecksum = Record::Checksum::Get(pRecord);
  m_dwOffset = Record::Offset::Get(pRecord);
  m_dwLength = Record::Length::Get(pRecord);
  m_pRecord = pRecord;
  // A length within 3 of 4 GiB would not round up inside 32 bits; no real
  // file gets there, so treat it as a table outside the file.
  const uint64_t qwPadded = RoundUp4(m_dwLength);
  m_dwPaddedLength = qwPadded > UINT32_MAX ? 0 : static_cast<uint32_t>(qwPadded);
  CConstBytes table;
  if (!TableBytes(CConstBytes(pFile, nFileSize), m_dwOffset, m_dwLength, &table)) return false;
  m_pTableData = table.data();
  return true;
}

bool CTagObject::MatchTag(const char* pszTag) const {
  return pszTag != nullptr && std::strcmp(m_szTag, pszTag) == 0;
}

void CTagObject::ClearRevised() {
  std::vector<CPiece>().swap(m_aRevisedPieces);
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
  CConstBytes bytes;
  if (pFile == nullptr || !TableBytes(CConstBytes(pFile, nFileSize), table.m_dwOffset, table.m_dwLength, &bytes)) {
    return nullptr;
  }
  return bytes.data();
}

}  // namespace

bool CTagHeadObject::Read(const uint8_t* pFile, size_t nFileSize) {
  m_bReadable = false;
  m_HeadInfo = CHeadInfoObject();
  const uint8_t* p = TableInFile(*this, pFile, nFileSize);
  if (p == nullptr || m_dwLength < kHeadTableSize) return false;
  CHeadInfoObject& h = m_HeadInfo;
  using Head = HeadLayout;
  h.m_dwVersion = Head::Version::Get(p);
  h.m_dwFontRevision = Head::FontRevision::Get(p);
  h.m_dwCheckSumAdjustment = Head::CheckSumAdjustment::Get(p);
  h.m_dwMagicNumber = Head::MagicNumber::Get(p);
  h.m_wFlags = Head::Flags::Get(p);
  h.m_wUnitsPerEm = Head::UnitsPerEm::Get(p);
  std::memcpy(h.m_abCreated, Head::Created::In(p), Head::Created::kSize);
  std::memcpy(h.m_abModified, Head::Modified::In(p), Head::Modified::kSize);
  h.m_sXMin = Head::XMin::GetSigned(p);
  h.m_sYMin = Head::YMin::GetSigned(p);
  h.m_sXMax = Head::XMax::GetSigned(p);
  h.m_sYMax = Head::YMax::GetSigned(p);
  h.m_wMacStyle = Head::MacStyle::Get(p);
  h.m_wLowestRecPPEM = Head::LowestRecPPEM::Get(p);
  h.m_sFontDirectionHint = Head::FontDirectionHint::GetSigned(p);
  h.m_sIndexToLocFormat = Head::IndexToLocFormat::GetSigned(p);
  h.m_sGlyphDataFormat = Head::GlyphDataFormat::GetSigned(p);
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
  const size_t nTable = m_dwLength;

  bool bStrings = true;
  const bool bRecords = WalkNameRecords(pTable, nTable, [&](const CNameRecordView& r) {
    if (!r.StringInside(nTable)) return bStrings = false;
    auto pRec = std::make_unique<CNameRecordObject>();
    static_cast<CNameRecordView&>(*pRec) = r;
    // The string as stored, then one zero byte.
    pRec->m_abString.reserve(size_t{r.m_wLength} + 1);
    pRec->m_abString.assign(pTable + r.m_qwStringAt, pTable + r.m_qwStringAt + r.m_wLength);
    pRec->m_abString.push_back(0);
    t.m_aRecords.push_back(std::move(pRec));
    return true;
  });
  if (!bRecords || !bStrings) {
    // Unreadable: no name, no licence strings.
    t.m_aRecords.clear();
    return false;
  }
  t.m_wFormat = NameHeaderLayout::Format::Get(pTable);
  t.m_wCount = NameHeaderLayout::Count::Get(pTable);
  t.m_wStringOffset = NameHeaderLayout::StringOffset::Get(pTable);
  m_bReadable = true;
  return true;
}

bool CTagNameObject::ReadFontNameInPlace(const uint8_t* pFile, size_t nFileSize, uint32_t dwOffset,
                                         uint32_t dwLength, char* pszName, uint64_t* pqwWork) {
  // The same tests as Init and Read, in the same terms.
  CConstBytes table;
  if (pFile == nullptr || !TableBytes(CConstBytes(pFile, nFileSize), dwOffset, dwLength, &table)) return false;
  const uint8_t* pTable = table.data();
  bool bStrings = true;
  uint64_t qwRecords = 0;
  CNameRecordView fifth;
  const bool bRecords = WalkNameRecords(pTable, dwLength, [&](const CNameRecordView& r) {
    if (qwRecords++ == 4) fifth = r;
    return bStrings = r.StringInside(dwLength);
  });
  *pqwWork += qwRecords;
  if (!bRecords || !bStrings || qwRecords < 5) return false;
  // Up to the first zero byte, as GetFontName takes it from the stored copy.
  const uint8_t* pString = pTable + fifth.m_qwStringAt;
  const void* pZero = std::memchr(pString, 0, fifth.m_wLength);
  const size_t n =
      pZero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(pZero) - pString) : fifth.m_wLength;
  if (n == 0 || n >= kFontNameBufferSize) return false;
  std::memcpy(pszName, pString, n);
  pszName[n] = 0;
  return true;
}

bool CTagNameObject::ReadLicenceStringsInPlace(const uint8_t* pFile, size_t nFileSize, uint32_t dwOffset,
                                               uint32_t dwLength, std::vector<uint8_t>* pabMac,
                                               std::vector<uint8_t>* pabWin, uint64_t* pqwWork) {
  pabMac->clear();
  pabWin->clear();
  // The same tests as Init and Read, in the same terms.
  CConstBytes table;
  if (pFile == nullptr || !TableBytes(CConstBytes(pFile, nFileSize), dwOffset, dwLength, &table)) return false;
  const uint8_t* pTable = table.data();
  // Where the two strings are; copied only once the whole table is known to
  // be readable (Read refuses a table with any string outside it).
  bool bStrings = true, bMac = false, bWin = false;
  uint64_t qwRecords = 0;
  CNameRecordView mac, win;
  const bool bRecords = WalkNameRecords(pTable, dwLength, [&](const CNameRecordView& r) {
    ++qwRecords;
    if (!r.StringInside(dwLength)) return bStrings = false;
    if (r.m_wNameID != 13) return true;
    if (!bMac && r.m_wPlatformID == 1 && r.m_wEncodingID == 0 && r.m_wLanguageID == 0) {
      mac = r;
      bMac = true;
    } else if (!bWin && r.m_wPlatformID == 3 && r.m_wEncodingID == 1 && r.m_wLanguageID == 0x0409) {
      win = r;
      bWin = true;
    }
    return true;
  });
  *pqwWork += qwRecords;
  if (!bRecords || !bStrings) return false;
  if (bMac) pabMac->assign(pTable + mac.m_qwStringAt, pTable + mac.m_qwStringAt + mac.m_wLength);
  if (bWin) pabWin->assign(pTable + win.m_qwStringAt, pTable + win.m_qwStringAt + win.m_wLength);
  return bMac && bWin;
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

const char* RefusalText(ERefusal eRefusal) {
  switch (eRefusal) {
    case ERefusal::kNone: return "not refused";
    case ERefusal::kFontUnreadable: return "the installed font cannot be opened or read";
    case ERefusal::kFontEmpty: return "the installed font is empty";
    case ERefusal::kFontTooLarge: return "the installed font is larger than a font can be (2,147,483,646 bytes)";
    case ERefusal::kFontShorterThanHeader: return "the installed font is shorter than its 12-byte offset table";
    case ERefusal::kFontNotCff: return "the installed font is not an OpenType font with CFF outlines (\"OTTO\")";
    case ERefusal::kFontDirectoryPastEnd: return "the installed font's table directory runs past the end of the file";
    case ERefusal::kFontUnknownTag: return "the installed font has a table whose tag is not one of the known table tags";
    case ERefusal::kFontTableOutsideFile: return "a table of the installed font lies outside the file";
    case ERefusal::kFontNoLicence:
      return "the installed font lacks a name ID 13 licence string (Macintosh 1,0,0 or Windows 3,1,0x409)";
    case ERefusal::kFontNoIdentity:
      return "the installed font has no readable font name (fifth name record) or head fontRevision";
    case ERefusal::kFontNotThePatchFont: return "the installed font's name or revision is not the one the patch is for";
    case ERefusal::kPatchMissing: return "there is no such patch";
    case ERefusal::kPatchEmpty: return "the patch is empty";
    case ERefusal::kPatchTooLarge: return "the patch is larger than 4 GiB";
    case ERefusal::kPatchShorterThanHeader: return "the patch is shorter than its 53-byte header";
    case ERefusal::kPatchNotAPatch: return "not a font patch file (no \"VKPF\" header)";
    case ERefusal::kPatchEntriesPastEnd: return "the patch's table entries run past its end";
    case ERefusal::kPatchDifferenceOffset: return "a difference offset of the patch is not inside it";
    case ERefusal::kPatchRecordsPastEnd: return "a copy or insert record runs past the end of the patch";
    case ERefusal::kPatchRecordOutsideTable: return "a copy or insert record writes outside its revised table";
    case ERefusal::kPatchBlocksOverlap: return "a difference block of the patch runs into another block";
    case ERefusal::kPatchTableCount: return "the patch does not have one entry per table of the installed font";
    case ERefusal::kPatchDirectoryIndex: return "a directory index of the revised font has no patch entry";
    case ERefusal::kPatchTagNotInFont: return "a patch entry names a table the installed font does not have";
    case ERefusal::kPatchTableTwice: return "two patch entries name the same installed table";
    case ERefusal::kPatchCopyOutsideTable: return "a copy record reads outside its installed table";
    case ERefusal::kPatchFontShorterThanDirectory: return "the revised font would be shorter than its table directory";
    case ERefusal::kPatchTableOutsideFont: return "a revised table would lie outside the revised font";
    case ERefusal::kPatchTablesOverlap:
      return "revised tables would lie over each other, the offset table or the table directory";
    case ERefusal::kPatchFontLongerThanTables:
      return "the revised font would go on after its last table (or be longer than a font the program reads)";
    case ERefusal::kRevisedNoName: return "the revised font would have no name table";
    case ERefusal::kRevisedNameMalformed: return "the revised name table's records or licence strings leave the table";
    case ERefusal::kRevisedNoHead: return "the revised font would have no head table";
    case ERefusal::kRevisedHeadShort: return "the revised head table is too short for its checkSumAdjustment";
    case ERefusal::kOutOfMemory: return "not enough memory";
  }
  return "refused";
}
