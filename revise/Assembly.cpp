// The assembly of the revised font: pieces of the installed bytes and of the
// patch, laid where the patch says, then the two edits (licence strings,
// checksums). No file is touched here.
#include "revise/Assembly.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "revise/LaidOnce.h"
#include "revise/SabunData.h"

namespace {

using Dir = DirectoryRecordLayout;

// The revised directory record of the first table tagged pszTag among the
// font's nTables, or null (also when the font is shorter than its
// directory). Its bytes are the font's own: the caller may write them.
uint8_t* FindRevisedRecord(CRevisedFont* pFont, int nTables, const char* pszTag) {
  if (nTables == 0) return nullptr;
  uint8_t* pDirectory =
      pFont->Writable(0, static_cast<uint32_t>(kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(nTables)));
  if (pDirectory == nullptr) return nullptr;
  for (int i = 0; i < nTables; ++i) {
    uint8_t* pRecord = pDirectory + kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(i);
    if (Dir::Tag::Equals(pRecord, pszTag)) return pRecord;
  }
  return nullptr;
}

EBuild Refuse(ERefusal* peRefusal, ERefusal eRefusal, EBuild eCode) {
  *peRefusal = eRefusal;
  return eCode;
}

}  // namespace

EBuild CFontAssembly::Assemble(const CRevisionProgress& progress) {
  m_font.Clear();
  CTablePlan aPlan;
  ERefusal eRefusal = PlanTables(&aPlan);
  const size_t nRevised = m_patch.FontLength();
  if (eRefusal == ERefusal::kNone) eRefusal = BuildPlannedTables(aPlan, nRevised);
  if (eRefusal == ERefusal::kNone) {
    try {
      eRefusal = LayOut(nRevised);
    } catch (...) {
      eRefusal = ERefusal::kOutOfMemory;  // only a failed allocation throws
    }
  }
  if (eRefusal != ERefusal::kNone) {
    m_font.Clear();
    return Refuse(&m_eRefusal, eRefusal, EBuild::kBadPatch);
  }
  const int nTables = m_installed.Header().m_wNumTables;
  EBuild r = WriteLicenceStrings(&m_font, nTables, m_installed.MacLicence(), m_installed.WinLicence(), progress,
                                 &m_eRefusal);
  if (r == EBuild::kOk) r = UpdateChecksums(&m_font, nTables, progress, &m_eRefusal);
  return r;
}

ERefusal CFontAssembly::CheckLayout(const CTablePlan& aPlan, size_t nRevised) {
  // Where each revised table lies: [offset, offset + length). An unchanged
  // table keeps its installed length; a changed one takes the entry's. Bytes
  // that no record of a changed table covers are zeros, and so are bytes
  // between tables: a writer may leave zero runs to the fill. They are laid
  // as pieces that own no memory, so they cost nothing but the writing.
  const uint64_t qwDirectory = kOffsetTableSize + kDirectoryRecordSize * static_cast<uint64_t>(aPlan.size());
  std::vector<std::pair<uint64_t, uint64_t>> aRanges;
  aRanges.reserve(aPlan.size() + 1);
  aRanges.emplace_back(0, qwDirectory);
  uint64_t qwLastEnd = qwDirectory;
  for (const auto& planned : aPlan) {
    const CSabunTagObject& entry = *planned.first;
    const uint64_t qwLength = entry.m_bHasDifference ? entry.m_dwRevisedLength : planned.second->m_dwLength;
    if (!InRange(entry.m_dwRevisedOffset, qwLength, nRevised)) return ERefusal::kPatchTableOutsideFont;
    // Every record reaches only inside its tables (the extents the patch
    // reader noted: one test per entry, however many records it shares).
    if (entry.m_bHasDifference) {
      const ERefusal eReach = entry.CheckReach(planned.second->m_dwLength);
      if (eReach != ERefusal::kNone) return eReach;
    }
    if (qwLength != 0) aRanges.emplace_back(entry.m_dwRevisedOffset, entry.m_dwRevisedOffset + qwLength);
    qwLastEnd = std::max(qwLastEnd, uint64_t{entry.m_dwRevisedOffset} + qwLength);
  }
  // No table over the offset table, the directory or another table. Tables
  // need not be aligned: real fonts exist with tables at odd offsets.
  std::sort(aRanges.begin(), aRanges.end());
  for (size_t i = 1; i < aRanges.size(); ++i) {
    if (aRanges[i].first < aRanges[i - 1].second) return ERefusal::kPatchTablesOverlap;
  }
  // The font ends with its last table (padded to four), and is no longer
  // than a font the program reads: the revised font is read back whole, and
  // is the installed font of the next run.
  return nRevised <= RoundUp4(qwLastEnd) && nRevised <= static_cast<uint64_t>(CInstalledFont::kMaxLength)
             ? ERefusal::kNone
             : ERefusal::kPatchFontLongerThanTables;
}

ERefusal CFontAssembly::PlanTables(CTablePlan* paPlan) const {
  const CMakeSabunData& patch = m_patch;
  const int nTables = m_installed.Header().m_wNumTables;
  // The patch must describe exactly the installed tables: as many entries as
  // numTables, and a revised font long enough for its own directory.
  if (patch.TableCount() != nTables || static_cast<int>(m_installed.Tables().GetSize()) != nTables) {
    return ERefusal::kPatchTableCount;
  }
  if (!InRange(0, kOffsetTableSize + kDirectoryRecordSize * static_cast<uint64_t>(nTables), patch.FontLength())) {
    return ERefusal::kPatchFontShorterThanDirectory;
  }
  // The file may have changed since the search qualified it: the patch is
  // applied only to the font it was made for.
  const ERefusal eIdentity = CheckFontOfPatch();
  if (eIdentity != ERefusal::kNone) return eIdentity;

  // Directory indexes 0 .. count - 1 each name one installed table, and no
  // table twice: with as many entries as tables, every table is then placed.
  paPlan->reserve(static_cast<size_t>(nTables));
  for (int i = 0; i < nTables; ++i) {
    const CSabunTagObject* pEntry = patch.FindEntry(i);
    if (pEntry == nullptr) return ERefusal::kPatchDirectoryIndex;
    CTagObject* pTable = m_installed.FindTable(pEntry->m_szTag);
    if (pTable == nullptr) return ERefusal::kPatchTagNotInFont;
    for (const auto& planned : *paPlan) {
      if (planned.second == pTable) return ERefusal::kPatchTableTwice;
    }
    paPlan->emplace_back(pEntry, pTable);
  }
  return CheckLayout(*paPlan, patch.FontLength());
}

ERefusal CFontAssembly::BuildPlannedTables(const CTablePlan& aPlan, size_t nRevised) {
  for (const auto& planned : aPlan) {
    CTagObject* pTable = planned.second;
    if (!pTable->BuildRevised(planned.first)) return pTable->m_eRefusal;
    if (!InRange(pTable->m_dwRevisedOffset, pTable->m_dwRevisedLength, nRevised)) {
      return ERefusal::kPatchTableOutsideFont;
    }
  }
  return ERefusal::kNone;
}

void CFontAssembly::WriteDirectory(uint8_t* pFont) const {
  using Offsets = OffsetTableLayout;
  const COpenTypeHeader& header = m_installed.Header();
  Offsets::SfntVersion::Set(pFont, header.m_dwSfntVersion);
  Offsets::NumTables::Set(pFont, header.m_wNumTables);
  Offsets::SearchRange::Set(pFont, header.m_wSearchRange);
  Offsets::EntrySelector::Set(pFont, header.m_wEntrySelector);
  Offsets::RangeShift::Set(pFont, header.m_wRangeShift);
  for (const auto& pTable : m_installed.Tables()) {
    uint8_t* pRecord = pFont + kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(pTable->m_nDirIndex);
    Dir::Tag::Set(pRecord, pTable->m_abRevisedTag);
    Dir::Checksum::Set(pRecord, pTable->m_dwRevisedChecksum);
    Dir::Offset::Set(pRecord, pTable->m_dwRevisedOffset);
    Dir::Length::Set(pRecord, pTable->m_dwRevisedLength);
  }
}

ERefusal CFontAssembly::LayOut(size_t nRevised) {
  // The font is laid out once every table is built and placed, so that a
  // patch refused earlier leaves no half-built font behind: the directory as
  // bytes of its own, then each table's pieces in the order of their offsets
  // (CheckLayout keeps them apart and off the directory), zeros between and
  // after them. No byte of a table is copied here.
  const size_t nDirectory = kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(m_installed.Header().m_wNumTables);
  std::vector<CTagObject*> aByOffset;
  aByOffset.reserve(m_installed.Tables().GetSize());
  size_t nPieces = 2;
  for (const auto& pTable : m_installed.Tables()) {
    if (pTable->m_dwRevisedLength == 0) continue;
    aByOffset.push_back(pTable.get());
    nPieces += pTable->m_aRevisedPieces.size() + 1;
  }
  std::sort(aByOffset.begin(), aByOffset.end(),
            [](const CTagObject* a, const CTagObject* b) { return a->m_dwRevisedOffset < b->m_dwRevisedOffset; });
  WriteDirectory(m_font.AppendOwned(static_cast<uint32_t>(nDirectory)));
  for (CTagObject* pTable : aByOffset) {
    // CheckLayout refused an overlap already.
    if (pTable->m_dwRevisedOffset < m_font.Length()) return ERefusal::kPatchTablesOverlap;
    m_font.AppendZeros(pTable->m_dwRevisedOffset - m_font.Length());
    if (pTable->MatchTag("name") || pTable->MatchTag("head")) {
      // Tables the assembly writes into (licence strings, checksums): bytes
      // of the font's own from the start. They are small.
      uint8_t* pOwn = m_font.AppendOwned(pTable->m_dwRevisedLength);
      for (const CPiece& piece : pTable->m_aRevisedPieces) {
        if (piece.m_pBytes != nullptr) std::memcpy(pOwn + piece.m_dwAt, piece.m_pBytes, piece.m_dwLength);
      }
    } else {
      // The largest table's array of pieces becomes the font's.
      m_font.AppendTable(&pTable->m_aRevisedPieces, nPieces);
    }
    // The font holds the table from here: its own bytes move over, its
    // list of pieces goes.
    m_font.Keep(&pTable->m_abRevisedBytes);
    std::vector<CPiece>().swap(pTable->m_aRevisedPieces);
  }
  m_font.AppendZeros(static_cast<uint32_t>(nRevised - m_font.Length()));
  return ERefusal::kNone;
}

ERefusal CFontAssembly::CheckFontOfPatch() const {
  uint32_t dwRevision = 0;
  char szName[260] = {};
  if (m_installed.Bytes() == nullptr ||
      !CInstalledFont::ReadIdentity(m_installed.Bytes(), m_installed.Length(), &dwRevision, szName)) {
    return ERefusal::kFontNoIdentity;
  }
  char szPatchName[kPatchFontNameSize + 1] = {};
  std::memcpy(szPatchName, m_patch.FontName(), kPatchFontNameSize);
  return dwRevision == m_patch.Revision() && std::strcmp(szName, szPatchName) == 0 ? ERefusal::kNone
                                                                                        : ERefusal::kFontNotThePatchFont;
}

EBuild WriteLicenceStrings(CRevisedFont* pFont, int nTables, const std::vector<uint8_t>& abMacLicence,
                           const std::vector<uint8_t>& abWinLicence, const CRevisionProgress& progress,
                           ERefusal* peRefusal) {
  if (pFont->IsEmpty()) return Refuse(peRefusal, ERefusal::kRevisedNoName, EBuild::kNoName);
  uint8_t* pRecord = FindRevisedRecord(pFont, nTables, "name");
  if (pRecord == nullptr) return Refuse(peRefusal, ERefusal::kRevisedNoName, EBuild::kNoName);
  const uint32_t dwOffset = Dir::Offset::Get(pRecord);
  const uint32_t dwLength = Dir::Length::Get(pRecord);
  // Every byte read or written below stays inside the name table.
  if (!InRange(dwOffset, dwLength, pFont->Length()) || dwLength < kNameHeaderSize) {
    return Refuse(peRefusal, ERefusal::kRevisedNameMalformed, EBuild::kBadPatch);
  }
  // The name table becomes bytes of the font's own: the licence strings
  // are written into them.
  uint8_t* pTable = pFont->Writable(dwOffset, dwLength);
  if (pTable == nullptr) return Refuse(peRefusal, ERefusal::kOutOfMemory, EBuild::kBadPatch);

  if (progress.Report(EProgress::kLicence)) return EBuild::kCancelled;

  // First every licence record is checked, then written: a bad one leaves
  // the table as it was.
  bool bInside = true;
  if (!WalkNameRecords(pTable, dwLength, [&](const CNameRecordView& r) {
        return r.m_wNameID != 13 || (bInside = r.StringInside(dwLength));
      }) ||
      !bInside) {
    return Refuse(peRefusal, ERefusal::kRevisedNameMalformed, EBuild::kBadPatch);
  }
  // Records written in table order, a later one winning where strings
  // overlap; laid from the last one back, each byte once, so that many
  // records naming one long string cost that string, not records times it.
  std::vector<CNameRecordView> aLicences;
  WalkNameRecords(pTable, dwLength, [&](const CNameRecordView& r) {
    if (r.m_wNameID == 13 && r.m_wLength != 0) aLicences.push_back(r);
    return true;
  });
  CLaidOnce laid;
  for (size_t i = aLicences.size(); i-- > 0;) {
    const CNameRecordView& r = aLicences[i];
    const std::vector<uint8_t>& abLicence = r.m_wPlatformID == 1 ? abMacLicence : abWinLicence;
    laid.Claim(r.m_qwStringAt, r.m_qwStringAt + r.m_wLength, [&](uint64_t a, uint64_t b) {
      // The licence string's bytes at the same distance from the record's
      // start, then zeros past its end.
      for (uint64_t k = a; k < b;) {
        const uint64_t qwInString = k - r.m_qwStringAt;
        if (qwInString < abLicence.size()) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(b - k, abLicence.size() - qwInString));
          std::memcpy(pTable + k, abLicence.data() + qwInString, n);
          k += n;
        } else {
          std::memset(pTable + k, 0, static_cast<size_t>(b - k));
          k = b;
        }
      }
    });
  }
  Dir::Checksum::Set(pRecord, TableChecksum(pTable, dwLength));
  return EBuild::kOk;
}

EBuild UpdateChecksums(CRevisedFont* pFont, int nTables, const CRevisionProgress& progress, ERefusal* peRefusal) {
  if (pFont->IsEmpty()) return Refuse(peRefusal, ERefusal::kRevisedNoHead, EBuild::kNoHead);
  uint8_t* pRecord = FindRevisedRecord(pFont, nTables, "head");
  uint8_t* pAdjustment = nullptr;
  uint32_t dwAdjustment = 0;
  if (pRecord != nullptr) {
    const uint32_t dwOffset = Dir::Offset::Get(pRecord);
    const uint32_t dwLength = Dir::Length::Get(pRecord);
    using Adjustment = HeadLayout::CheckSumAdjustment;
    if (!InRange(dwOffset, dwLength, pFont->Length()) || dwLength < Adjustment::kEnd) {
      return Refuse(peRefusal, ERefusal::kRevisedHeadShort, EBuild::kBadPatch);
    }
    pAdjustment = pFont->Writable(dwOffset + Adjustment::kOffset, 4);
    if (pAdjustment == nullptr) return Refuse(peRefusal, ERefusal::kOutOfMemory, EBuild::kBadPatch);
    WriteBE32(pAdjustment, 0);
    // Both sums take the shares the pieces keep: the font's bytes are not
    // read again, only the few that are the font's own.
    Dir::Checksum::Set(pRecord, pFont->Sum(dwOffset, dwLength, dwOffset));
    dwAdjustment = kFontChecksumMagic - pFont->Sum(0, pFont->Length(), 0);
  }
  if (progress.Report(EProgress::kChecksum)) return EBuild::kCancelled;
  if (pAdjustment == nullptr) return Refuse(peRefusal, ERefusal::kRevisedNoHead, EBuild::kNoHead);
  WriteBE32(pAdjustment, dwAdjustment);
  return EBuild::kOk;
}

