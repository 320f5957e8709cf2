// The whole revised-font assembly on bytes, as fontpatch apply and the
// program run it: installed font read and refused or accepted, licence
// strings captured, patch loaded, tables built and placed, licence strings
// written, checksums recomputed. Input: the installed font's length N
// (32-bit big-endian), N bytes of installed font, then the patch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "otf/OpenType.h"
#include "revise/OpenTypeManager.h"
#include "revise/SabunData.h"

namespace {

// The harness's own memory bound: the revised font length of a patch may
// name up to 4 GiB, which the manager tries to allocate (and refuses when it
// cannot), but which the fuzzer's malloc limit would report as a crash.
constexpr uint32_t kMaxRevisedLength = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 4) return 0;
  size_t nInstalled = ReadBE32(pData);
  if (nInstalled > nSize - 4) nInstalled = nSize - 4;
  const uint8_t* pPatch = pData + 4 + nInstalled;
  const size_t nPatch = nSize - 4 - nInstalled;
  if (nPatch >= kPatchHeaderSize && PatchHeaderLayout::FontLength::Get(pPatch) > kMaxRevisedLength) return 0;

  // Exact-size heap copies, so that ASan sees any read past either.
  std::vector<uint8_t> abInstalled(pData + 4, pData + 4 + nInstalled);
  std::vector<uint8_t> abPatch(pPatch, pPatch + nPatch);

  COpenTypeManager manager;
  std::vector<uint8_t> abRevised;
  const EBuild r = manager.BuildRevisedBytes(abInstalled.empty() ? nullptr : abInstalled.data(), abInstalled.size(),
                                             abPatch.empty() ? nullptr : abPatch.data(), abPatch.size(), &abRevised);
  switch (r) {
    case EBuild::kOk:
    case EBuild::kBadPatch:
    case EBuild::kLoadFailed:
    case EBuild::kNoName:
    case EBuild::kNoHead:
      break;
    default:
      std::abort();  // no other code comes from the byte-level revision
  }
  if (r != EBuild::kOk) {
    if (!abRevised.empty()) std::abort();  // a refused revision hands nothing out
    return 0;
  }
  // The revised font is exactly as long as the patch says.
  if (abRevised.size() != PatchHeaderLayout::FontLength::Get(abPatch.data())) std::abort();
  // checkSumAdjustment makes the padded whole-font checksum the OpenType
  // constant whenever the field sits on a word boundary (and the head table
  // does not lie over the directory, whose checksums are written after it).
  const uint16_t wTables = OffsetTableLayout::NumTables::Get(abRevised.data());
  for (uint16_t i = 0; i < wTables; ++i) {
    const uint8_t* pRecord = &abRevised[kOffsetTableSize + kDirectoryRecordSize * i];
    if (!DirectoryRecordLayout::Tag::Equals(pRecord, "head")) continue;
    const uint32_t dwHead = DirectoryRecordLayout::Offset::Get(pRecord);
    if (dwHead % 4 == 0 && dwHead >= kOffsetTableSize + kDirectoryRecordSize * wTables) {
      std::vector<uint8_t> abPadded(abRevised);
      abPadded.resize(static_cast<size_t>(RoundUp4(abPadded.size())), 0);
      if (COpenTypeManager::WordSum(abPadded.data(), abPadded.size()) != kFontChecksumMagic) std::abort();
    }
    break;
  }
  // A second manager on the same bytes builds the same font.
  COpenTypeManager again;
  std::vector<uint8_t> abAgain;
  if (again.BuildRevisedBytes(abInstalled.data(), abInstalled.size(), abPatch.data(), abPatch.size(), &abAgain) !=
          EBuild::kOk ||
      abAgain != abRevised) {
    std::abort();
  }
  return 0;
}
