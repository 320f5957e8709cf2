#include "revise/PatchWriter.h"

#include <algorithm>
#include <cstring>

#include "otf/OpenType.h"
#include "revise/SabunData.h"

namespace {

void PutBE32(std::vector<uint8_t>* pab, uint32_t v) {
  uint8_t ab[4];
  WriteBE32(ab, v);
  pab->insert(pab->end(), ab, ab + 4);
}

}  // namespace

bool WritePatch(const CPatchDescription& desc, std::vector<uint8_t>* pabOut) {
  pabOut->clear();
  const size_t nTables = desc.m_aTables.size();
  if (nTables > 255 || desc.m_strFontName.size() > kPatchFontNameSize) return false;
  for (const CPatchTable& t : desc.m_aTables) {
    if (std::strlen(t.m_szTag) != 4) return false;
    if (t.m_aCopies.size() > 0x7FFFFFFF || t.m_aInserts.size() > 0x7FFFFFFF) return false;
  }

  // Layout in the order of the description (the file order).
  std::vector<uint32_t> adwOffset(nTables);
  uint64_t qwPos = kOffsetTableSize + kDirectoryRecordSize * nTables;
  for (size_t i = 0; i < nTables; ++i) {
    qwPos = RoundUp4(qwPos);
    if (qwPos > UINT32_MAX) return false;
    adwOffset[i] = static_cast<uint32_t>(qwPos);
    qwPos += desc.m_aTables[i].m_dwRevisedLength;
  }
  const uint64_t qwFontLength = RoundUp4(qwPos);
  if (qwFontLength > UINT32_MAX) return false;

  // Entries in ascending byte order of the tags; tags must be distinct.
  std::vector<size_t> anEntry(nTables);
  for (size_t i = 0; i < nTables; ++i) anEntry[i] = i;
  std::sort(anEntry.begin(), anEntry.end(), [&](size_t a, size_t b) {
    return std::memcmp(desc.m_aTables[a].m_szTag, desc.m_aTables[b].m_szTag, 4) < 0;
  });
  for (size_t i = 1; i < nTables; ++i) {
    if (std::memcmp(desc.m_aTables[anEntry[i - 1]].m_szTag, desc.m_aTables[anEntry[i]].m_szTag, 4) == 0) {
      return false;
    }
  }

  // Difference blocks, in entry order, right after the entries.
  std::vector<uint8_t> abBlocks;
  std::vector<uint32_t> adwDiffOffset(nTables, 0);
  const uint64_t qwBlocksStart = kPatchHeaderSize + kPatchEntrySize * nTables;
  for (size_t i = 0; i < nTables; ++i) {
    const CPatchTable& t = desc.m_aTables[anEntry[i]];
    if (t.m_bUnchanged) continue;
    const uint64_t qwAt = qwBlocksStart + abBlocks.size();
    if (qwAt > UINT32_MAX) return false;
    adwDiffOffset[i] = static_cast<uint32_t>(qwAt);
    PutBE32(&abBlocks, static_cast<uint32_t>(t.m_aCopies.size()));
    for (const CPatchCopyRecord& c : t.m_aCopies) {
      PutBE32(&abBlocks, c.m_dwSrcOffset);
      PutBE32(&abBlocks, c.m_dwLength);
      PutBE32(&abBlocks, c.m_dwDstOffset);
    }
    PutBE32(&abBlocks, static_cast<uint32_t>(t.m_aInserts.size()));
    for (const CPatchInsertRecord& n : t.m_aInserts) {
      if (n.m_abData.size() > UINT32_MAX) return false;
      PutBE32(&abBlocks, n.m_dwDstOffset);
      PutBE32(&abBlocks, static_cast<uint32_t>(n.m_abData.size()));
      abBlocks.insert(abBlocks.end(), n.m_abData.begin(), n.m_abData.end());
    }
  }
  if (qwBlocksStart + abBlocks.size() > UINT32_MAX) return false;

  std::vector<uint8_t>& out = *pabOut;
  out.reserve(static_cast<size_t>(qwBlocksStart) + abBlocks.size());
  out.insert(out.end(), g_abPatchMagic, g_abPatchMagic + 4);
  uint8_t abName[kPatchFontNameSize] = {};
  std::memcpy(abName, desc.m_strFontName.data(), desc.m_strFontName.size());
  out.insert(out.end(), abName, abName + kPatchFontNameSize);
  PutBE32(&out, desc.m_dwInstalledRevision);
  PutBE32(&out, static_cast<uint32_t>(qwFontLength));
  out.push_back(static_cast<uint8_t>(nTables));
  out.insert(out.end(), desc.m_abPatchDate, desc.m_abPatchDate + 8);
  for (size_t i = 0; i < nTables; ++i) {
    const size_t k = anEntry[i];
    const CPatchTable& t = desc.m_aTables[k];
    out.insert(out.end(), t.m_szTag, t.m_szTag + 4);
    out.push_back(static_cast<uint8_t>(i));
    // Tables are laid out in description order, so the rank of the revised
    // offset is the table's position in the description.
    out.push_back(static_cast<uint8_t>(k));
    PutBE32(&out, adwDiffOffset[i]);
    PutBE32(&out, t.m_dwRevisedLength);
    PutBE32(&out, adwOffset[k]);
  }
  out.insert(out.end(), abBlocks.begin(), abBlocks.end());
  return true;
}

bool CheckPatchTable(const CPatchTable& table, uint32_t dwInstalledLength) {
  if (table.m_bUnchanged) return table.m_aCopies.empty() && table.m_aInserts.empty();
  struct Span {
    uint64_t qwDst, qwLen;
  };
  std::vector<Span> aSpans;
  uint64_t qwLastSrc = 0, qwLastDst = 0;
  bool bFirst = true;
  for (const CPatchCopyRecord& c : table.m_aCopies) {
    if (c.m_dwLength == 0 || !InRange(c.m_dwSrcOffset, c.m_dwLength, dwInstalledLength)) return false;
    if (!bFirst && (c.m_dwSrcOffset < qwLastSrc || c.m_dwDstOffset < qwLastDst)) return false;
    qwLastSrc = c.m_dwSrcOffset;
    qwLastDst = c.m_dwDstOffset;
    bFirst = false;
    aSpans.push_back({c.m_dwDstOffset, c.m_dwLength});
  }
  bFirst = true;
  for (const CPatchInsertRecord& n : table.m_aInserts) {
    if (n.m_abData.empty()) return false;
    if (!bFirst && n.m_dwDstOffset < qwLastDst) return false;
    qwLastDst = n.m_dwDstOffset;
    bFirst = false;
    aSpans.push_back({n.m_dwDstOffset, n.m_abData.size()});
  }
  std::sort(aSpans.begin(), aSpans.end(), [](const Span& a, const Span& b) { return a.qwDst < b.qwDst; });
  uint64_t qwCovered = 0;
  for (const Span& s : aSpans) {
    if (s.qwDst != qwCovered) return false;  // gap or overlap
    qwCovered += s.qwLen;
  }
  return qwCovered == table.m_dwRevisedLength;
}
