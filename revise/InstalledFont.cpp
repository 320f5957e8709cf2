// The installed font read into memory: whole-file buffer, tables, licence
// strings, identity. No Windows calls here: files go through revise/FileIO.h.
#include "revise/InstalledFont.h"

#include <cstring>
#include <new>
#include <unordered_set>

namespace {

using Dir = DirectoryRecordLayout;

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

void CInstalledFont::Reset() {
  m_pWholeFile.reset();
  m_pBorrowed = nullptr;
  m_aTables.RemoveAll();
}

ERevise CInstalledFont::ReadWholeFile(const char* pszPath, CFontFile* pFile) {
  CFontFile& file = *pFile;
  if (pszPath == nullptr || !file.Open(pszPath, true)) return Refuse(ERefusal::kFontUnreadable);
  const int64_t nLength = file.GetLength();
  if (nLength < 0) return Refuse(ERefusal::kFontUnreadable);
  if (nLength == 0) return Refuse(ERefusal::kFontEmpty);
  if (nLength > kMaxLength) return Refuse(ERefusal::kFontTooLarge);
  m_nLength = static_cast<int32_t>(nLength);
  m_id = file.GetId();
  m_pWholeFile.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nLength) + 1]);
  if (!m_pWholeFile) return Refuse(ERefusal::kOutOfMemory);
  m_pWholeFile[static_cast<size_t>(nLength)] = 0;
  if (!file.ReadAll(m_pWholeFile.get(), static_cast<size_t>(nLength))) return Refuse(ERefusal::kFontUnreadable);
  return ERevise::kOk;
}

ERevise CInstalledFont::Read(const char* pszPath, const CRevisionProgress& progress) {
  Reset();
  // The file stays open, unshared, until the tables are read (after report
  // 30): while the pipeline reports, no other program holds it.
  CFontFile file;
  const ERevise r = ReadWholeFile(pszPath, &file);
  if (r != ERevise::kOk) return r;
  if (progress.HasWindow() && progress.Report(EProgress::kFileRead)) return ERevise::kCancelled;
  const ERevise eTables = ReadTables(progress);
  file.Close();
  return eTables;
}

ERevise CInstalledFont::Borrow(const uint8_t* pFont, size_t nFont) {
  Reset();
  m_eRefusal = ERefusal::kNone;
  if (pFont == nullptr || nFont == 0) return Refuse(ERefusal::kFontEmpty);
  if (nFont > static_cast<size_t>(kMaxLength)) return Refuse(ERefusal::kFontTooLarge);
  m_pBorrowed = pFont;
  m_nLength = static_cast<int32_t>(nFont);
  return ReadTables(CRevisionProgress());
}

ERevise CInstalledFont::ReadTables(const CRevisionProgress& progress) {
  const uint8_t* pFile = Bytes();
  const size_t nFile = Length();
  // Read also refuses a directory that does not fit in the file.
  ERevise ePending = m_Header.Read(pFile, nFile) ? ERevise::kOk : Refuse(m_Header.m_eRefusal);
  if (ePending == ERevise::kOk) {
    if (progress.HasWindow() && progress.Report(EProgress::kHeaderRead)) return ERevise::kCancelled;
    // A table outside the file is refused like an unknown tag.
    int nAt = 0;
    const ERefusal eDirectory =
        ReadTableDirectory(pFile, nFile, m_Header, &nAt, [&](std::unique_ptr<CTagObject> pTable) {
          m_aTables.Add(std::move(pTable));
          return true;
        });
    if (eDirectory != ERefusal::kNone) return Refuse(eDirectory);
  }
  if (progress.HasWindow() && progress.Report(EProgress::kTagsRead)) return ERevise::kCancelled;
  return ePending;
}

bool CInstalledFont::CaptureLicenceStrings(const uint8_t* pRecord) {
  if (pRecord == nullptr || Bytes() == nullptr || !Dir::Tag::Equals(pRecord, "name")) return false;
  // Read in place: only the two strings are copied, however many records
  // name how long a string.
  uint64_t qwWork = 0;
  return CTagNameObject::ReadLicenceStringsInPlace(Bytes(), Length(), Dir::Offset::Get(pRecord),
                                                   Dir::Length::Get(pRecord), &m_abMacLicence, &m_abWinLicence,
                                                   &qwWork);
}

bool CInstalledFont::CaptureAllLicenceStrings() {
  m_abMacLicence.clear();
  m_abWinLicence.clear();
  m_eRefusal = ERefusal::kFontNoLicence;
  if (Bytes() == nullptr) return false;
  try {
    // Each try decodes one whole table: together no more than twice the file.
    CNameTableTries tries(Bytes(), 2 * uint64_t{Length()});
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

bool CInstalledFont::ReadIdentityOfFile(const char* pszPath, uint32_t* pdwRevision, char* pszName) {
  Reset();
  CFontFile file;
  const bool bIdentity =
      ReadWholeFile(pszPath, &file) == ERevise::kOk && ReadIdentity(Bytes(), Length(), pdwRevision, pszName);
  m_pWholeFile.reset();
  return bIdentity;
}

bool CInstalledFont::ReadIdentity(const uint8_t* pFile, size_t nFile, uint32_t* pdwRevision, char* pszName) {
  COpenTypeHeader header;
  if (pFile == nullptr || !header.Read(pFile, nFile)) return false;

  // Read in place: the tables are not copied, and the records looked at
  // stay within what distinct tables of this file can hold.
  bool bName = false;
  try {
    CNameTableTries tries(pFile, nFile / 12 + 0x10000);
    while (const uint8_t* pRecord = tries.Next(header.m_wNumTables)) {
      char szName[260] = {};
      if (CTagNameObject::ReadFontNameInPlace(pFile, nFile, Dir::Offset::Get(pRecord), Dir::Length::Get(pRecord),
                                              szName, tries.Work())) {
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

CTagObject* CInstalledFont::FindTable(const char* pszTag) const {
  for (const auto& pTable : m_aTables) {
    if (pTable->MatchTag(pszTag)) return pTable.get();
  }
  return nullptr;
}
