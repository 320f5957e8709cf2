// Revision manager: the installed font read into memory, its licence strings,
// the assembly of the revised font on buffers, checksums, word sums and the
// progress reports. No Windows calls here: files go through revise/FileIO.h.
#include "revise/OpenTypeManager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "paths/PathRules.h"
#include "revise/FileIO.h"
#include "revise/LaidOnce.h"
#include "revise/ProgressTexts.h"
#include "revise/SabunData.h"

namespace {

std::string Format(const char* pszFormat, const std::string& strArg) {
  int n = std::snprintf(nullptr, 0, pszFormat, strArg.c_str());
  if (n <= 0) return std::string();
  std::string str(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&str[0], str.size(), pszFormat, strArg.c_str());
  str.resize(static_cast<size_t>(n));
  return str;
}

// A well-formed installed font is at most this long: installed length is
// signed 32-bit and the buffer holds one byte more.
constexpr int64_t kMaxInstalledLength = INT32_MAX - 1;

// Read-back piece of the verification; a multiple of four.
constexpr size_t kVerifyChunk = size_t{1} << 20;

using Dir = DirectoryRecordLayout;

}  // namespace

COpenTypeManager::COpenTypeManager() = default;

COpenTypeManager::~COpenTypeManager() { Reset(); }

void COpenTypeManager::Reset() {
  m_pWholeFile.reset();
  m_pInstalled = nullptr;
  m_aTables.RemoveAll();
  m_pPatch.reset();
  ReleaseRevisedFont();
}

void COpenTypeManager::ReleaseRevisedFont() { m_RevisedFont.Clear(); }

int COpenTypeManager::OverallInteger(int nCurrent, int nTotal, int nIndex) {
  if (nTotal < 1) nTotal = 1;
  return (nIndex * 100) / nTotal + nCurrent / nTotal;
}

int COpenTypeManager::OverallFloat(int nCurrent, int nTotal, int nIndex) {
  if (nTotal < 1) nTotal = 1;
  const float fOverall = static_cast<float>(nIndex) * 100.0f / static_cast<float>(nTotal) +
                         static_cast<float>(nCurrent) / static_cast<float>(nTotal);
  return static_cast<int>(fOverall);
}

int COpenTypeManager::Report(PROGRESS_CALLBACK pfnCallback, void* pWindow, const char* pszPath,
                             int nOverall, int nCurrent, const char* pszStepFormat) {
  if (pfnCallback == nullptr) return 0;
  const std::string strText1 = Format(kTextRevising, pszPath != nullptr ? pszPath : "");
  const std::string strText2 = Format(pszStepFormat, FileTitle(pszPath != nullptr ? pszPath : "", IsPathLeadByte));
  return pfnCallback(nOverall, nCurrent, strText1.c_str(), strText2.c_str(), pWindow) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Reading the installed font.

int COpenTypeManager::ReadWholeFile(const char* pszPath, CFontFile* pFile) {
  CFontFile& file = *pFile;
  if (pszPath == nullptr || !file.Open(pszPath, true)) return Refuse(ERefusal::kFontUnreadable, REVISE_FAILED);
  const int64_t nLength = file.GetLength();
  if (nLength < 0) return Refuse(ERefusal::kFontUnreadable, REVISE_FAILED);
  if (nLength == 0) return Refuse(ERefusal::kFontEmpty, REVISE_FAILED);
  if (nLength > kMaxInstalledLength) return Refuse(ERefusal::kFontTooLarge, REVISE_FAILED);
  m_nInstalledLength = static_cast<int32_t>(nLength);
  m_idInstalled = file.GetId();
  m_pWholeFile.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nLength) + 1]);
  if (!m_pWholeFile) return Refuse(ERefusal::kOutOfMemory, REVISE_FAILED);
  m_pWholeFile[static_cast<size_t>(nLength)] = 0;
  if (!file.ReadAll(m_pWholeFile.get(), static_cast<size_t>(nLength))) {
    return Refuse(ERefusal::kFontUnreadable, REVISE_FAILED);
  }
  return REVISE_OK;
}

int COpenTypeManager::ReadInstalledFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback,
                                        void* pWindow, int nTotal, int nIndex) {
  Reset();
  // The file stays open, unshared, until the tables are read (after report
  // 30): while the pipeline reports, no other program holds it.
  CFontFile file;
  const int r = ReadWholeFile(pszPath, &file);
  if (r != REVISE_OK) return r;

  if (pWindow != nullptr &&
      Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_FILE_READ, nTotal, nIndex),
             PROGRESS_FILE_READ, kTextOpening)) {
    return REVISE_CANCELLED;
  }
  const int nTables = ReadTables(pszPath, pfnCallback, pWindow, nTotal, nIndex);
  file.Close();
  return nTables;
}

int COpenTypeManager::ReadTables(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                                 int nTotal, int nIndex) {
  const uint8_t* pFile = Installed();
  const size_t nFile = static_cast<size_t>(m_nInstalledLength);
  // Read also refuses a directory that does not fit in the file.
  int nPending = m_Header.Read(pFile, nFile) ? REVISE_OK : Refuse(m_Header.m_eRefusal, REVISE_FAILED);
  if (nPending == REVISE_OK) {
    if (pWindow != nullptr &&
        Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_HEADER_READ, nTotal, nIndex),
               PROGRESS_HEADER_READ, kTextReading)) {
      return REVISE_CANCELLED;
    }
    // A table outside the file is refused like an unknown tag.
    int nAt = 0;
    const ERefusal eDirectory =
        ReadTableDirectory(pFile, nFile, m_Header, &nAt, [&](std::unique_ptr<CTagObject> pTable) {
          m_aTables.Add(std::move(pTable));
          return true;
        });
    if (eDirectory != ERefusal::kNone) return Refuse(eDirectory, REVISE_FAILED);
  }
  if (pWindow != nullptr &&
      Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_TAGS_READ, nTotal, nIndex),
             PROGRESS_TAGS_READ, kTextTagsRead)) {
    return REVISE_CANCELLED;
  }
  return nPending;
}

bool COpenTypeManager::CaptureLicenceStrings(const uint8_t* pRecord) {
  if (pRecord == nullptr || Installed() == nullptr || !Dir::Tag::Equals(pRecord, "name")) return false;
  // Read in place: only the two strings are copied, however many records
  // name how long a string.
  uint64_t qwWork = 0;
  return CTagNameObject::ReadLicenceStringsInPlace(Installed(), static_cast<size_t>(m_nInstalledLength),
                                                   Dir::Offset::Get(pRecord), Dir::Length::Get(pRecord), &m_abMacLicence,
                                                   &m_abWinLicence, &qwWork);
}

namespace {

// The name tables of a directory, each distinct one (offset, length) once,
// for as long as the work stays within what the file's size allows: a
// directory that names one large table thousands of times, or overlapping
// tables, must not make the work grow with records times table size.
class CNameTableTries {
 public:
  // pFile holds its whole directory (the header was read); qwBudget bounds
  // the work the callers count.
  CNameTableTries(const uint8_t* pFile, uint64_t qwBudget) : m_pFile(pFile), m_qwBudget(qwBudget) {}

  // The next name record to try, or null when none is left.
  const uint8_t* Next(int nTables) {
    while (m_nNext < nTables && m_qwWork <= m_qwBudget) {
      const uint8_t* pRecord = DirectoryRecord(m_pFile, m_nNext++);
      if (!Dir::Tag::Equals(pRecord, "name")) continue;
      const uint64_t qwKey = (uint64_t{Dir::Offset::Get(pRecord)} << 32) | Dir::Length::Get(pRecord);
      if (!m_tried.insert(qwKey).second) continue;
      return pRecord;
    }
    return nullptr;
  }
  uint64_t* Work() { return &m_qwWork; }

 private:
  const uint8_t* m_pFile;
  uint64_t m_qwBudget;
  uint64_t m_qwWork = 0;
  int m_nNext = 0;
  std::unordered_set<uint64_t> m_tried;
};

}  // namespace

bool COpenTypeManager::CaptureAllLicenceStrings() {
  m_abMacLicence.clear();
  m_abWinLicence.clear();
  m_eRefusal = ERefusal::kFontNoLicence;
  if (Installed() == nullptr) return false;
  const size_t nFile = static_cast<size_t>(m_nInstalledLength);
  try {
    // Each try decodes one whole table: together no more than twice the file.
    CNameTableTries tries(Installed(), 2 * uint64_t{nFile});
    while (const uint8_t* pRecord = tries.Next(m_Header.m_wNumTables)) {
      *tries.Work() += Dir::Length::Get(pRecord);
      if (CaptureLicenceStrings(pRecord)) {
        m_eRefusal = ERefusal::kNone;
        return true;
      }
    }
  } catch (...) {
    // Out of memory: no licence strings.
    m_eRefusal = ERefusal::kOutOfMemory;
    m_abMacLicence.clear();
    m_abWinLicence.clear();
  }
  return false;
}

bool COpenTypeManager::ReadFontIdentity(const char* pszPath, uint32_t* pdwRevision, char* pszName) {
  Reset();
  CFontFile file;
  const bool bIdentity = ReadWholeFile(pszPath, &file) == REVISE_OK &&
                         ReadFontIdentityFromBytes(m_pWholeFile.get(), static_cast<size_t>(m_nInstalledLength),
                                                   pdwRevision, pszName);
  m_pWholeFile.reset();
  return bIdentity;
}

bool COpenTypeManager::ReadFontIdentityFromBytes(const uint8_t* pFile, size_t nFile,
                                                 uint32_t* pdwRevision, char* pszName) {
  COpenTypeHeader header;
  if (pFile == nullptr || !header.Read(pFile, nFile)) return false;

  // Read in place: the tables are not copied, and the records looked at
  // stay within what distinct tables of this file can hold.
  bool bName = false;
  try {
    CNameTableTries tries(pFile, nFile / 12 + 0x10000);
    while (const uint8_t* pRecord = tries.Next(header.m_wNumTables)) {
      char szName[260] = {};
      if (CTagNameObject::ReadFontNameInPlace(pFile, nFile, Dir::Offset::Get(pRecord), Dir::Length::Get(pRecord), szName,
                                              tries.Work())) {
        std::memcpy(pszName, szName, std::strlen(szName) + 1);
        bName = true;
        break;
      }
    }
  } catch (...) {
    return false;  // out of memory
  }
  bool bRevision = false;
  for (int i = 0; i < header.m_wNumTables && !bRevision; ++i) {
    const uint8_t* pRecord = DirectoryRecord(pFile, i);
    if (!Dir::Tag::Equals(pRecord, "head")) continue;
    CTagHeadObject head;
    if (head.Init(pRecord, pFile, nFile) && head.Read(pFile, nFile)) {
      *pdwRevision = head.m_HeadInfo.m_dwFontRevision;
      bRevision = true;
    }
  }
  return bName && bRevision;
}

CTagObject* COpenTypeManager::FindTable(const char* pszTag) const {
  for (const auto& pTable : m_aTables) {
    if (pTable->MatchTag(pszTag)) return pTable.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Assembly of the revised font.

ERefusal COpenTypeManager::CheckLayout(const CTablePlan& aPlan, size_t nRevised) {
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
    const uint64_t qwLength = entry.m_nHasDifference != 0 ? entry.m_dwRevisedLength : planned.second->m_dwLength;
    if (!InRange(entry.m_dwRevisedOffset, qwLength, nRevised)) return ERefusal::kPatchTableOutsideFont;
    // Every copy reads inside the installed table (the extents the patch
    // reader noted: one test per entry, however many records it shares).
    if (entry.m_nHasDifference != 0 && entry.m_qwSrcEnd > planned.second->m_dwLength) {
      return ERefusal::kPatchCopyOutsideTable;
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
  return nRevised <= RoundUp4(qwLastEnd) && nRevised <= static_cast<uint64_t>(kMaxInstalledLength)
             ? ERefusal::kNone
             : ERefusal::kPatchFontLongerThanTables;
}

int COpenTypeManager::AssembleRevisedFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback,
                                          void* pWindow, int nTotal, int nIndex) {
  ReleaseRevisedFont();
  if (!m_pPatch) return Refuse(ERefusal::kPatchMissing, BUILD_BAD_PATCH);
  // Every range and length is checked before any table is built, so that a
  // patch that is refused allocates nothing.
  CTablePlan aPlan;
  ERefusal eRefusal = PlanTables(&aPlan);
  if (eRefusal == ERefusal::kNone) eRefusal = BuildPlannedTables(aPlan, m_dwRevisedLength);
  if (eRefusal != ERefusal::kNone) return Refuse(eRefusal, BUILD_BAD_PATCH);
  try {
    eRefusal = LayOutRevisedFont(m_dwRevisedLength);
  } catch (...) {
    eRefusal = ERefusal::kOutOfMemory;  // only a failed allocation throws
  }
  if (eRefusal != ERefusal::kNone) {
    ReleaseRevisedFont();
    return Refuse(eRefusal, BUILD_BAD_PATCH);
  }
  int r = WriteLicenceStrings(pszPath, pfnCallback, pWindow, nTotal, nIndex);
  if (r != BUILD_OK) return r;
  return UpdateChecksums(pszPath, pfnCallback, pWindow, nTotal, nIndex);
}

ERefusal COpenTypeManager::PlanTables(CTablePlan* paPlan) {
  const CMakeSabunData& patch = *m_pPatch;
  const int nTables = m_Header.m_wNumTables;
  // The patch must describe exactly the installed tables: as many entries as
  // numTables, and a revised font long enough for its own directory.
  if (patch.m_byTableCount != nTables || static_cast<int>(m_aTables.GetSize()) != nTables) {
    return ERefusal::kPatchTableCount;
  }
  if (!InRange(0, kOffsetTableSize + kDirectoryRecordSize * static_cast<uint64_t>(nTables), patch.m_dwFontLength)) {
    return ERefusal::kPatchFontShorterThanDirectory;
  }
  // The file may have changed since the search qualified it: the patch is
  // applied only to the font it was made for.
  const ERefusal eIdentity = CheckFontOfPatch();
  if (eIdentity != ERefusal::kNone) return eIdentity;

  m_dwRevisedLength = patch.m_dwFontLength;
  // Directory indexes 0 .. count - 1 each name one installed table, and no
  // table twice: with as many entries as tables, every table is then placed.
  paPlan->reserve(static_cast<size_t>(nTables));
  for (int i = 0; i < nTables; ++i) {
    const CSabunTagObject* pEntry = patch.FindEntry(i);
    if (pEntry == nullptr) return ERefusal::kPatchDirectoryIndex;
    CTagObject* pTable = FindTable(pEntry->m_szTag);
    if (pTable == nullptr) return ERefusal::kPatchTagNotInFont;
    for (const auto& planned : *paPlan) {
      if (planned.second == pTable) return ERefusal::kPatchTableTwice;
    }
    paPlan->emplace_back(pEntry, pTable);
  }
  return CheckLayout(*paPlan, m_dwRevisedLength);
}

ERefusal COpenTypeManager::BuildPlannedTables(const CTablePlan& aPlan, size_t nRevised) {
  for (const auto& planned : aPlan) {
    CTagObject* pTable = planned.second;
    if (!pTable->BuildRevised(planned.first)) return pTable->m_eRefusal;
    if (!InRange(pTable->m_dwRevisedOffset, pTable->m_dwRevisedLength, nRevised)) {
      return ERefusal::kPatchTableOutsideFont;
    }
  }
  return ERefusal::kNone;
}

void COpenTypeManager::WriteRevisedDirectory(uint8_t* pFont) const {
  using Offsets = OffsetTableLayout;
  Offsets::SfntVersion::Set(pFont, m_Header.m_dwSfntVersion);
  Offsets::NumTables::Set(pFont, m_Header.m_wNumTables);
  Offsets::SearchRange::Set(pFont, m_Header.m_wSearchRange);
  Offsets::EntrySelector::Set(pFont, m_Header.m_wEntrySelector);
  Offsets::RangeShift::Set(pFont, m_Header.m_wRangeShift);
  for (const auto& pTable : m_aTables) {
    uint8_t* pRecord = pFont + kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(pTable->m_nDirIndex);
    Dir::Tag::Set(pRecord, pTable->m_abRevisedTag);
    Dir::Checksum::Set(pRecord, pTable->m_dwRevisedChecksum);
    Dir::Offset::Set(pRecord, pTable->m_dwRevisedOffset);
    Dir::Length::Set(pRecord, pTable->m_dwRevisedLength);
  }
}

ERefusal COpenTypeManager::LayOutRevisedFont(size_t nRevised) {
  // The font is laid out once every table is built and placed, so that a
  // patch refused earlier leaves no half-built font behind: the directory as
  // bytes of its own, then each table's pieces in the order of their offsets
  // (CheckLayout keeps them apart and off the directory), zeros between and
  // after them. No byte of a table is copied here.
  const size_t nDirectory = kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(m_Header.m_wNumTables);
  std::vector<CTagObject*> aByOffset;
  aByOffset.reserve(m_aTables.GetSize());
  size_t nPieces = 2;
  for (const auto& pTable : m_aTables) {
    if (pTable->m_dwRevisedLength == 0) continue;
    aByOffset.push_back(pTable.get());
    nPieces += pTable->m_aRevisedPieces.size() + 1;
  }
  std::sort(aByOffset.begin(), aByOffset.end(),
            [](const CTagObject* a, const CTagObject* b) { return a->m_dwRevisedOffset < b->m_dwRevisedOffset; });
  WriteRevisedDirectory(m_RevisedFont.AppendOwned(static_cast<uint32_t>(nDirectory)));
  for (CTagObject* pTable : aByOffset) {
    // CheckLayout refused an overlap already.
    if (pTable->m_dwRevisedOffset < m_RevisedFont.Length()) return ERefusal::kPatchTablesOverlap;
    m_RevisedFont.AppendZeros(pTable->m_dwRevisedOffset - m_RevisedFont.Length());
    if (pTable->MatchTag("name") || pTable->MatchTag("head")) {
      // Tables the assembly writes into (licence strings, checksums): bytes
      // of the font's own from the start. They are small.
      uint8_t* pOwn = m_RevisedFont.AppendOwned(pTable->m_dwRevisedLength);
      for (const CPiece& piece : pTable->m_aRevisedPieces) {
        if (piece.m_pBytes != nullptr) std::memcpy(pOwn + piece.m_dwAt, piece.m_pBytes, piece.m_dwLength);
      }
    } else {
      // The largest table's array of pieces becomes the font's.
      m_RevisedFont.AppendTable(&pTable->m_aRevisedPieces, nPieces);
    }
    // The font holds the table from here: its own bytes move over, its
    // list of pieces goes.
    m_RevisedFont.Keep(&pTable->m_abRevisedBytes);
    std::vector<CPiece>().swap(pTable->m_aRevisedPieces);
  }
  m_RevisedFont.AppendZeros(static_cast<uint32_t>(nRevised - m_RevisedFont.Length()));
  return ERefusal::kNone;
}

ERefusal COpenTypeManager::CheckFontOfPatch() const {
  uint32_t dwRevision = 0;
  char szName[260] = {};
  if (!m_pPatch) return ERefusal::kPatchMissing;
  if (Installed() == nullptr ||
      !ReadFontIdentityFromBytes(Installed(), static_cast<size_t>(m_nInstalledLength), &dwRevision, szName)) {
    return ERefusal::kFontNoIdentity;
  }
  char szPatchName[kPatchFontNameSize + 1] = {};
  std::memcpy(szPatchName, m_pPatch->m_abFontName, kPatchFontNameSize);
  return dwRevision == m_pPatch->m_dwRevision && std::strcmp(szName, szPatchName) == 0 ? ERefusal::kNone
                                                                                        : ERefusal::kFontNotThePatchFont;
}

uint8_t* COpenTypeManager::FindRevisedRecord(const char* pszTag) {
  if (m_Header.m_wNumTables == 0) return nullptr;
  uint8_t* pDirectory = m_RevisedFont.Writable(
      0, static_cast<uint32_t>(kOffsetTableSize + kDirectoryRecordSize * m_Header.m_wNumTables));
  if (pDirectory == nullptr) return nullptr;
  for (int i = 0; i < m_Header.m_wNumTables; ++i) {
    uint8_t* pRecord = pDirectory + kOffsetTableSize + kDirectoryRecordSize * static_cast<size_t>(i);
    if (Dir::Tag::Equals(pRecord, pszTag)) return pRecord;
  }
  return nullptr;
}

int COpenTypeManager::WriteLicenceStrings(const char* pszPath, PROGRESS_CALLBACK pfnCallback,
                                          void* pWindow, int nTotal, int nIndex) {
  if (m_RevisedFont.IsEmpty()) return Refuse(ERefusal::kRevisedNoName, BUILD_NO_NAME);
  uint8_t* pRecord = FindRevisedRecord("name");
  if (pRecord == nullptr) return Refuse(ERefusal::kRevisedNoName, BUILD_NO_NAME);
  const uint32_t dwOffset = Dir::Offset::Get(pRecord);
  const uint32_t dwLength = Dir::Length::Get(pRecord);
  // Every byte read or written below stays inside the name table.
  if (!InRange(dwOffset, dwLength, m_RevisedFont.Length()) || dwLength < kNameHeaderSize) {
    return Refuse(ERefusal::kRevisedNameMalformed, BUILD_BAD_PATCH);
  }
  // The name table becomes bytes of the font's own: the licence strings
  // are written into them.
  uint8_t* pTable = m_RevisedFont.Writable(dwOffset, dwLength);
  if (pTable == nullptr) return Refuse(ERefusal::kOutOfMemory, BUILD_BAD_PATCH);

  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_LICENCE, nTotal, nIndex),
             PROGRESS_LICENCE, kTextSerial)) {
    return BUILD_CANCELLED;
  }

  // First every licence record is checked, then written: a bad one leaves
  // the table as it was.
  bool bInside = true;
  if (!WalkNameRecords(pTable, dwLength, [&](const CNameRecordView& r) {
        return r.m_wNameID != 13 || (bInside = r.StringInside(dwLength));
      }) ||
      !bInside) {
    return Refuse(ERefusal::kRevisedNameMalformed, BUILD_BAD_PATCH);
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
    const std::vector<uint8_t>& abLicence = r.m_wPlatformID == 1 ? m_abMacLicence : m_abWinLicence;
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
  return BUILD_OK;
}

int COpenTypeManager::UpdateChecksums(const char* pszPath, PROGRESS_CALLBACK pfnCallback,
                                      void* pWindow, int nTotal, int nIndex) {
  if (m_RevisedFont.IsEmpty()) return Refuse(ERefusal::kRevisedNoHead, BUILD_NO_HEAD);
  uint8_t* pRecord = FindRevisedRecord("head");
  uint8_t* pAdjustment = nullptr;
  uint32_t dwAdjustment = 0;
  if (pRecord != nullptr) {
    const uint32_t dwOffset = Dir::Offset::Get(pRecord);
    const uint32_t dwLength = Dir::Length::Get(pRecord);
    using Adjustment = HeadLayout::CheckSumAdjustment;
    if (!InRange(dwOffset, dwLength, m_RevisedFont.Length()) || dwLength < Adjustment::kEnd) {
      return Refuse(ERefusal::kRevisedHeadShort, BUILD_BAD_PATCH);
    }
    pAdjustment = m_RevisedFont.Writable(dwOffset + Adjustment::kOffset, 4);
    if (pAdjustment == nullptr) return Refuse(ERefusal::kOutOfMemory, BUILD_BAD_PATCH);
    WriteBE32(pAdjustment, 0);
    // Both sums take the shares the pieces keep: the font's bytes are not
    // read again, only the few that are the font's own.
    Dir::Checksum::Set(pRecord, m_RevisedFont.Sum(dwOffset, dwLength, dwOffset));
    dwAdjustment = kFontChecksumMagic - m_RevisedFont.Sum(0, m_RevisedFont.Length(), 0);
  }
  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_CHECKSUM, nTotal, nIndex),
             PROGRESS_CHECKSUM, kTextChecksum)) {
    return BUILD_CANCELLED;
  }
  if (pAdjustment == nullptr) return Refuse(ERefusal::kRevisedNoHead, BUILD_NO_HEAD);
  WriteBE32(pAdjustment, dwAdjustment);
  return BUILD_OK;
}

uint32_t COpenTypeManager::WordSum(const uint8_t* pBytes, size_t nSize) {
  // Whole words only: a trailing partial word does not count here.
  return TableChecksum(pBytes, nSize & ~static_cast<size_t>(3));
}

int COpenTypeManager::VerifyFile(CInstalledFile* pFile) {
  const int64_t nLength = pFile != nullptr ? pFile->GetLength() : -1;
  if (nLength <= 0) return REVISE_READBACK_FAILED;
  // Read back piece by piece, summing and comparing as it comes: no second
  // copy of the font. A file of another length cannot be the font, whatever
  // its sum.
  std::unique_ptr<uint8_t[]> pChunk(new (std::nothrow) uint8_t[kVerifyChunk]);
  if (!pChunk) return REVISE_READBACK_FAILED;
  const uint64_t qwLength = static_cast<uint64_t>(nLength);
  const bool bSameLength = !m_RevisedFont.IsEmpty() && qwLength == m_RevisedFont.Length();
  bool bSame = bSameLength;
  uint32_t dwSum = 0;
  for (uint64_t qwDone = 0; qwDone < qwLength;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kVerifyChunk, qwLength - qwDone));
    if (!pFile->ReadAt(qwDone, pChunk.get(), n)) return REVISE_READBACK_FAILED;
    // Chunks are whole words until the last one.
    dwSum += WordSum(pChunk.get(), n);
    if (bSame && !m_RevisedFont.Equals(qwDone, pChunk.get(), n)) bSame = false;
    qwDone += n;
    // A file that is already known to differ need not be read to its end,
    // unless its length is ours (then the sum is reported as read).
    if (!bSameLength) break;
  }
  return bSame && dwSum == m_dwExpectedWordSum ? REVISE_OK : REVISE_VERIFY_MISMATCH;
}

// ---------------------------------------------------------------------------
// The revision on bytes, for the native tools.

int COpenTypeManager::BuildRevisedBytes(const uint8_t* pInstalled, size_t nInstalled,
                                        const uint8_t* pPatch, size_t nPatch,
                                        std::vector<uint8_t>* pabRevised) {
  int r = BUILD_BAD_PATCH;
  try {
    r = BuildRevisedBytesOrThrow(pInstalled, nInstalled, pPatch, nPatch, pabRevised);
  } catch (...) {
    // Only a failed allocation throws: nothing is built.
    pabRevised->clear();
    r = BUILD_BAD_PATCH;
  }
  Reset();
  return r;
}

int COpenTypeManager::BuildRevisedBytesOrThrow(const uint8_t* pInstalled, size_t nInstalled,
                                               const uint8_t* pPatch, size_t nPatch,
                                               std::vector<uint8_t>* pabRevised) {
  pabRevised->clear();
  Reset();
  m_eRefusal = ERefusal::kNone;
  if (pInstalled == nullptr || nInstalled == 0) return Refuse(ERefusal::kFontEmpty, BUILD_BAD_PATCH);
  if (nInstalled > static_cast<size_t>(kMaxInstalledLength)) return Refuse(ERefusal::kFontTooLarge, BUILD_BAD_PATCH);
  // The caller's bytes are read in place, not copied.
  m_pInstalled = pInstalled;
  m_nInstalledLength = static_cast<int32_t>(nInstalled);
  if (ReadTables(nullptr, nullptr, nullptr, 1, 0) != REVISE_OK) return BUILD_BAD_PATCH;
  const int r = AssembleFromPatch(pPatch, nPatch);
  if (r == BUILD_OK) {
    // The font points into the installed bytes and the patch: both stay
    // until it is copied out.
    m_aTables.RemoveAll();
    m_dwExpectedWordSum = m_RevisedFont.Sum(0, m_RevisedFont.Length() & ~uint32_t{3}, 0);
    pabRevised->resize(m_RevisedFont.Length());
    m_RevisedFont.Flatten(pabRevised->data());
  }
  return r;
}

int COpenTypeManager::AssembleFromPatch(const uint8_t* pPatch, size_t nPatch) {
  if (!CaptureAllLicenceStrings()) return BUILD_BAD_PATCH;
  // Empty bytes are a patch that LoadFromBytes refuses as such; null is kept
  // for a patch that is missing altogether.
  static const uint8_t kNoBytes = 0;
  try {
    return LoadAndAssemble(pPatch != nullptr ? pPatch : &kNoBytes, pPatch != nullptr ? nPatch : 0, nullptr, nullptr,
                           nullptr, 1, 0);
  } catch (...) {
    // Only a failed allocation throws (the patch's records): nothing is built.
    ReleaseRevisedFont();
    return Refuse(ERefusal::kOutOfMemory, BUILD_BAD_PATCH);
  }
}

int COpenTypeManager::LoadAndAssemble(const uint8_t* pPatch, size_t nPatch, const char* pszPath,
                                      PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_PATCH_OPEN, nTotal, nIndex),
             PROGRESS_PATCH_OPEN, kTextOpening)) {
    return BUILD_CANCELLED;
  }
  m_pPatch.reset(new (std::nothrow) CMakeSabunData());
  if (!m_pPatch) return Refuse(ERefusal::kOutOfMemory, BUILD_LOAD_FAILED);
  if (pPatch == nullptr) return Refuse(ERefusal::kPatchMissing, BUILD_LOAD_FAILED);
  if (!m_pPatch->LoadFromBytes(pPatch, nPatch)) return Refuse(m_pPatch->m_eRefusal, BUILD_LOAD_FAILED);
  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_PATCH_LOADED, nTotal, nIndex),
             PROGRESS_PATCH_LOADED, kTextReading)) {
    return BUILD_CANCELLED;
  }
  const int r = AssembleRevisedFont(pszPath, pfnCallback, pWindow, nTotal, nIndex);
  if (r != BUILD_OK) ReleaseRevisedFont();
  return r;
}
