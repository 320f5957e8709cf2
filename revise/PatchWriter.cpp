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

// What the format cannot hold at all: more than 255 tables, a font name over
// 32 bytes, a tag that is not four bytes, a record count over 2^31 - 1.
bool FitsTheFormat(const CPatchDescription& desc) {
  if (desc.m_aTables.size() > 255 || desc.m_strFontName.size() > kPatchFontNameSize) return false;
  for (const CPatchTable& t : desc.m_aTables) {
    if (std::strlen(t.m_szTag) != 4) return false;
    if (t.m_aCopies.size() > 0x7FFFFFFF || t.m_aInserts.size() > 0x7FFFFFFF) return false;
  }
  return true;
}

// The revised offset of each table, laid out in the order of the description
// (the file order) after the directory, and the revised font's length. False
// past 4 GiB.
bool LayOutTables(const CPatchDescription& desc, std::vector<uint32_t>* padwOffset, uint64_t* pqwFontLength) {
  const size_t nTables = desc.m_aTables.size();
  padwOffset->assign(nTables, 0);
  uint64_t qwPos = kOffsetTableSize + kDirectoryRecordSize * nTables;
  for (size_t i = 0; i < nTables; ++i) {
    qwPos = RoundUp4(qwPos);
    if (qwPos > UINT32_MAX) return false;
    (*padwOffset)[i] = static_cast<uint32_t>(qwPos);
    qwPos += desc.m_aTables[i].m_dwRevisedLength;
  }
  *pqwFontLength = RoundUp4(qwPos);
  return *pqwFontLength <= UINT32_MAX;
}

// The tables' positions in the description in entry order: ascending byte
// order of the tags. False when two tables have the same tag.
bool OrderEntries(const CPatchDescription& desc, std::vector<size_t>* panEntry) {
  const size_t nTables = desc.m_aTables.size();
  std::vector<size_t>& anEntry = *panEntry;
  anEntry.resize(nTables);
  for (size_t i = 0; i < nTables; ++i) anEntry[i] = i;
  std::sort(anEntry.begin(), anEntry.end(), [&](size_t a, size_t b) {
    return std::memcmp(desc.m_aTables[a].m_szTag, desc.m_aTables[b].m_szTag, 4) < 0;
  });
  for (size_t i = 1; i < nTables; ++i) {
    if (std::memcmp(desc.m_aTables[anEntry[i - 1]].m_szTag, desc.m_aTables[anEntry[i]].m_szTag, 4) == 0) {
      return false;
    }
  }
  return true;
}

// One changed table's difference block: its copy records, then its insert
// records with their bytes, each list after its count.
bool PutDifferenceBlock(const CPatchTable& t, std::vector<uint8_t>* pabBlocks) {
  PutBE32(pabBlocks, static_cast<uint32_t>(t.m_aCopies.size()));
  for (const CPatchCopyRecord& c : t.m_aCopies) {
    uint8_t ab[PatchCopyRecordLayout::kSize];
    PatchCopyRecordLayout::SrcOffset::Set(ab, c.m_dwSrcOffset);
    PatchCopyRecordLayout::Length::Set(ab, c.m_dwLength);
    PatchCopyRecordLayout::DstOffset::Set(ab, c.m_dwDstOffset);
    pabBlocks->insert(pabBlocks->end(), ab, ab + sizeof ab);
  }
  PutBE32(pabBlocks, static_cast<uint32_t>(t.m_aInserts.size()));
  for (const CPatchInsertRecord& n : t.m_aInserts) {
    if (n.m_abData.size() > UINT32_MAX) return false;
    uint8_t ab[PatchInsertHeadLayout::kSize];
    PatchInsertHeadLayout::DstOffset::Set(ab, n.m_dwDstOffset);
    PatchInsertHeadLayout::Length::Set(ab, static_cast<uint32_t>(n.m_abData.size()));
    pabBlocks->insert(pabBlocks->end(), ab, ab + sizeof ab);
    pabBlocks->insert(pabBlocks->end(), n.m_abData.begin(), n.m_abData.end());
  }
  return true;
}

// The difference blocks, in entry order, right after the entries
// (qwBlocksStart), and where each entry's block starts (0 for an unchanged
// table). False past 4 GiB.
bool PutDifferenceBlocks(const CPatchDescription& desc, const std::vector<size_t>& anEntry, uint64_t qwBlocksStart,
                         std::vector<uint8_t>* pabBlocks, std::vector<uint32_t>* padwDiffOffset) {
  padwDiffOffset->assign(anEntry.size(), 0);
  for (size_t i = 0; i < anEntry.size(); ++i) {
    const CPatchTable& t = desc.m_aTables[anEntry[i]];
    if (t.m_bUnchanged) continue;
    const uint64_t qwAt = qwBlocksStart + pabBlocks->size();
    if (qwAt > UINT32_MAX) return false;
    (*padwDiffOffset)[i] = static_cast<uint32_t>(qwAt);
    if (!PutDifferenceBlock(t, pabBlocks)) return false;
  }
  return qwBlocksStart + pabBlocks->size() <= UINT32_MAX;
}

// The header and the entries, into pOut (zero-filled, kPatchHeaderSize +
// kPatchEntrySize bytes per table).
void WriteHeaderAndEntries(const CPatchDescription& desc, const std::vector<size_t>& anEntry,
                           const std::vector<uint32_t>& adwOffset, uint64_t qwFontLength,
                           const std::vector<uint32_t>& adwDiffOffset, uint8_t* pOut) {
  PatchHeaderLayout::Magic::Set(pOut, g_abPatchMagic);
  std::memcpy(PatchHeaderLayout::FontName::In(pOut), desc.m_strFontName.data(), desc.m_strFontName.size());
  PatchHeaderLayout::Revision::Set(pOut, desc.m_dwInstalledRevision);
  PatchHeaderLayout::FontLength::Set(pOut, static_cast<uint32_t>(qwFontLength));
  PatchHeaderLayout::TableCount::Set(pOut, static_cast<uint8_t>(anEntry.size()));
  PatchHeaderLayout::Date::Set(pOut, desc.m_abPatchDate);
  for (size_t i = 0; i < anEntry.size(); ++i) {
    const size_t k = anEntry[i];
    const CPatchTable& t = desc.m_aTables[k];
    uint8_t* pEntry = pOut + kPatchHeaderSize + kPatchEntrySize * i;
    PatchEntryLayout::Tag::Set(pEntry, t.m_szTag);
    PatchEntryLayout::DirIndex::Set(pEntry, static_cast<uint8_t>(i));
    // Tables are laid out in description order, so the rank of the revised
    // offset is the table's position in the description.
    PatchEntryLayout::FileOrder::Set(pEntry, static_cast<uint8_t>(k));
    PatchEntryLayout::DiffOffset::Set(pEntry, adwDiffOffset[i]);
    PatchEntryLayout::RevisedLength::Set(pEntry, t.m_dwRevisedLength);
    PatchEntryLayout::RevisedOffset::Set(pEntry, adwOffset[k]);
  }
}

}  // namespace

bool WritePatch(const CPatchDescription& desc, std::vector<uint8_t>* pabOut) {
  pabOut->clear();
  if (!FitsTheFormat(desc)) return false;
  std::vector<uint32_t> adwOffset;
  uint64_t qwFontLength = 0;
  if (!LayOutTables(desc, &adwOffset, &qwFontLength)) return false;
  std::vector<size_t> anEntry;
  if (!OrderEntries(desc, &anEntry)) return false;

  std::vector<uint8_t> abBlocks;
  std::vector<uint32_t> adwDiffOffset;
  const uint64_t qwBlocksStart = kPatchHeaderSize + kPatchEntrySize * desc.m_aTables.size();
  if (!PutDifferenceBlocks(desc, anEntry, qwBlocksStart, &abBlocks, &adwDiffOffset)) return false;

  std::vector<uint8_t>& out = *pabOut;
  out.reserve(static_cast<size_t>(qwBlocksStart) + abBlocks.size());
  out.resize(static_cast<size_t>(qwBlocksStart), 0);
  WriteHeaderAndEntries(desc, anEntry, adwOffset, qwFontLength, adwDiffOffset, out.data());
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
