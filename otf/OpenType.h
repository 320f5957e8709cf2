// OpenType font model (CFF outlines): big-endian access, checksums, the
// offset table and table objects. Free of Windows calls.
//
// Every font handed to this code comes from some folder of some drive and is
// treated as hostile: each offset and count taken from a file is range-checked
// against the buffer it points into before a byte is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "otf/ByteReader.h"
#include "otf/Layout.h"
#include "otf/Piece.h"
#include "otf/Refusal.h"

// Base of every font-model and patch object; only the destructor is virtual.
class COpenTypeObject {
 public:
  virtual ~COpenTypeObject() = default;
};

// ---------------------------------------------------------------------------
// Big-endian access at any byte address (no alignment assumed).

inline uint16_t ReadBE16(const uint8_t* p) {
  return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t ReadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void WriteBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// n rounded up to the next multiple of four. 64-bit so that a 32-bit length
// near 4 GiB cannot wrap to a small number.
inline uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~static_cast<uint64_t>(3); }

// True when [nOffset, nOffset + nLength) lies inside a buffer of nSize bytes.
// Written so that no sum can overflow.
inline bool InRange(uint64_t nOffset, uint64_t nLength, uint64_t nSize) {
  return nOffset <= nSize && nLength <= nSize - nOffset;
}

// The one test of a table's place in a file: [dwOffset, dwOffset + dwLength)
// inside it, and a length that rounds up to four inside 32 bits (a length
// within 3 of 4 GiB would not; no real file gets there). The table's bytes
// into *pTable; false, and *pTable left alone, otherwise.
inline bool TableBytes(CConstBytes file, uint32_t dwOffset, uint32_t dwLength, CConstBytes* pTable) {
  return RoundUp4(dwLength) <= UINT32_MAX && file.Sub(dwOffset, dwLength, pTable);
}

// OpenType table checksum: the sum of the big-endian 32-bit words of
// RoundUp4(nLength) bytes. Bytes from nLength up to the next multiple of four
// are taken as zero and never read, so pBytes needs only nLength bytes.
uint32_t TableChecksum(const uint8_t* pBytes, size_t nLength);

// ---------------------------------------------------------------------------
// Known table tags. Membership only; the order sorts nothing.

constexpr int kKnownTableTagCount = 17;
extern const char g_aszKnownTableTags[kKnownTableTagCount][5];

// pTag: four raw bytes. Byte for byte, case-sensitive ("CFF " with its blank).
bool IsKnownTableTag(const uint8_t* pTag);

// ---------------------------------------------------------------------------
// Offset table and table directory layout.

constexpr uint32_t kSfntVersionCff = 0x4F54544F;  // "OTTO"
constexpr size_t kOffsetTableSize = OffsetTableLayout::kSize;
constexpr size_t kDirectoryRecordSize = DirectoryRecordLayout::kSize;

class COpenTypeHeader : public COpenTypeObject {
 public:
  // True when the file starts with a CFF offset table ("OTTO") and holds the
  // whole table directory (12 + 16 x numTables bytes). Otherwise false and the
  // fields stay as they were (m_wNumTables 0 on a fresh header).
  bool Read(const uint8_t* pFile, size_t nFileSize);

  ERefusal m_eRefusal = ERefusal::kNone;  // why Read answered false
  uint32_t m_dwSfntVersion = 0;
  uint16_t m_wNumTables = 0;
  uint16_t m_wSearchRange = 0;
  uint16_t m_wEntrySelector = 0;
  uint16_t m_wRangeShift = 0;
};

class CSabunTagObject;

// One table of a read font and, once built, its revised table.
class CTagObject : public COpenTypeObject {
 public:
  // Why BuildRevised answered false.
  ERefusal m_eRefusal = ERefusal::kNone;
  CTagObject();
  ~CTagObject() override;
  CTagObject(const CTagObject&) = delete;
  CTagObject& operator=(const CTagObject&) = delete;

  // Fills the table fields from the 16-byte directory record pRecord; pFile is
  // the start of the whole-file buffer of nFileSize bytes. False when the
  // record does not lie inside the file (nothing is read from it then) or the
  // table (offset, length) does not; such a table has no table data
  // (m_pTableData is null) and must not be used.
  bool Init(const uint8_t* pRecord, const uint8_t* pFile, size_t nFileSize);

  // Tag string comparison, byte for byte: "CFF" does not match "CFF ".
  bool MatchTag(const char* pszTag) const;

  // Builds the revised table from a patch entry (revise/). False, with the
  // revised fields left empty, when the table has no data, a record reaches
  // outside the installed table or outside RoundUp4(revised length), or
  // memory runs out. The pieces point into the installed table and the
  // entry's insert data: they are good while both are.
  bool BuildRevised(const CSabunTagObject* pEntry);

  // Drops an earlier build: revised bytes freed, revised fields 0.
  void ClearRevised();

  uint8_t m_abTag[4] = {0, 0, 0, 0};
  char m_szTag[5] = {0, 0, 0, 0, 0};
  uint32_t m_dwChecksum = 0;
  uint32_t m_dwOffset = 0;
  uint32_t m_dwLength = 0;
  uint32_t m_dwPaddedLength = 0;
  const uint8_t* m_pRecord = nullptr;     // inside the whole-file buffer
  const uint8_t* m_pTableData = nullptr;  // m_dwLength bytes inside the whole-file buffer
  int32_t m_nDirIndex = 0;

  // Revised table: its m_dwRevisedLength bytes as pieces laid end to end from
  // offset 0 (zeros where no record wrote; no padding), each with its share
  // of the checksum; empty until BuildRevised.
  std::vector<CPiece> m_aRevisedPieces;
  // Bytes of its own, only where records overlap (the pieces then point
  // here): RoundUp4(revised length) bytes.
  std::vector<uint8_t> m_abRevisedBytes;
  uint8_t m_abRevisedTag[4] = {0, 0, 0, 0};
  uint32_t m_dwRevisedChecksum = 0;
  uint32_t m_dwRevisedOffset = 0;
  uint32_t m_dwRevisedLength = 0;
};

// Directory record i of a font whose header was read (the whole directory
// lies inside the file).
inline const uint8_t* DirectoryRecord(const uint8_t* pFile, int i) {
  return pFile + kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(i);
}

// The one reader of a font's table directory, after COpenTypeHeader::Read
// answered true for the same bytes. Each record in directory order must name
// one of the known tags and a table inside the file; each is handed on as a
// table object (m_nDirIndex set) to fn(std::unique_ptr<CTagObject>), which
// answers false to stop. kNone when every record was handed on or fn
// stopped; otherwise why not (kFontUnknownTag, kFontTableOutsideFile,
// kOutOfMemory), with *pnAt the record at fault.
template <typename F>
ERefusal ReadTableDirectory(const uint8_t* pFile, size_t nFile, const COpenTypeHeader& header, int* pnAt, F fn) {
  for (int i = 0; i < header.m_wNumTables; ++i) {
    *pnAt = i;
    const uint8_t* pRecord = DirectoryRecord(pFile, i);
    if (!IsKnownTableTag(pRecord)) return ERefusal::kFontUnknownTag;
    std::unique_ptr<CTagObject> pTable(new (std::nothrow) CTagObject());
    if (!pTable) return ERefusal::kOutOfMemory;
    if (!pTable->Init(pRecord, pFile, nFile)) return ERefusal::kFontTableOutsideFile;
    pTable->m_nDirIndex = i;
    if (!fn(std::move(pTable))) break;
  }
  return ERefusal::kNone;
}

// ---------------------------------------------------------------------------
// head table.

constexpr size_t kHeadTableSize = HeadLayout::kSize;

class CHeadInfoObject : public COpenTypeObject {
 public:
  uint32_t m_dwVersion = 0;
  uint32_t m_dwFontRevision = 0;  // 16.16 fixed-point
  uint32_t m_dwCheckSumAdjustment = 0;
  uint32_t m_dwMagicNumber = 0;
  uint16_t m_wFlags = 0;
  uint16_t m_wUnitsPerEm = 0;
  uint8_t m_abCreated[8] = {};   // file order, not converted
  uint8_t m_abModified[8] = {};  // file order, not converted
  int16_t m_sXMin = 0;
  int16_t m_sYMin = 0;
  int16_t m_sXMax = 0;
  int16_t m_sYMax = 0;
  uint16_t m_wMacStyle = 0;
  uint16_t m_wLowestRecPPEM = 0;
  int16_t m_sFontDirectionHint = 0;
  int16_t m_sIndexToLocFormat = 0;
  int16_t m_sGlyphDataFormat = 0;
};

class CTagHeadObject : public CTagObject {
 public:
  // Decodes the head table (after Init). False, and no fontRevision, when the
  // table is not inside the file or shorter than 54 bytes.
  bool Read(const uint8_t* pFile, size_t nFileSize);

  CHeadInfoObject m_HeadInfo;
  bool m_bReadable = false;
};

// ---------------------------------------------------------------------------
// name table.

// The name table's layout, named once: a 6-byte header (format, count,
// stringOffset), then count records of six 16-bit fields.
constexpr size_t kNameHeaderSize = NameHeaderLayout::kSize;
constexpr size_t kNameRecordSize = NameRecordLayout::kSize;

// One name record as stored, and where its string starts, counted from the
// start of the table (stringOffset + offset).
struct CNameRecordView {
  uint16_t m_wPlatformID = 0;
  uint16_t m_wEncodingID = 0;
  uint16_t m_wLanguageID = 0;
  uint16_t m_wNameID = 0;
  uint16_t m_wLength = 0;
  uint16_t m_wOffset = 0;
  uint64_t m_qwStringAt = 0;

  // The string lies inside a table of nTable bytes.
  bool StringInside(size_t nTable) const { return InRange(m_qwStringAt, m_wLength, nTable); }
};

// One decoded name record: the record's fields and a copy of its string.
class CNameRecordObject : public COpenTypeObject, public CNameRecordView {
 public:
  // The record's m_wLength bytes as stored (UTF-16BE stays UTF-16BE), then one
  // zero byte.
  std::vector<uint8_t> m_abString;
};

// Decoded view of a name table. Derives from CTagObject like the other table
// views; only its own fields below are used.
class CNameTableObject : public CTagObject {
 public:
  uint16_t m_wFormat = 0;
  uint16_t m_wCount = 0;
  uint16_t m_wStringOffset = 0;
  std::vector<std::unique_ptr<CNameRecordObject>> m_aRecords;  // table order
};

constexpr size_t kFontNameBufferSize = 255;

// The one walker of name tables. Hands every record of the table at
// [pTable, pTable + nTable), in table order, to fn(const CNameRecordView&),
// which answers false to stop. False, before any record is handed on, when
// the table is shorter than its header and its records.
template <typename F>
bool WalkNameRecords(const uint8_t* pTable, size_t nTable, F fn) {
  CByteReader header(pTable, nTable);
  uint16_t wFormat = 0, wCount = 0, wStringOffset = 0;
  if (!header.U16(&wFormat) || !header.U16(&wCount) || !header.U16(&wStringOffset) ||
      !header.Has(uint64_t{wCount} * kNameRecordSize)) {
    return false;
  }
  for (uint16_t i = 0; i < wCount; ++i) {
    CNameRecordView r;
    header.U16(&r.m_wPlatformID);
    header.U16(&r.m_wEncodingID);
    header.U16(&r.m_wLanguageID);
    header.U16(&r.m_wNameID);
    header.U16(&r.m_wLength);
    header.U16(&r.m_wOffset);
    r.m_qwStringAt = uint64_t{wStringOffset} + r.m_wOffset;
    if (!fn(r)) break;
  }
  return true;
}

class CTagNameObject : public CTagObject {
 public:
  // Decodes the name table (after Init). False, and no records, when the table
  // is not inside the file, shorter than its 6-byte header and count records,
  // or a string leaves the table.
  bool Read(const uint8_t* pFile, size_t nFileSize);

  // Font name: the fifth record's string up to its first zero byte, with a
  // terminating zero, into pszName (kFontNameBufferSize bytes). False when
  // unreadable, fewer than five records, empty or 255 bytes or longer.
  bool GetFontName(char* pszName) const;

  // Licence-description strings (name ID 13): the first Macintosh record
  // (1, 0, 0) and the first Windows record (3, 1, 0x0409), each copied whole
  // (its real length, which may exceed 255 bytes) without a terminator.
  // Outputs are cleared first; a string found is copied even when the other
  // is missing. True only when both were found.
  bool GetLicenceStrings(std::vector<uint8_t>* pabMac, std::vector<uint8_t>* pabWin) const;

  // The font name of the name table at [dwOffset, dwOffset + dwLength) of a
  // file, read in place: the same answer as Init, Read and GetFontName,
  // without copying the table or its records. Adds the number of records
  // looked at to *pqwWork.
  static bool ReadFontNameInPlace(const uint8_t* pFile, size_t nFileSize, uint32_t dwOffset,
                                  uint32_t dwLength, char* pszName, uint64_t* pqwWork);

  // The licence strings of the name table at [dwOffset, dwOffset + dwLength)
  // of a file, read in place: the same answer and outputs as Init, Read and
  // GetLicenceStrings, without copying the table or any string but the two
  // asked for. Memory beyond the two strings and time are those of one walk
  // of the records. Adds the number of records looked at to *pqwWork.
  static bool ReadLicenceStringsInPlace(const uint8_t* pFile, size_t nFileSize, uint32_t dwOffset,
                                        uint32_t dwLength, std::vector<uint8_t>* pabMac,
                                        std::vector<uint8_t>* pabWin, uint64_t* pqwWork);

  CNameTableObject m_NameTable;
  bool m_bReadable = false;
};
