// Writes a font patch file ("VKPF") in its well-formed shape from a simple
// description: per table its tag, revised length and either "unchanged" or its
// copy and insert records.
//
// Shape written: entries in ascending byte order of their tags, directory
// index = entry position; tables laid out in the order of the description from
// the end of the revised directory (12 + 16 x count), each at a multiple of
// four; file order = rank of the revised offset; revised font length = end of
// the last table rounded up to four; difference blocks right after the
// entries, in entry order, without gaps.
//
// The records are written as given, in the order given: the writer checks
// only what the format cannot represent, so that malformed patches can be
// made on purpose. CheckPatchTable tells whether a table's records are in the
// well-formed shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CPatchCopyRecord {
  uint32_t m_dwSrcOffset = 0;
  uint32_t m_dwLength = 0;
  uint32_t m_dwDstOffset = 0;
};

struct CPatchInsertRecord {
  uint32_t m_dwDstOffset = 0;
  std::vector<uint8_t> m_abData;
};

struct CPatchTable {
  char m_szTag[5] = {0, 0, 0, 0, 0};  // four bytes, e.g. "CFF "
  // Length of the revised table; for an unchanged table the installed length.
  uint32_t m_dwRevisedLength = 0;
  bool m_bUnchanged = false;  // no difference data: the installed table is kept
  std::vector<CPatchCopyRecord> m_aCopies;
  std::vector<CPatchInsertRecord> m_aInserts;
};

struct CPatchDescription {
  std::string m_strFontName;  // at most 32 bytes, zero-padded in the file
  uint32_t m_dwInstalledRevision = 0;
  uint8_t m_abPatchDate[8] = {};  // head-table date form, stored as given
  std::vector<CPatchTable> m_aTables;  // in revised file order
};

// Serialises the patch into *pabOut. False (and *pabOut cleared) when the
// description cannot be represented: more than 255 tables, a font name over
// 32 bytes, a tag that is not four bytes, duplicate tags, a revised font or
// patch over 4 GiB, or a record count over 2^31 - 1.
bool WritePatch(const CPatchDescription& desc, std::vector<uint8_t>* pabOut);

// True when a changed table's records are in the well-formed shape: copies
// ascend by source and destination, inserts ascend by destination, no
// zero-length record, and copies and inserts together cover 0 .. revised
// length exactly once. dwInstalledLength bounds the copy sources.
bool CheckPatchTable(const CPatchTable& table, uint32_t dwInstalledLength);
