#include "tools/PatchBytes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "otf/OpenType.h"
#include "revise/OpenTypeManager.h"
#include "revise/PatchWriter.h"
#include "revise/SabunData.h"

namespace {

std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...) {
  char sz[512];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(sz, sizeof sz, pszFormat, args);
  va_end(args);
  return sz;
}

// A tag for messages: printable bytes as they are, others as \xNN.
std::string ShowTag(const uint8_t* pTag) { return ShowBytes(pTag, 4); }

std::string ShowRevision(uint32_t dw) {
  return Printf("%u.%05u (0x%08X)", dw >> 16,
                static_cast<unsigned>((static_cast<uint64_t>(dw & 0xFFFF) * 100000 + 32768) >> 16),
                dw);
}

// Bytes a field of a declared layout takes.
template <typename F>
constexpr size_t FieldSize() {
  return F::kEnd - F::kOffset;
}

// The fields a patch application writes itself: head checkSumAdjustment and
// the checksum of a directory record.
using Adjustment = HeadLayout::CheckSumAdjustment;
using DirChecksum = DirectoryRecordLayout::Checksum;

// Byte ranges a patch application may change on its own: the name ID 13
// strings and the name table checksum, the head adjustment and checksum.
struct CSpan {
  size_t m_nOffset;
  size_t m_nLength;
};

bool LicenceSpans(const uint8_t* pFont, size_t nFont, std::vector<CSpan>* paSpans,
                  std::string* pstrError) {
  CFontFacts facts;
  if (!ReadFontFacts(pFont, nFont, "revised font", &facts, pstrError)) return false;
  for (const CFontFacts::Table& t : facts.m_aTables) {
    const size_t nRecord = static_cast<size_t>(DirectoryRecord(pFont, t.m_nDirIndex) - pFont);
    if (std::strcmp(t.m_szTag, "head") == 0) {
      paSpans->push_back({nRecord + DirChecksum::kOffset, FieldSize<DirChecksum>()});
      if (t.m_dwLength >= Adjustment::kEnd) {
        paSpans->push_back({t.m_dwOffset + Adjustment::kOffset, FieldSize<Adjustment>()});
      }
    } else if (std::strcmp(t.m_szTag, "name") == 0) {
      paSpans->push_back({nRecord + DirChecksum::kOffset, FieldSize<DirChecksum>()});
      // The program writes the licence strings through the same walker.
      WalkNameRecords(pFont + t.m_dwOffset, t.m_dwLength, [&](const CNameRecordView& r) {
        if (r.m_wNameID == 13 && r.StringInside(t.m_dwLength)) {
          paSpans->push_back({t.m_dwOffset + static_cast<size_t>(r.m_qwStringAt), r.m_wLength});
        }
        return true;
      });
    }
  }
  return true;
}

// The revised table as the matcher sees it. The bytes the program writes
// itself when it applies a patch (the strings of the name ID 13 records,
// overwritten with the installed font's licence strings, and head's
// checkSumAdjustment, recomputed) may hold anything: they are taken from the
// installed table where the same record sits, so that a copy runs through
// them instead of an insert carrying them. Returns pNew itself when nothing
// is taken.
const uint8_t* WithProgramWrittenBytes(const char* pszTag, const uint8_t* pOld, size_t nOld,
                                       const uint8_t* pNew, size_t nNew, std::vector<uint8_t>* pabOwn) {
  auto own = [&]() -> uint8_t* {
    if (pabOwn->empty()) pabOwn->assign(pNew, pNew + nNew);
    return pabOwn->data();
  };
  if (std::strcmp(pszTag, "head") == 0) {
    const size_t nAt = Adjustment::kOffset, nSize = FieldSize<Adjustment>();
    if (nOld >= Adjustment::kEnd && nNew >= Adjustment::kEnd && std::memcmp(pOld + nAt, pNew + nAt, nSize) != 0) {
      std::memcpy(own() + nAt, pOld + nAt, nSize);
    }
  } else if (std::strcmp(pszTag, "name") == 0) {
    // The first installed licence record of each platform, encoding and
    // language, found in one walk: each revised record then looks its own
    // up, so the work is one walk of each table, not one of the installed
    // table per revised record.
    const auto key = [](const CNameRecordView& r) {
      return (uint64_t{r.m_wPlatformID} << 32) | (uint64_t{r.m_wEncodingID} << 16) | r.m_wLanguageID;
    };
    std::unordered_map<uint64_t, uint64_t> firstOld;  // key -> where its string starts
    WalkNameRecords(pOld, nOld, [&](const CNameRecordView& o) {
      if (o.m_wNameID == 13) firstOld.emplace(key(o), o.m_qwStringAt);
      return true;
    });
    WalkNameRecords(pNew, nNew, [&](const CNameRecordView& r) {
      if (r.m_wNameID != 13 || !r.StringInside(nNew)) return true;
      const auto found = firstOld.find(key(r));
      if (found == firstOld.end()) return true;
      // The installed bytes at the same distance from the installed
      // record's string, as far as the installed table reaches.
      const uint64_t qwFrom = found->second;
      const uint64_t qwCount = qwFrom < nOld ? std::min<uint64_t>(r.m_wLength, nOld - qwFrom) : 0;
      if (qwCount != 0 && std::memcmp(pNew + r.m_qwStringAt, pOld + qwFrom, static_cast<size_t>(qwCount)) != 0) {
        std::memcpy(own() + r.m_qwStringAt, pOld + qwFrom, static_cast<size_t>(qwCount));
      }
      return true;
    });
  }
  return pabOwn->empty() ? pNew : pabOwn->data();
}

}  // namespace

std::string ShowBytes(const void* pBytes, size_t nBytes) {
  const uint8_t* p = static_cast<const uint8_t*>(pBytes);
  std::string s;
  s.reserve(nBytes);
  for (size_t i = 0; i < nBytes; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
      s += static_cast<char>(p[i]);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      s += "\\x";
      s += kHex[p[i] >> 4];
      s += kHex[p[i] & 15];
    }
  }
  return s;
}

std::string ShowPatchDate(uint64_t qwDate) {
  // Whole days and the seconds into the day, without overflow for any value.
  const int64_t nSeconds = static_cast<int64_t>(qwDate);
  int64_t nDays = nSeconds / 86400, nSec = nSeconds % 86400;
  if (nSec < 0) {
    nSec += 86400;
    --nDays;
  }
  nDays -= 24107;  // 1904-01-01 to 1970-01-01; |nDays| stays below 2^47
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = nDays + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  return Printf("%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02d:%02d:%02d UTC", y, m, d,
                static_cast<int>(nSec / 3600), static_cast<int>(nSec / 60 % 60),
                static_cast<int>(nSec % 60));
}

const CFontFacts::Table* CFontFacts::Find(const char* pszTag) const {
  for (const Table& t : m_aTables) {
    if (std::memcmp(t.m_szTag, pszTag, 4) == 0) return &t;
  }
  return nullptr;
}

namespace {

// head: the revision and the date a patch takes, when the table reads.
void TakeHead(const uint8_t* pFont, size_t nFont, const CTagObject& tag, CFontFacts* pFacts) {
  pFacts->m_bHasHead = true;
  CTagHeadObject head;
  head.Init(tag.m_pRecord, pFont, nFont);
  if (head.Read(pFont, nFont)) {
    pFacts->m_bHasRevision = true;
    pFacts->m_dwRevision = head.m_HeadInfo.m_dwFontRevision;
    std::memcpy(pFacts->m_abModified, head.m_HeadInfo.m_abModified, 8);
  }
}

// name: the font name and the licence strings. Read in place, as the program
// reads them: no string is copied but the ones asked for, however many
// records name how long a string.
void TakeName(const uint8_t* pFont, size_t nFont, const CTagObject& tag, CFontFacts* pFacts) {
  pFacts->m_bHasName = true;
  char szName[kFontNameBufferSize] = {};
  uint64_t qwWork = 0;
  if (CTagNameObject::ReadFontNameInPlace(pFont, nFont, tag.m_dwOffset, tag.m_dwLength, szName, &qwWork)) {
    pFacts->m_strFontName = szName;
  }
  pFacts->m_bHasLicences = CTagNameObject::ReadLicenceStringsInPlace(
      pFont, nFont, tag.m_dwOffset, tag.m_dwLength, &pFacts->m_abMacLicence, &pFacts->m_abWinLicence, &qwWork);
}

// One table the directory reader handed on, into the facts. False, with the
// reason in *pstrWhy, when the font names it twice.
bool TakeTable(const uint8_t* pFont, size_t nFont, const char* pszWhat, const CTagObject& tag, CFontFacts* pFacts,
               std::string* pstrWhy) {
  if (pFacts->Find(tag.m_szTag)) {
    *pstrWhy = Printf("%s names table '%s' twice", pszWhat, tag.m_szTag);
    return false;
  }
  CFontFacts::Table t;
  std::memcpy(t.m_szTag, tag.m_szTag, 5);
  t.m_dwOffset = tag.m_dwOffset;
  t.m_dwLength = tag.m_dwLength;
  t.m_nDirIndex = tag.m_nDirIndex;
  pFacts->m_aTables.push_back(t);
  if (tag.MatchTag("head")) {
    TakeHead(pFont, nFont, tag, pFacts);
  } else if (tag.MatchTag("name")) {
    TakeName(pFont, nFont, tag, pFacts);
  }
  return true;
}

// True when the directory reader refused nothing; otherwise false with its
// reason, naming the record nAt where it stopped.
bool DirectoryRead(ERefusal eDirectory, const uint8_t* pFont, int nAt, const char* pszWhat, std::string* pstrError) {
  const uint8_t* pRecord = DirectoryRecord(pFont, nAt);
  switch (eDirectory) {
    case ERefusal::kNone:
      return true;
    case ERefusal::kFontUnknownTag:
      *pstrError = Printf("%s has table '%s', which is not one of the 17 known table tags", pszWhat,
                          ShowTag(pRecord).c_str());
      return false;
    case ERefusal::kFontTableOutsideFile:
      *pstrError = Printf("%s: table '%s' lies outside the file", pszWhat, ShowTag(pRecord).c_str());
      return false;
    default:
      *pstrError = Printf("%s: %s", pszWhat, RefusalText(eDirectory));
      return false;
  }
}

}  // namespace

bool ReadFontFacts(const uint8_t* pFont, size_t nFont, const char* pszWhat, CFontFacts* pFacts,
                   std::string* pstrError) {
  *pFacts = CFontFacts();
  COpenTypeHeader header;
  if (!header.Read(pFont, nFont)) {
    *pstrError = Printf("%s is not an OpenType font with CFF outlines (\"OTTO\")", pszWhat);
    return false;
  }
  if (header.m_wNumTables > 255) {
    *pstrError = Printf("%s has %u tables; a patch holds at most 255", pszWhat,
                        static_cast<unsigned>(header.m_wNumTables));
    return false;
  }
  pFacts->m_dwSfntVersion = header.m_dwSfntVersion;
  pFacts->m_awOffsetTable[0] = header.m_wNumTables;
  pFacts->m_awOffsetTable[1] = header.m_wSearchRange;
  pFacts->m_awOffsetTable[2] = header.m_wEntrySelector;
  pFacts->m_awOffsetTable[3] = header.m_wRangeShift;

  // The engine's own directory reader: a font it refuses is refused here.
  std::string strWhy;
  int nAt = 0;
  const ERefusal eDirectory = ReadTableDirectory(pFont, nFont, header, &nAt, [&](std::unique_ptr<CTagObject> pTag) {
    return TakeTable(pFont, nFont, pszWhat, *pTag, pFacts, &strWhy);
  });
  if (!DirectoryRead(eDirectory, pFont, nAt, pszWhat, pstrError)) return false;
  if (!strWhy.empty()) {
    *pstrError = strWhy;
    return false;
  }
  return true;
}

namespace {

// What the program reads from the installed font must be there, or the
// patch could never be applied.
bool CheckInstalledIdentity(const CFontFacts& inst, std::string* pstrError) {
  if (inst.m_strFontName.empty()) {
    *pstrError = "installed font has no font name (a non-empty fifth name record)";
    return false;
  }
  if (inst.m_strFontName.size() > kPatchFontNameSize) {
    // Escaped, a name of 255 bytes may grow fourfold: no Printf buffer.
    *pstrError = "installed font name \"" + ShowBytes(inst.m_strFontName) +
                 "\" is longer than the 32 bytes a patch holds";
    return false;
  }
  if (!inst.m_bHasRevision) {
    *pstrError = "installed font has no readable head table";
    return false;
  }
  if (!inst.m_bHasLicences) {
    *pstrError = "installed font lacks a name ID 13 licence string (Macintosh 1,0,0 or Windows 3,1,0x409)";
    return false;
  }
  return true;
}

// The program writes the installed offset table and keeps the installed
// tables' tags: both fonts must have the same table set.
bool CheckSameTables(const CFontFacts& inst, const CFontFacts& rev, std::string* pstrError) {
  for (const CFontFacts::Table& t : rev.m_aTables) {
    if (!inst.Find(t.m_szTag)) {
      *pstrError = Printf("revised font has table '%s', which the installed font lacks", t.m_szTag);
      return false;
    }
  }
  for (const CFontFacts::Table& t : inst.m_aTables) {
    if (!rev.Find(t.m_szTag)) {
      *pstrError = Printf("installed font has table '%s', which the revised font lacks", t.m_szTag);
      return false;
    }
  }
  if (std::memcmp(inst.m_awOffsetTable, rev.m_awOffsetTable, sizeof inst.m_awOffsetTable) != 0) {
    *pstrError = "the fonts' offset tables differ (searchRange, entrySelector or rangeShift)";
    return false;
  }
  return true;
}

// Whether a patch can take the installed font to the revised one at all.
bool CheckPatchable(const CFontFacts& inst, const CFontFacts& rev, std::string* pstrError) {
  if (!rev.m_bHasName || !rev.m_bHasHead) {
    *pstrError = Printf("revised font has no %s table", rev.m_bHasName ? "head" : "name");
    return false;
  }
  return CheckInstalledIdentity(inst, pstrError) && CheckSameTables(inst, rev, pstrError);
}

// The tables of a font in file order.
std::vector<const CFontFacts::Table*> InFileOrder(const CFontFacts& facts) {
  std::vector<const CFontFacts::Table*> aOrder;
  for (const CFontFacts::Table& t : facts.m_aTables) aOrder.push_back(&t);
  std::stable_sort(aOrder.begin(), aOrder.end(),
                   [](const CFontFacts::Table* a, const CFontFacts::Table* b) {
                     return a->m_dwOffset < b->m_dwOffset;
                   });
  return aOrder;
}

// The records of a changed table of dwLength bytes at pNew: each run a copy
// record, each stretch between them an insert record.
void RecordsFromRuns(const std::vector<CCopyRun>& aRuns, const uint8_t* pNew, uint32_t dwLength,
                     CPatchTable* pTable) {
  uint32_t dwAt = 0;
  auto insertUpTo = [&](uint32_t dwEnd) {
    if (dwEnd <= dwAt) return;
    CPatchInsertRecord ins;
    ins.m_dwDstOffset = dwAt;
    ins.m_abData.assign(pNew + dwAt, pNew + dwEnd);
    pTable->m_aInserts.push_back(std::move(ins));
  };
  for (const CCopyRun& run : aRuns) {
    insertUpTo(run.m_dwDstOffset);
    pTable->m_aCopies.push_back({run.m_dwSrcOffset, run.m_dwLength, run.m_dwDstOffset});
    dwAt = run.m_dwDstOffset + run.m_dwLength;
  }
  insertUpTo(dwLength);
}

// The patch's table for the revised table rev from the installed table old:
// unchanged, or the records that make the one from the other.
bool PatchTableFor(const uint8_t* pInstalled, const CFontFacts::Table& old, const uint8_t* pRevised,
                   const CFontFacts::Table& rev, const CMatchOptions& options,
                   const std::function<void(size_t)>& pfnScanned, CPatchTable* pTable, std::string* pstrError) {
  const uint8_t* pOld = pInstalled + old.m_dwOffset;
  const uint8_t* pNew = pRevised + rev.m_dwOffset;
  std::memcpy(pTable->m_szTag, rev.m_szTag, 5);
  pTable->m_dwRevisedLength = rev.m_dwLength;
  if (old.m_dwLength == rev.m_dwLength && std::memcmp(pOld, pNew, rev.m_dwLength) == 0) {
    pTable->m_bUnchanged = true;
    return true;
  }
  std::vector<uint8_t> abOwn;
  pNew = WithProgramWrittenBytes(rev.m_szTag, pOld, old.m_dwLength, pNew, rev.m_dwLength, &abOwn);
  RecordsFromRuns(FindCopyRuns(pOld, old.m_dwLength, pNew, rev.m_dwLength, options, pfnScanned), pNew,
                  rev.m_dwLength, pTable);
  if (!CheckPatchTable(*pTable, old.m_dwLength)) {
    *pstrError = Printf("internal error: table '%s' records are not well formed", rev.m_szTag);
    return false;
  }
  return true;
}

// A patch is only good if it gives back the revised font.
bool GivesTheRevisedFont(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pRevised, size_t nRevised,
                         const std::vector<uint8_t>& abPatch, std::string* pstrError) {
  std::vector<uint8_t> abCheck;
  std::string strWhy;
  if (!ApplyFontPatch(pInstalled, nInstalled, abPatch.data(), abPatch.size(), &abCheck, &strWhy)) {
    *pstrError = "the new patch does not apply: " + strWhy;
    return false;
  }
  if (!SameUpToLicences(pRevised, nRevised, abCheck.data(), abCheck.size(), &strWhy)) {
    *pstrError = "revised font cannot be reproduced by a patch (" + strWhy +
                 "); its tables must follow the directory, sorted by tag, each on a multiple of four "
                 "without gaps";
    return false;
  }
  return true;
}

}  // namespace

bool MakeFontPatch(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pRevised,
                   size_t nRevised, const CMatchOptions& options, std::vector<uint8_t>* pabPatch,
                   std::string* pstrError, const FONTPATCH_PROGRESS& pfnProgress) {
  pabPatch->clear();
  CFontFacts inst, rev;
  if (!ReadFontFacts(pInstalled, nInstalled, "installed font", &inst, pstrError) ||
      !ReadFontFacts(pRevised, nRevised, "revised font", &rev, pstrError) || !CheckPatchable(inst, rev, pstrError)) {
    return false;
  }

  CPatchDescription desc;
  desc.m_strFontName = inst.m_strFontName;
  desc.m_dwInstalledRevision = inst.m_dwRevision;
  std::memcpy(desc.m_abPatchDate, rev.m_abModified, 8);

  // Tables in the revised font's file order.
  const std::vector<const CFontFacts::Table*> aOrder = InFileOrder(rev);
  uint64_t nTotal = 0, nDone = 0;
  for (const CFontFacts::Table* t : aOrder) nTotal += t->m_dwLength;
  const std::function<void(size_t)> fnScanned = [&](size_t n) {
    if (pfnProgress) pfnProgress(nDone + n, nTotal);
  };
  for (const CFontFacts::Table* t : aOrder) {
    CPatchTable table;
    if (!PatchTableFor(pInstalled, *inst.Find(t->m_szTag), pRevised, *t, options, fnScanned, &table, pstrError)) {
      return false;
    }
    nDone += t->m_dwLength;
    if (pfnProgress) pfnProgress(nDone, nTotal);
    desc.m_aTables.push_back(std::move(table));
  }

  std::vector<uint8_t> abPatch;
  if (!WritePatch(desc, &abPatch)) {
    *pstrError = "the patch cannot be represented (over 4 GiB or a record count too large)";
    return false;
  }
  if (!GivesTheRevisedFont(pInstalled, nInstalled, pRevised, nRevised, abPatch, pstrError)) return false;
  pabPatch->swap(abPatch);
  return true;
}

namespace {

// One line saying why the engine refused, in its words; a font that is not
// the patch's is named, with what the patch expects.
std::string RefusalLine(ERefusal eRefusal, const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                        size_t nPatch) {
  if (eRefusal == ERefusal::kFontNotThePatchFont && pInstalled != nullptr) {
    char szPatchName[kPatchFontNameSize + 1] = {};
    uint32_t dwPatchRevision = 0;
    char szName[260] = {};
    uint32_t dwRevision = 0;
    if (ReadPatchHeader(CConstBytes(pPatch, nPatch), szPatchName, &dwPatchRevision) &&
        COpenTypeManager::ReadFontIdentityFromBytes(pInstalled, nInstalled, &dwRevision, szName)) {
      if (std::strcmp(szName, szPatchName) != 0) {
        return "installed font is \"" + ShowBytes(szName, std::strlen(szName)) + "\", the patch is for \"" +
               ShowBytes(szPatchName, std::strlen(szPatchName)) + "\"";
      }
      return Printf("installed font has revision %s, the patch expects %s", ShowRevision(dwRevision).c_str(),
                    ShowRevision(dwPatchRevision).c_str());
    }
  }
  return RefusalText(eRefusal);
}

}  // namespace

bool ApplyFontPatch(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                    size_t nPatch, std::vector<uint8_t>* pabRevised, std::string* pstrError) {
  pabRevised->clear();
  COpenTypeManager manager;
  // BuildRevisedBytes keeps its refusal reason; the installed bytes it
  // borrowed are still ours for the message.
  if (manager.BuildRevisedBytes(pInstalled, nInstalled, pPatch, nPatch, pabRevised) != EBuild::kOk) {
    pabRevised->clear();
    *pstrError = RefusalLine(manager.Refusal(), pInstalled, nInstalled, pPatch, nPatch);
    return false;
  }
  return true;
}

bool ApplyFontPatchToFile(const char* pszInstalled, const uint8_t* pPatch, size_t nPatch,
                          const std::function<bool(const CRevisedFont&, std::string*)>& fnWrite,
                          std::string* pstrError, const char* pszShownName) {
  COpenTypeManager manager;
  // The program's own steps: the file read whole, its tables, then the one
  // path from patch bytes to the revised font.
  if (manager.ReadInstalledFont(pszInstalled, nullptr, nullptr, 1, 0) != ERevise::kOk) {
    if (manager.Refusal() == ERefusal::kFontUnreadable) {
      const char* pszName = pszShownName ? pszShownName : pszInstalled;
      *pstrError = ShowBytes(pszName, std::strlen(pszName)) + ": cannot be read";
    } else {
      *pstrError = RefusalText(manager.Refusal());
    }
    return false;
  }
  if (manager.AssembleFromPatch(pPatch, nPatch) != EBuild::kOk || manager.RevisedFont().IsEmpty()) {
    *pstrError = RefusalLine(manager.Refusal(), manager.Installed().Bytes(), manager.Installed().Length(),
                             pPatch, nPatch);
    return false;
  }
  // Written while the manager still holds what the pieces point into.
  return fnWrite(manager.RevisedFont(), pstrError);
}

bool SameUpToLicences(const uint8_t* pRevised, size_t nRevised, const uint8_t* pProduced,
                      size_t nProduced, std::string* pstrError) {
  if (nRevised != nProduced) {
    *pstrError = Printf("lengths differ: %zu bytes expected, %zu produced", nRevised, nProduced);
    return false;
  }
  std::vector<CSpan> aSpans;
  if (!LicenceSpans(pRevised, nRevised, &aSpans, pstrError)) return false;
  std::sort(aSpans.begin(), aSpans.end(),
            [](const CSpan& a, const CSpan& b) { return a.m_nOffset < b.m_nOffset; });
  // Every byte outside the spans, compared a stretch at a time.
  size_t nAt = 0;
  auto sameUpTo = [&](size_t nEnd) {
    if (nEnd <= nAt || std::memcmp(pRevised + nAt, pProduced + nAt, nEnd - nAt) == 0) return true;
    size_t i = nAt;
    while (pRevised[i] == pProduced[i]) ++i;
    *pstrError = Printf("first difference at byte %zu", i);
    return false;
  };
  for (const CSpan& s : aSpans) {
    if (!InRange(s.m_nOffset, s.m_nLength, nRevised)) continue;
    if (!sameUpTo(s.m_nOffset)) return false;
    nAt = std::max(nAt, s.m_nOffset + s.m_nLength);
  }
  return sameUpTo(nRevised);
}

namespace {

// The patch header's font name, up to its first zero byte.
std::string PatchFontName(const uint8_t* pPatch) {
  std::string name(reinterpret_cast<const char*>(PatchHeaderLayout::FontName::In(pPatch)), kPatchFontNameSize);
  name.resize(std::strlen(name.c_str()));
  return name;
}

// The patch header's date: seconds since 1904-01-01, big-endian.
uint64_t PatchDate(const uint8_t* pPatch) {
  const uint8_t* pDate = PatchHeaderLayout::Date::In(pPatch);
  uint64_t qwDate = 0;
  for (size_t i = 0; i < PatchHeaderLayout::Date::kSize; ++i) qwDate = (qwDate << 8) | pDate[i];
  return qwDate;
}

}  // namespace

bool DescribePatch(const uint8_t* pPatch, size_t nPatch, std::string* pstrText,
                   std::string* pstrError) {
  pstrText->clear();
  // A refused patch is shown up to where it was refused.
  ERefusal eRefusal = ERefusal::kNone;
  CSortArray<CSabunTagObject> aSoFar;
  const std::unique_ptr<CMakeSabunData> pReader = CMakeSabunData::Create(pPatch, nPatch, &eRefusal, &aSoFar);
  if (nPatch < kPatchHeaderSize || !PatchHeaderLayout::Magic::Equals(pPatch, g_abPatchMagic)) {
    *pstrError = "not a font patch file (no \"VKPF\" header)";
    return false;
  }
  const std::string name = PatchFontName(pPatch);
  std::string& s = *pstrText;
  s += Printf("patch size         %zu bytes\n", nPatch);
  s += Printf("font name          \"%s\"\n", ShowBytes(name).c_str());
  s += Printf("installed revision %s\n", ShowRevision(PatchHeaderLayout::Revision::Get(pPatch)).c_str());
  s += Printf("revised length     %u bytes\n", PatchHeaderLayout::FontLength::Get(pPatch));
  s += Printf("table count        %u\n", PatchHeaderLayout::TableCount::Get(pPatch));
  // The date counts seconds since 1904-01-01; shown as a calendar date (UTC).
  const uint64_t qwDate = PatchDate(pPatch);
  s += Printf("patch date         %s (0x%016" PRIX64 ")\n", ShowPatchDate(qwDate).c_str(), qwDate);
  s += "entries (tag, directory index, file order, difference offset, revised length, revised offset, copies, inserts, inserted bytes):\n";
  const size_t nEntries = pReader ? pReader->EntryCount() : aSoFar.GetSize();
  for (size_t i = 0; i < nEntries; ++i) {
    const CSabunTagObject* e = pReader ? pReader->Entry(i) : aSoFar[i];
    const uint8_t* pTag = reinterpret_cast<const uint8_t*>(e->m_szTag);
    // Noted by the reader: a block several entries name is not walked again.
    const uint64_t qwInserted = e->m_qwInserted;
    if (e->m_bHasDifference) {
      s += Printf("  %-4s %3u %3u %10u %10u %10u %8zu %8zu %10" PRIu64 "\n", ShowTag(pTag).c_str(),
                  e->m_byDirIndex, e->m_byFileOrder, e->m_dwDiffOffset, e->m_dwRevisedLength,
                  e->m_dwRevisedOffset, e->m_aOldTags.GetSize(), e->m_aNewTags.GetSize(), qwInserted);
    } else {
      s += Printf("  %-4s %3u %3u %10s %10u %10u  (unchanged)\n", ShowTag(pTag).c_str(), e->m_byDirIndex,
                  e->m_byFileOrder, "0", e->m_dwRevisedLength, e->m_dwRevisedOffset);
    }
  }
  if (!pReader) {
    *pstrError = "the patch is malformed: an entry or a difference block runs past its end";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// JSON descriptions and the fitted licence slots.

namespace {

// A JSON string: printable ASCII as it is, everything else escaped, so that
// bytes from a file can never break the document.
std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += Printf("\\u%04x", c);
    }
  }
  return out + "\"";
}

std::string JsonHex(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(2 * n + 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out + "\"";
}

// The name records of a name table as the program's walker sees them; false
// when the program reads no name from it (a string outside the table, or a
// table too short for its records): it then has no font name and no licence
// strings.
bool NameRecordsOf(const uint8_t* pTable, size_t nTable, std::vector<CNameRecordView>* paRecords) {
  bool bInside = true;
  const bool bWalked = WalkNameRecords(pTable, nTable, [&](const CNameRecordView& r) {
    paRecords->push_back(r);
    bInside = bInside && r.StringInside(nTable);
    return true;
  });
  return bWalked && bInside;
}

// The whole-file sum that head checkSumAdjustment completes, with the
// adjustment taken as zero.
uint32_t FileSumWithoutAdjustment(const uint8_t* pFont, size_t nFont, size_t nAdjustment) {
  std::vector<uint8_t> ab(pFont, pFont + nFont);
  std::memset(ab.data() + nAdjustment, 0, FieldSize<Adjustment>());
  return TableChecksum(ab.data(), ab.size());
}

constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

}  // namespace

namespace {

// The sum of a table's bytes as its directory checksum counts them (head
// with its checkSumAdjustment taken as zero).
uint32_t TableSum(const uint8_t* pFont, const CFontFacts::Table& t, bool bHead) {
  if (bHead && t.m_dwLength >= Adjustment::kEnd) {
    std::vector<uint8_t> ab(pFont + t.m_dwOffset, pFont + t.m_dwOffset + t.m_dwLength);
    std::memset(ab.data() + Adjustment::kOffset, 0, FieldSize<Adjustment>());
    return TableChecksum(ab.data(), ab.size());
  }
  return TableChecksum(pFont + t.m_dwOffset, t.m_dwLength);
}

// The "tables" member: each table with its directory checksum and the sum
// of its bytes; a checksum that is not the sum goes to *paProblems.
void AppendTablesJson(const uint8_t* pFont, const CFontFacts& facts, std::string* ps,
                      std::vector<std::string>* paProblems) {
  std::string& s = *ps;
  s += ", \"tables\": [";
  const CFontFacts::Table* pHead = facts.Find("head");
  for (size_t i = 0; i < facts.m_aTables.size(); ++i) {
    const CFontFacts::Table& t = facts.m_aTables[i];
    const uint32_t dwChecksum = DirChecksum::Get(DirectoryRecord(pFont, t.m_nDirIndex));
    const uint32_t dwSum = TableSum(pFont, t, &t == pHead);
    if (dwSum != dwChecksum) {
      paProblems->push_back(Printf("table '%s' checksum is %08X, its bytes sum to %08X",
                                   ShowBytes(t.m_szTag, 4).c_str(), dwChecksum, dwSum));
    }
    s += Printf("%s{\"tag\": %s, \"offset\": %u, \"length\": %u, \"checksum\": %u, \"sum\": %u}", i ? ", " : "",
                JsonText(std::string(t.m_szTag, 4)).c_str(), t.m_dwOffset, t.m_dwLength, dwChecksum, dwSum);
  }
  s += "]";
}

// head checkSumAdjustment against the whole file's sum; a mismatch goes to
// *paProblems.
void CheckAdjustment(const uint8_t* pFont, size_t nFont, const CFontFacts& facts,
                     std::vector<std::string>* paProblems) {
  const CFontFacts::Table* pHead = facts.Find("head");
  if (pHead == nullptr || pHead->m_dwLength < Adjustment::kEnd) return;
  const uint32_t dwAdjustment = Adjustment::Get(pFont + pHead->m_dwOffset);
  const uint32_t dwWant =
      kChecksumMagic - FileSumWithoutAdjustment(pFont, nFont, pHead->m_dwOffset + Adjustment::kOffset);
  if (dwAdjustment != dwWant) {
    paProblems->push_back(Printf("head checkSumAdjustment is %08X, the file needs %08X", dwAdjustment, dwWant));
  }
}

// The "name_read", "name_records" and "licences" members: the records as the
// program's walker sees them, and the licence strings it would read.
void AppendNameJson(const uint8_t* pFont, const CFontFacts& facts, std::string* ps) {
  std::string& s = *ps;
  std::vector<CNameRecordView> aRecords;
  const CFontFacts::Table* pName = facts.Find("name");
  const bool bNameRead =
      pName != nullptr && NameRecordsOf(pFont + pName->m_dwOffset, pName->m_dwLength, &aRecords);
  s += ", \"name_read\": ";
  s += bNameRead ? "true" : "false";
  s += ", \"name_records\": [";
  const CNameRecordView* pMac = nullptr;
  const CNameRecordView* pWin = nullptr;
  for (size_t i = 0; i < aRecords.size(); ++i) {
    const CNameRecordView& r = aRecords[i];
    const bool bInside = r.StringInside(pName->m_dwLength);
    s += Printf("%s{\"platform\": %u, \"encoding\": %u, \"language\": %u, \"name_id\": %u, \"length\": %u, "
                "\"at\": %" PRIu64 ", \"inside\": %s}",
                i ? ", " : "", r.m_wPlatformID, r.m_wEncodingID, r.m_wLanguageID, r.m_wNameID, r.m_wLength,
                pName->m_dwOffset + r.m_qwStringAt, bInside ? "true" : "false");
    if (!bNameRead || r.m_wNameID != 13) continue;
    if (!pMac && r.m_wPlatformID == 1 && r.m_wEncodingID == 0 && r.m_wLanguageID == 0) pMac = &r;
    if (!pWin && r.m_wPlatformID == 3 && r.m_wEncodingID == 1 && r.m_wLanguageID == 0x0409) pWin = &r;
  }
  auto licence = [&](const CNameRecordView* r) {
    return r ? JsonHex(pFont + pName->m_dwOffset + r->m_qwStringAt, r->m_wLength) : std::string("null");
  };
  s += "], \"licences\": {\"mac\": " + licence(pMac) + ", \"win\": " + licence(pWin) + "}";
}

}  // namespace

bool DescribeFontJson(const uint8_t* pFont, size_t nFont, std::string* pstrJson, std::string* pstrError) {
  CFontFacts facts;
  if (!ReadFontFacts(pFont, nFont, "font", &facts, pstrError)) return false;
  std::string& s = *pstrJson;
  s = Printf("{\"kind\": \"font\", \"size\": %zu, ", nFont);
  s += "\"font_name\": " + (facts.m_strFontName.empty()
                                ? std::string("null")
                                : JsonHex(reinterpret_cast<const uint8_t*>(facts.m_strFontName.data()),
                                          facts.m_strFontName.size()));
  s += ", \"revision\": " + (facts.m_bHasRevision ? std::to_string(facts.m_dwRevision) : std::string("null"));
  std::vector<std::string> aProblems;
  AppendTablesJson(pFont, facts, &s, &aProblems);
  CheckAdjustment(pFont, nFont, facts, &aProblems);
  AppendNameJson(pFont, facts, &s);
  s += ", \"checks\": {\"sums\": [";
  for (size_t i = 0; i < aProblems.size(); ++i) s += (i ? ", " : "") + JsonText(aProblems[i]);
  s += "]}}\n";
  return true;
}

bool DescribePatchJson(const uint8_t* pPatch, size_t nPatch, std::string* pstrJson, std::string* pstrError) {
  if (nPatch < kPatchHeaderSize || !PatchHeaderLayout::Magic::Equals(pPatch, g_abPatchMagic)) {
    *pstrError = "not a font patch file (no \"VKPF\" header)";
    return false;
  }
  ERefusal eRefusal = ERefusal::kNone;
  const std::unique_ptr<CMakeSabunData> pReader = CMakeSabunData::Create(pPatch, nPatch, &eRefusal);
  if (!pReader) {
    *pstrError = "the patch is malformed: an entry or a difference block runs past its end";
    return false;
  }
  const std::string name = PatchFontName(pPatch);
  const uint64_t qwDate = PatchDate(pPatch);
  std::string& s = *pstrJson;
  s = Printf("{\"kind\": \"patch\", \"size\": %zu, \"font_name\": %s, \"installed_revision\": %u, "
             "\"revised_length\": %u, \"table_count\": %u, \"date\": %s, \"entries\": [",
             nPatch, JsonHex(reinterpret_cast<const uint8_t*>(name.data()), name.size()).c_str(),
             PatchHeaderLayout::Revision::Get(pPatch), PatchHeaderLayout::FontLength::Get(pPatch),
             PatchHeaderLayout::TableCount::Get(pPatch), JsonText(ShowPatchDate(qwDate)).c_str());
  for (size_t i = 0; i < pReader->EntryCount(); ++i) {
    const CSabunTagObject* e = pReader->Entry(i);
    s += Printf("%s{\"tag\": %s, \"dir_index\": %u, \"file_order\": %u, \"changed\": %s, \"revised_length\": %u, "
                "\"revised_offset\": %u}",
                i ? ", " : "", JsonText(std::string(e->m_szTag, 4)).c_str(), e->m_byDirIndex, e->m_byFileOrder,
                e->m_bHasDifference ? "true" : "false", e->m_dwRevisedLength, e->m_dwRevisedOffset);
  }
  s += "]}\n";
  return true;
}

namespace {

// The count before a format 1 name table's language-tag records.
constexpr size_t kLangTagCountSize = 2;

// A name table of the revised font as FitLicenceSlots reads it.
struct CNameTableIn {
  const uint8_t* m_pTable = nullptr;
  size_t m_nTable = 0;
  uint16_t m_wFormat = 0;
  std::vector<CNameRecordView> m_aRecords;
  // Format 1: each language tag's (length, offset) into the same storage.
  std::vector<std::pair<uint16_t, uint16_t>> m_aLangTags;
  size_t m_nHeader = 0;  // the bytes before the strings
};

// The language tags of a format 1 name table, whose records end at nRecordsEnd.
bool ReadLangTags(const uint8_t* pTable, size_t nTable, size_t nRecordsEnd,
                  std::vector<std::pair<uint16_t, uint16_t>>* paLangTags, std::string* pstrError) {
  if (nRecordsEnd + kLangTagCountSize > nTable) {
    *pstrError = "revised font's name table: its language tags lie outside the table";
    return false;
  }
  const uint16_t wTags = ReadBE16(pTable + nRecordsEnd);
  const uint16_t wStorage = NameHeaderLayout::StringOffset::Get(pTable);
  if (!InRange(nRecordsEnd + kLangTagCountSize, uint64_t{wTags} * LangTagRecordLayout::kSize, nTable)) {
    *pstrError = "revised font's name table: its language tags lie outside the table";
    return false;
  }
  const uint8_t* pTags = pTable + nRecordsEnd + kLangTagCountSize;
  for (uint16_t i = 0; i < wTags; ++i) {
    const uint8_t* p = pTags + LangTagRecordLayout::kSize * size_t{i};
    const uint16_t wLength = LangTagRecordLayout::Length::Get(p);
    const uint16_t wOffset = LangTagRecordLayout::StringOffset::Get(p);
    paLangTags->push_back({wLength, wOffset});
    if (!InRange(uint64_t{wStorage} + wOffset, wLength, nTable)) {
      *pstrError = "revised font's name table: a language tag lies outside the table";
      return false;
    }
  }
  return true;
}

bool ReadNameTableIn(const uint8_t* pTable, size_t nTable, CNameTableIn* pIn, std::string* pstrError) {
  pIn->m_pTable = pTable;
  pIn->m_nTable = nTable;
  if (!NameRecordsOf(pTable, nTable, &pIn->m_aRecords)) {
    *pstrError = "revised font's name table: a record's string lies outside the table";
    return false;
  }
  pIn->m_wFormat = NameHeaderLayout::Format::Get(pTable);
  pIn->m_nHeader = kNameHeaderSize + kNameRecordSize * pIn->m_aRecords.size();
  if (pIn->m_wFormat == 1) {
    if (!ReadLangTags(pTable, nTable, pIn->m_nHeader, &pIn->m_aLangTags, pstrError)) return false;
    pIn->m_nHeader += kLangTagCountSize + LangTagRecordLayout::kSize * pIn->m_aLangTags.size();
  }
  return true;
}

// The strings of a name table laid out again, each stored once: equal
// strings share their bytes (a map, not a search: the work stays near the
// table's size whatever it holds).
class CNameStorage {
 public:
  // The offset of the nBytes at p in the storage, stored now when new. False
  // when the storage has already outgrown 16-bit offsets.
  bool Store(const uint8_t* p, size_t nBytes, uint16_t* pwOffset) {
    std::string key(reinterpret_cast<const char*>(p), nBytes);
    auto it = m_stored.find(key);
    if (it != m_stored.end()) {
      *pwOffset = it->second;
      return true;
    }
    if (m_abStorage.size() > 0xFFFF) return false;
    *pwOffset = static_cast<uint16_t>(m_abStorage.size());
    m_stored.emplace(std::move(key), *pwOffset);
    m_abStorage.insert(m_abStorage.end(), p, p + nBytes);
    return true;
  }
  const std::vector<uint8_t>& Bytes() const { return m_abStorage; }

 private:
  std::vector<uint8_t> m_abStorage;
  std::map<std::string, uint16_t> m_stored;
};

// The name records again into pRecords, in their order, every name ID 13
// record with the installed font's licence string (Macintosh records the
// Macintosh string, all others the Windows one); one line per record whose
// string changes length.
bool WriteFittedRecords(const CNameTableIn& in, const CFontFacts& installed, CNameStorage* pStorage,
                        uint8_t* pRecords, std::vector<std::string>* paLines, std::string* pstrError) {
  for (size_t i = 0; i < in.m_aRecords.size(); ++i) {
    const CNameRecordView& r = in.m_aRecords[i];
    const uint8_t* pString = in.m_pTable + r.m_qwStringAt;
    size_t nString = r.m_wLength;
    if (r.m_wNameID == 13) {
      const std::vector<uint8_t>& ab = r.m_wPlatformID == 1 ? installed.m_abMacLicence : installed.m_abWinLicence;
      if (ab.size() != nString) {
        paLines->push_back(Printf("name ID 13 record (%u,%u,0x%X): %zu bytes, fitted to the installed font's %zu",
                                  r.m_wPlatformID, r.m_wEncodingID, r.m_wLanguageID, nString, ab.size()));
      }
      pString = ab.data();
      nString = ab.size();
    }
    uint16_t wOffset = 0;
    if (nString > 0xFFFF || !pStorage->Store(pString, nString, &wOffset)) {
      *pstrError = "the fitted name table's strings would not fit its 16-bit offsets";
      return false;
    }
    uint8_t* p = pRecords + kNameRecordSize * i;
    NameRecordLayout::PlatformID::Set(p, r.m_wPlatformID);
    NameRecordLayout::EncodingID::Set(p, r.m_wEncodingID);
    NameRecordLayout::LanguageID::Set(p, r.m_wLanguageID);
    NameRecordLayout::NameID::Set(p, r.m_wNameID);
    NameRecordLayout::Length::Set(p, static_cast<uint16_t>(nString));
    NameRecordLayout::StringOffset::Set(p, wOffset);
  }
  return true;
}

// The language tags again into pLangTags (their count, then their records),
// their strings stored after the records' ones.
bool WriteFittedLangTags(const CNameTableIn& in, CNameStorage* pStorage, uint8_t* pLangTags,
                         std::string* pstrError) {
  const uint16_t wStorage = NameHeaderLayout::StringOffset::Get(in.m_pTable);
  WriteBE16(pLangTags, static_cast<uint16_t>(in.m_aLangTags.size()));
  uint8_t* pTags = pLangTags + kLangTagCountSize;
  for (size_t i = 0; i < in.m_aLangTags.size(); ++i) {
    uint16_t wOffset = 0;
    if (!pStorage->Store(in.m_pTable + wStorage + in.m_aLangTags[i].second, in.m_aLangTags[i].first, &wOffset)) {
      *pstrError = "the fitted name table's strings would not fit its 16-bit offsets";
      return false;
    }
    LangTagRecordLayout::Length::Set(pTags + LangTagRecordLayout::kSize * i, in.m_aLangTags[i].first);
    LangTagRecordLayout::StringOffset::Set(pTags + LangTagRecordLayout::kSize * i, wOffset);
  }
  return true;
}

// The name table again: the same records in the same order, each string
// stored once after them (the fifth record stays the fifth: it is the font
// name).
bool WriteFittedNameTable(const CNameTableIn& in, const CFontFacts& installed, std::vector<uint8_t>* pabTable,
                          std::vector<std::string>* paLines, std::string* pstrError) {
  std::vector<uint8_t>& abTable = *pabTable;
  abTable.assign(in.m_nHeader, 0);
  CNameStorage storage;
  NameHeaderLayout::Format::Set(abTable.data(), in.m_wFormat);
  NameHeaderLayout::Count::Set(abTable.data(), static_cast<uint16_t>(in.m_aRecords.size()));
  NameHeaderLayout::StringOffset::Set(abTable.data(), static_cast<uint16_t>(std::min<size_t>(in.m_nHeader, 0xFFFF)));
  uint8_t* pRecords = abTable.data() + kNameHeaderSize;
  if (!WriteFittedRecords(in, installed, &storage, pRecords, paLines, pstrError)) return false;
  if (in.m_wFormat == 1 &&
      !WriteFittedLangTags(in, &storage, pRecords + kNameRecordSize * in.m_aRecords.size(), pstrError)) {
    return false;
  }
  if (in.m_nHeader > 0xFFFF) {
    *pstrError = "the fitted name table is too large for its 16-bit offsets";
    return false;
  }
  abTable.insert(abTable.end(), storage.Bytes().begin(), storage.Bytes().end());
  return true;
}

// The directory of the fitted font (at pOut, laid out as the revised font's):
// the name table's new checksum and length, the tables after its old padded
// end (qwOldEnd) moved by nShift; then head checkSumAdjustment computed again.
void FixFittedSums(const uint8_t* pRevised, const CFontFacts& revised, const CFontFacts::Table& name,
                   const std::vector<uint8_t>& abTable, uint64_t qwOldEnd, int64_t nShift,
                   std::vector<uint8_t>* pabOut) {
  std::vector<uint8_t>& out = *pabOut;
  for (const CFontFacts::Table& t : revised.m_aTables) {
    uint8_t* pRecord = out.data() + (DirectoryRecord(pRevised, t.m_nDirIndex) - pRevised);
    if (&t == &name) {
      DirectoryRecordLayout::Checksum::Set(pRecord, TableChecksum(abTable.data(), abTable.size()));
      DirectoryRecordLayout::Length::Set(pRecord, static_cast<uint32_t>(abTable.size()));
    } else if (t.m_dwOffset >= qwOldEnd) {
      DirectoryRecordLayout::Offset::Set(pRecord, static_cast<uint32_t>(t.m_dwOffset + nShift));
    }
  }
  const CFontFacts::Table* pHead = revised.Find("head");
  if (pHead != nullptr && pHead->m_dwLength >= Adjustment::kEnd) {
    const size_t nHead = pHead->m_dwOffset >= qwOldEnd ? pHead->m_dwOffset + nShift : pHead->m_dwOffset;
    const size_t nAdjustment = nHead + Adjustment::kOffset;
    Adjustment::Set(out.data() + nHead, kChecksumMagic - FileSumWithoutAdjustment(out.data(), out.size(), nAdjustment));
  }
}

// The file again: what lies before the name table as it is, the new table,
// then everything after the old table's padded end, moved.
bool LayOutFittedFont(const uint8_t* pRevised, size_t nRevised, const CFontFacts& revised,
                      const CFontFacts::Table& name, const std::vector<uint8_t>& abTable,
                      std::vector<uint8_t>* pabFitted, std::string* pstrError) {
  auto roundUp4 = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  const uint64_t qwOldEnd = name.m_dwOffset + roundUp4(name.m_dwLength);
  const uint64_t qwNewEnd = name.m_dwOffset + roundUp4(abTable.size());
  for (const CFontFacts::Table& t : revised.m_aTables) {
    if (&t != &name && t.m_dwOffset + uint64_t{t.m_dwLength} > name.m_dwOffset && t.m_dwOffset < qwOldEnd) {
      *pstrError = Printf("revised font: table '%s' shares bytes with the name table", ShowBytes(t.m_szTag, 4).c_str());
      return false;
    }
  }
  const uint64_t qwTail = qwOldEnd < nRevised ? nRevised - qwOldEnd : 0;
  if (qwNewEnd + qwTail > 0xFFFFFFFFu) {
    *pstrError = "the fitted font would be larger than 4 GB";
    return false;
  }
  std::vector<uint8_t>& out = *pabFitted;
  out.assign(pRevised, pRevised + name.m_dwOffset);
  out.insert(out.end(), abTable.begin(), abTable.end());
  out.resize(static_cast<size_t>(qwNewEnd), 0);
  if (qwTail) out.insert(out.end(), pRevised + qwOldEnd, pRevised + nRevised);
  const int64_t nShift = static_cast<int64_t>(qwNewEnd) - static_cast<int64_t>(qwOldEnd);
  FixFittedSums(pRevised, revised, name, abTable, qwOldEnd, nShift, &out);
  return true;
}

}  // namespace

bool FitLicenceSlots(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pRevised, size_t nRevised,
                     std::vector<uint8_t>* pabFitted, std::vector<std::string>* paLines,
                     std::string* pstrError) {
  CFontFacts installed, revised;
  if (!ReadFontFacts(pInstalled, nInstalled, "installed font", &installed, pstrError) ||
      !ReadFontFacts(pRevised, nRevised, "revised font", &revised, pstrError)) {
    return false;
  }
  if (!installed.m_bHasLicences) {
    *pstrError = "installed font has no licence strings (name ID 13, Macintosh and Windows)";
    return false;
  }
  const CFontFacts::Table* pName = revised.Find("name");
  if (pName == nullptr) {
    *pstrError = "revised font has no name table";
    return false;
  }
  // The table is written again where it lies: it must not share the header's
  // or the directory's bytes.
  const size_t nDirectoryEnd = kOffsetTableSize + kDirectoryRecordSize * revised.m_aTables.size();
  const CFontFacts::Table* pHeadTable = revised.Find("head");
  if (pName->m_dwOffset < nDirectoryEnd || (pHeadTable != nullptr && pHeadTable->m_dwOffset < nDirectoryEnd)) {
    *pstrError = "revised font: its name or head table overlaps the table directory";
    return false;
  }
  CNameTableIn in;
  std::vector<uint8_t> abTable;
  return ReadNameTableIn(pRevised + pName->m_dwOffset, pName->m_dwLength, &in, pstrError) &&
         WriteFittedNameTable(in, installed, &abTable, paLines, pstrError) &&
         LayOutFittedFont(pRevised, nRevised, revised, *pName, abTable, pabFitted, pstrError);
}
