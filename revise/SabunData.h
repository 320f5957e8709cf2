// One font patch file ("VKPF"): header, table entries, copy and insert records.
//
// Parsing works on a byte view and is free of Windows calls; the FONT_PA
// resources are found by FindPatchResource (SabunResource_win.cpp on
// Windows, SabunResource_posix.cpp natively) and their bytes handed to
// ReadPatchHeader and CMakeSabunData::Create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "otf/OpenType.h"
#include "revise/SortArray.h"

// Patch file layout.
constexpr size_t kPatchHeaderSize = PatchHeaderLayout::kSize;
constexpr size_t kPatchEntrySize = PatchEntryLayout::kSize;
constexpr size_t kPatchFontNameSize = PatchHeaderLayout::FontName::kSize;
constexpr size_t kPatchCopyRecordSize = PatchCopyRecordLayout::kSize;
constexpr size_t kPatchInsertHeaderSize = PatchInsertHeadLayout::kSize;
extern const uint8_t g_abPatchMagic[4];  // "VKPF"

// One copy record: bytes of the installed table into the revised table.
class COldTagObject : public COpenTypeObject {
 public:
  uint32_t m_dwSrcOffset = 0;
  uint32_t m_dwLength = 0;
  uint32_t m_dwDstOffset = 0;
};

// One insert record: literal bytes into the revised table.
class CNewTagObject : public COpenTypeObject {
 public:
  uint32_t m_dwDstOffset = 0;
  uint32_t m_dwLength = 0;
  // m_dwLength bytes where they lie in the patch bytes the record was read
  // from: not copied, so the revised table can point at them too.
  const uint8_t* m_pData = nullptr;
};

// One table entry with its difference data.
class CSabunTagObject : public COpenTypeObject {
 public:
  // Parses one block of difference data. pBlock has nAvailable bytes up to the
  // end of the patch, which must outlive the insert records (they point into
  // it). False when a count or record runs past the patch or a
  // destination range leaves RoundUp4(m_dwRevisedLength); the records parsed
  // so far stay. *pnUsed (optional) receives the block's size in bytes.
  bool ParseDifference(const uint8_t* pBlock, size_t nAvailable, size_t* pnUsed = nullptr);

  // Takes the records of a block another entry has parsed already (the same
  // difference offset): shared, not read again. False, with
  // kPatchRecordOutsideTable, when a destination range leaves this entry's
  // RoundUp4(m_dwRevisedLength).
  bool ShareDifference(const CSabunTagObject& parsed);

  // Keep the extents below up to date for a record added by hand (tests);
  // ParseDifference does it for the records it reads.
  void NoteCopy(const COldTagObject& r);

  // The one test of where the entry's records reach, by the extents noted
  // as they were read: kPatchCopyOutsideTable when a copy reads past the
  // installed table's qwInstalledLength bytes, kPatchRecordOutsideTable when
  // a destination passes RoundUp4 of the revised length (or an insert of
  // some length has no data), else kNone.
  ERefusal CheckReach(uint64_t qwInstalledLength) const;

  // The entry's fields from its kPatchEntrySize bytes at pEntry.
  void ReadEntry(const uint8_t* pEntry);
  void NoteInsert(const CNewTagObject& r);

  ERefusal m_eRefusal = ERefusal::kNone;  // why ParseDifference answered false
  char m_szTag[5] = {0, 0, 0, 0, 0};
  CValueArray<COldTagObject> m_aOldTags;  // copy records, file order
  CValueArray<CNewTagObject> m_aNewTags;  // insert records, file order
  bool m_bHasDifference = false;          // it names a difference block: its table changes
  // What the records reach, so that each entry naming a shared block is
  // checked without walking its records again: the furthest end of a copy's
  // source range, of any destination range, the inserted bytes, and whether
  // an insert of some length has no data.
  uint64_t m_qwSrcEnd = 0;
  uint64_t m_qwDstEnd = 0;
  uint64_t m_qwInserted = 0;
  bool m_bInsertWithoutData = false;

  uint8_t m_abTag[4] = {0, 0, 0, 0};
  uint8_t m_byDirIndex = 0;
  uint8_t m_byFileOrder = 0;
  uint32_t m_dwDiffOffset = 0;
  uint32_t m_dwRevisedLength = 0;
  uint32_t m_dwRevisedOffset = 0;
};

// The header of a patch held in memory: the 32 bytes of the font name field
// into pszName (only those 32 are written: the caller's buffer holds 33 and
// ends in a zero) and the installed revision into *pdwRevision. False for an
// empty view, one shorter than the 53-byte header, or a magic other than
// "VKPF". Reads nothing but the header.
bool ReadPatchHeader(CConstBytes patch, char* pszName, uint32_t* pdwRevision);

// A loaded patch. Made only by Create, from bytes that pass every check of
// the header, the entries and the difference blocks; read only.
class CMakeSabunData : public COpenTypeObject {
 public:
  ~CMakeSabunData() override;
  CMakeSabunData(const CMakeSabunData&) = delete;
  CMakeSabunData& operator=(const CMakeSabunData&) = delete;

  // The header of FONT_PA resource nResNum (natively: of the patch
  // SetPatchResource gave that number), by ReadPatchHeader, without loading
  // the patch. False also when the resource is missing or empty.
  static bool ReadHeader(int nResNum, char* pszName, uint32_t* pdwRevision);

  // A patch reader over nSize bytes at pPatch, read where they lie: the bytes
  // must stay as they are while the reader's records (and a revised table or
  // font built from them) are used, since the insert records point into them.
  // The program's patches are its own resources, there as long as it runs;
  // other callers keep their buffer.
  // Null, with *peRefusal saying why, when pPatch is null, memory runs out,
  // or the patch is empty or over 4 GiB, shorter than its header or entries,
  // not "VKPF", an entry's difference offset is not less than the patch size,
  // or a difference block is malformed (CSabunTagObject::ParseDifference) or
  // runs into the start of another entry's block. A block that several
  // entries name is read once: the work is one pass over the patch.
  // paEntriesSoFar (optional), for a tool that shows a refused patch: on a
  // refusal it receives the entries read up to it (the refused one last, with
  // the records it had read); no reader can be made from them.
  static std::unique_ptr<CMakeSabunData> Create(const uint8_t* pPatch, size_t nSize, ERefusal* peRefusal,
                                                CSortArray<CSabunTagObject>* paEntriesSoFar = nullptr);

  // First entry, in file order, with this directory index; null when none.
  const CSabunTagObject* FindEntry(int nDirIndex) const;

  // The entries in file order.
  size_t EntryCount() const { return m_aEntries.GetSize(); }
  const CSabunTagObject* Entry(size_t i) const { return m_aEntries[i]; }
  // The header's fields: the magic (4 bytes) and the font name
  // (kPatchFontNameSize bytes, no zero of their own) as stored, the installed
  // revision, the revised font's length, the table count, the patch date (8
  // bytes as stored).
  const uint8_t* Magic() const { return m_abMagic; }
  const uint8_t* FontName() const { return m_abFontName; }
  uint32_t Revision() const { return m_dwRevision; }
  uint32_t FontLength() const { return m_dwFontLength; }
  uint8_t TableCount() const { return m_byTableCount; }
  const uint8_t* PatchDate() const { return m_abPatchDate; }
  // The patch the reader was made from (not its own).
  CConstBytes PatchBytes() const { return CConstBytes(m_pPatchBytes, m_dwPatchSize); }

 private:
  CMakeSabunData();

  // Loads and parses the whole patch into this new object: false, with
  // m_eRefusal saying why, for the patches Create refuses; the entries read
  // so far stay.
  bool LoadFromBytes(const uint8_t* pPatch, size_t nSize);
  // Records why, and answers false.
  bool Refuse(ERefusal eRefusal) {
    m_eRefusal = eRefusal;
    return false;
  }
  // The difference offsets of the nEntries entries that lie inside the
  // patch, each once, ascending.
  static std::vector<uint32_t> BlockStarts(const uint8_t* pPatch, size_t nSize, size_t nEntries);
  // The block of pEntry, read up to nEnd (the next block's start, or the
  // patch's end nSize). kNone, or why it is refused.
  static ERefusal ParseBlock(CSabunTagObject* pEntry, const uint8_t* pPatch, size_t nSize, size_t nEnd);

  CSortArray<CSabunTagObject> m_aEntries;  // file order
  ERefusal m_eRefusal = ERefusal::kNone;    // why the load answered false

  uint8_t m_abMagic[4] = {0, 0, 0, 0};
  uint8_t m_abFontName[kPatchFontNameSize] = {};
  uint32_t m_dwRevision = 0;       // installed revision
  uint32_t m_dwFontLength = 0;     // revised font length
  uint8_t m_byTableCount = 0;
  uint8_t m_abPatchDate[8] = {};  // as stored

  uint32_t m_dwPatchSize = 0;
  const uint8_t* m_pPatchBytes = nullptr;  // the loaded patch (m_dwPatchSize bytes), not ours
};

// The bytes of FONT_PA resource nResNum (the program's own resources on
// Windows; natively, what SetPatchResource gave that number). False when
// there is none; an empty one is found with *pnSize 0 (and any pointer).
bool FindPatchResource(int nResNum, const uint8_t** ppBytes, size_t* pnSize);

#ifndef _WIN32
// Native builds have no resources: the patch that FindPatchResource (and so
// CMakeSabunData::ReadHeader and a revision) finds under nResNum (a copy; 0 bytes make an empty patch, null
// removes it).
void SetPatchResource(int nResNum, const uint8_t* pBytes, size_t nSize);
#endif
