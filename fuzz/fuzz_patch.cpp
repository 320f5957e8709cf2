// Patch parsing followed by difference application. Input: a 16-bit
// big-endian length L, L bytes of installed table, then the patch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "otf/OpenType.h"
#include "revise/SabunData.h"

namespace {

// The harness's own memory bound: a revised table may be up to 4 GiB long by
// its entry, which the fuzzer's malloc limit would report as a crash.
constexpr uint64_t kMaxRevisedRoom = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) return 0;
  const size_t nTable = ReadBE16(pData);
  if (nSize - 2 < nTable) return 0;
  const uint8_t* pPatch = pData + 2 + nTable;
  const size_t nPatch = nSize - 2 - nTable;

  // Exact-size heap copies, so that ASan sees any read past either.
  std::vector<uint8_t> abPatch(pPatch, pPatch + nPatch);
  char szName[kPatchFontNameSize + 1] = {};
  uint32_t dwRevision = 0;
  const uint8_t* pCopy = abPatch.empty() ? nullptr : abPatch.data();
  ReadPatchHeader(CConstBytes(pCopy, abPatch.size()), szName, &dwRevision);

  ERefusal eRefusal = ERefusal::kNone;
  const std::unique_ptr<CMakeSabunData> pReader = CMakeSabunData::Create(pCopy, abPatch.size(), &eRefusal);
  if (!pReader) return 0;
  const CMakeSabunData& patch = *pReader;

  // A one-table font holding the installed table at its very end.
  std::vector<uint8_t> abFile(kOffsetTableSize + kDirectoryRecordSize + nTable);
  WriteBE32(&abFile[0], kSfntVersionCff);
  WriteBE16(&abFile[4], 1);
  uint8_t* pRecord = &abFile[kOffsetTableSize];
  DirectoryRecordLayout::Offset::Set(pRecord, static_cast<uint32_t>(kOffsetTableSize + kDirectoryRecordSize));
  DirectoryRecordLayout::Length::Set(pRecord, static_cast<uint32_t>(nTable));
  std::copy(pData + 2, pData + 2 + nTable, abFile.begin() + kOffsetTableSize + kDirectoryRecordSize);

  volatile uint32_t dwSink = 0;
  for (int i = 0; i < patch.TableCount(); ++i) {
    const CSabunTagObject* pEntry = patch.FindEntry(i);
    if (pEntry == nullptr) continue;
    if (pEntry->m_bHasDifference && RoundUp4(pEntry->m_dwRevisedLength) > kMaxRevisedRoom) continue;
    std::copy_n(pEntry->m_abTag, 4, pRecord);
    CTagObject table;
    if (!table.Init(pRecord, abFile.data(), abFile.size())) continue;
    if (table.BuildRevised(pEntry)) {
      // The pieces lie end to end over the revised length, each inside what
      // it points into (ASan sees a read past it).
      uint64_t qwAt = 0;
      for (const CPiece& piece : table.m_aRevisedPieces) {
        if (piece.m_dwAt != qwAt || piece.m_dwLength == 0) std::abort();
        if (piece.m_pBytes != nullptr) dwSink = dwSink + piece.m_pBytes[0] + piece.m_pBytes[piece.m_dwLength - 1];
        qwAt += piece.m_dwLength;
      }
      if (qwAt != table.m_dwRevisedLength) std::abort();
      dwSink = dwSink + table.m_dwRevisedChecksum;
      // Building again replaces the earlier result.
      table.BuildRevised(pEntry);
    }
  }
  return 0;
}
