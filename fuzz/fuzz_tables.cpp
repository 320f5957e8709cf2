// head and name decoders on a table of any content: the input's first byte
// picks the table, the rest is the table, placed at the end of a one-table
// font so that a read past the table is a read past the buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "otf/OpenType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1) return 0;
  const bool bHead = (pData[0] & 1) != 0;
  const size_t nTable = nSize - 1;
  std::vector<uint8_t> abFile(kOffsetTableSize + kDirectoryRecordSize + nTable);
  WriteBE32(&abFile[0], kSfntVersionCff);
  WriteBE16(&abFile[4], 1);
  uint8_t* pRecord = &abFile[kOffsetTableSize];
  std::copy_n(bHead ? "head" : "name", 4, pRecord);
  DirectoryRecordLayout::Offset::Set(pRecord, static_cast<uint32_t>(kOffsetTableSize + kDirectoryRecordSize));
  DirectoryRecordLayout::Length::Set(pRecord, static_cast<uint32_t>(nTable));
  std::copy(pData + 1, pData + nSize, abFile.begin() + kOffsetTableSize + kDirectoryRecordSize);

  volatile uint32_t dwSink = 0;
  if (bHead) {
    CTagHeadObject head;
    head.Init(pRecord, abFile.data(), abFile.size());
    if (head.Read(abFile.data(), abFile.size())) dwSink = dwSink + head.m_HeadInfo.m_dwFontRevision;
  } else {
    CTagNameObject name;
    name.Init(pRecord, abFile.data(), abFile.size());
    name.Read(abFile.data(), abFile.size());
    char szName[kFontNameBufferSize];
    if (name.GetFontName(szName)) dwSink = dwSink + static_cast<uint8_t>(szName[0]);
    std::vector<uint8_t> abMac, abWin;
    dwSink = dwSink + name.GetLicenceStrings(&abMac, &abWin) + abMac.size() + abWin.size();
  }
  return 0;
}
