// Whole font file: offset table, table directory, every table object, and the
// head and name decoders on the tables that carry those tags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "otf/OpenType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // An exact-size heap copy so that ASan sees a read one byte past the file.
  std::vector<uint8_t> abFile(pData, pData + nSize);
  const uint8_t* pFile = abFile.empty() ? nullptr : abFile.data();
  COpenTypeHeader header;
  if (!header.Read(pFile, nSize)) return 0;
  volatile uint32_t dwSink = 0;
  for (size_t i = 0; i < header.m_wNumTables; ++i) {
    const uint8_t* pRecord = pFile + kOffsetTableSize + kDirectoryRecordSize * i;
    dwSink = dwSink + IsKnownTableTag(pRecord);
    CTagObject table;
    if (table.Init(pRecord, pFile, nSize)) dwSink = dwSink + TableChecksum(table.m_pTableData, table.m_dwLength);
    if (std::memcmp(pRecord, "head", 4) == 0) {
      CTagHeadObject head;
      head.Init(pRecord, pFile, nSize);
      if (head.Read(pFile, nSize)) dwSink = dwSink + head.m_HeadInfo.m_dwFontRevision;
    } else if (std::memcmp(pRecord, "name", 4) == 0) {
      CTagNameObject name;
      name.Init(pRecord, pFile, nSize);
      name.Read(pFile, nSize);
      char szName[kFontNameBufferSize];
      if (name.GetFontName(szName)) dwSink = dwSink + static_cast<uint8_t>(szName[0]);
      std::vector<uint8_t> abMac, abWin;
      dwSink = dwSink + name.GetLicenceStrings(&abMac, &abWin) + abMac.size() + abWin.size();
    }
  }
  return 0;
}
