// The hostile corpus: malformed installed fonts, each with the well-formed
// patch made for it, and malformed patches, each with the well-formed
// installed font it claims to fit (same font name and revision in its
// header, so that only the malformation can refuse it). One table drives the
// generator, the byte-level and whole revisions natively, fontpatch apply
// and the revisions under Wine; the manager tests that check more of an
// input than these columns say (its identity, its licence strings) take it
// from here by name.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "otf/OpenType.h"
#include "tests/support/FontBuilder.h"
#include "tests/manager/ManagerFixture.h"

namespace hostile {

using CBytes = std::vector<uint8_t>;

// Case i's patch is FONT_PA resource kFirstResource + i of the Windows test.
constexpr int kFirstResource = 4000;

struct CHostileCase {
  std::string m_strName;  // letters and digits only: a test and a file name
  CBytes m_abInstalled;
  CBytes m_abPatch;
  bool m_bRefused = true;  // only the well-formed pair is revised
  // What the engine answers: why it refuses, the code of the byte-level
  // revision (BuildRevisedBytes: 1 or 7), and the current percent of each
  // progress report a whole revision (Revise) makes, in order, until it gives
  // up (the last one is how far it got).
  ERefusal m_eReason = ERefusal::kNone;
  int m_nBuildCode = 0;
  std::vector<int> m_anReports;
  // The revised font of a case that is revised; empty: the fixture's.
  CBytes m_abExpected;
};

// The revised font a revised case gives.
inline CBytes ExpectedOf(const CHostileCase& c) {
  return c.m_abExpected.empty() ? mfx::MakeFixture().Expected() : c.m_abExpected;
}

// The expected columns of a refused case.
struct CExpect {
  ERefusal m_eReason;
  int m_nBuildCode;
  std::vector<int> m_anReports;
};

// The steps a whole revision reports, in order: the file read, its offset
// table, its tags, the patch opened and loaded, the licence strings, the
// checksums, the temporary file and the copy.
inline const std::vector<int>& AllReports() {
  static const std::vector<int> an = {10, 20, 30, 40, 55, 65, 75, 90, 100};
  return an;
}

// Every step up to and including nLast.
inline std::vector<int> ReportsTo(int nLast) {
  std::vector<int> an;
  for (int n : AllReports()) {
    if (n <= nLast) an.push_back(n);
  }
  return an;
}

// A refused offset table: the file read and the tags step, but no report of
// the offset table itself.
inline std::vector<int> OffsetTableRefused() { return {10, 30}; }

// The directory record of the first table tagged pszTag.
inline size_t RecordAt(const CBytes& abFont, const char* pszTag) {
  for (size_t i = 0; i < ReadBE16(&abFont[4]); ++i) {
    if (std::memcmp(&abFont[12 + 16 * i], pszTag, 4) == 0) return 12 + 16 * i;
  }
  return SIZE_MAX;
}

inline size_t TableAt(const CBytes& abFont, const char* pszTag) { return ReadBE32(&abFont[RecordAt(abFont, pszTag) + 8]); }

// A revised font laid out again by hand, for the cases whose patch leaves
// zero runs to the fill: nZeros zero bytes put in at nAt, every table from
// there on moved by as much.
inline void InsertZerosAt(CBytes* pab, size_t nAt, size_t nZeros) {
  pab->insert(pab->begin() + static_cast<std::ptrdiff_t>(nAt), nZeros, 0);
  for (size_t i = 0; i < ReadBE16(&(*pab)[4]); ++i) {
    const size_t r = 12 + 16 * i;
    if (ReadBE32(&(*pab)[r + 8]) >= nAt) WriteBE32(&(*pab)[r + 8], static_cast<uint32_t>(ReadBE32(&(*pab)[r + 8]) + nZeros));
  }
}

// head's checkSumAdjustment for the font as it now is.
inline void FixAdjustment(CBytes* pab) {
  const size_t nHead = TableAt(*pab, "head");
  WriteBE32(&(*pab)[nHead + 8], 0);
  WriteBE32(&(*pab)[nHead + 8], 0xB1B0AFBA - TableChecksum(pab->data(), pab->size()));
}

// The patch entry, and the difference block of the entry, tagged pszTag.
inline size_t EntryAt(const CBytes& abPatch, const char* pszTag) {
  return mfx::PatchEntryAt(mfx::PatchEntryIndex(abPatch, pszTag));
}
inline size_t BlockAt(const CBytes& abPatch, const char* pszTag) { return ReadBE32(&abPatch[EntryAt(abPatch, pszTag) + 6]); }

inline void Put32(CBytes* pab, size_t nAt, uint32_t dw) { WriteBE32(&(*pab)[nAt], dw); }
inline void Put16(CBytes* pab, size_t nAt, uint16_t w) { WriteBE16(&(*pab)[nAt], w); }

// The revised CFF table of the fixture: 301 installed bytes, byte 100
// changed and 17 bytes inserted at 200. Its block is two copies (the 100
// bytes before the change, the 101 after the insertion, to 217) and one
// insert of 117 bytes at 100:
//   +0 copy count, +4 copy 0 (source, length, destination), +16 copy 1,
//   +28 insert count, +32 insert 0 destination, +36 its length, +40 data.
constexpr size_t kCopyCount = 0, kCopy0 = 4, kCopy1 = 16, kInsertCount = 28, kInsert0 = 32;

inline std::vector<CHostileCase> MakeHostileCases() {
  const mfx::CFixture fixture = mfx::MakeFixture();
  const CBytes abFont = fixture.Installed();
  const CBytes abPatch = mfx::MakePatch(fixture);
  const size_t nTables = ReadBE16(&abFont[4]);
  const uint32_t dwRevisedLength = ReadBE32(&abPatch[mfx::kPatchRevisedLengthAt]);

  std::vector<CHostileCase> aCases;
  aCases.push_back({"WellFormed", abFont, abPatch, false, ERefusal::kNone, 0, AllReports(), {}});

  // Installed fonts, each with the patch made for the well-formed one.
  auto font = [&](const char* pszName, const CExpect& expect, const std::function<void(CBytes*)>& fnBreak) {
    CBytes ab = abFont;
    fnBreak(&ab);
    aCases.push_back({std::string("Font") + pszName, ab, abPatch, true, expect.m_eReason, expect.m_nBuildCode,
                      expect.m_anReports, {}});
  };
  // Installed fonts rebuilt from changed tables.
  auto rebuilt = [&](const char* pszName, const CExpect& expect, const std::function<void(mfx::CFixture*)>& fnChange) {
    mfx::CFixture f = mfx::MakeFixture();
    fnChange(&f);
    aCases.push_back({std::string("Font") + pszName, f.Installed(), abPatch, true, expect.m_eReason, expect.m_nBuildCode,
                      expect.m_anReports, {}});
  };
  auto names = [](std::vector<fixture::CNameRecordSpec> aRecords) {
    return [aRecords](mfx::CFixture* f) { *mfx::FindTable(f->m_aInstalled, "name") = fixture::MakeNameTable(aRecords); };
  };
  const std::string strFull = fixture.m_strFullName;
  using fixture::MacName;
  using fixture::WinName;

  font("Empty", {ERefusal::kFontEmpty, 1, {}}, [](CBytes* p) { p->clear(); });
  font("ElevenBytes", {ERefusal::kFontShorterThanHeader, 1, OffsetTableRefused()}, [](CBytes* p) { p->resize(11); });
  font("TrueTypeMagic", {ERefusal::kFontNotCff, 1, OffsetTableRefused()}, [](CBytes* p) { Put32(p, 0, 0x00010000); });
  font("CollectionMagic", {ERefusal::kFontNotCff, 1, OffsetTableRefused()}, [](CBytes* p) { std::memcpy(p->data(), "ttcf", 4); });
  font("NumTablesPastTheEnd", {ERefusal::kFontDirectoryPastEnd, 1, OffsetTableRefused()}, [](CBytes* p) { Put16(p, 4, 0xFFFF); });
  font("DirectoryCutShort", {ERefusal::kFontDirectoryPastEnd, 1, OffsetTableRefused()}, [nTables](CBytes* p) { p->resize(12 + 16 * nTables - 1); });
  font("TableAtTheEnd", {ERefusal::kFontTableOutsideFile, 1, ReportsTo(20)}, [](CBytes* p) { Put32(p, RecordAt(*p, "CFF ") + 8, static_cast<uint32_t>(p->size())); });
  font("TableOneBytePastTheEnd", {ERefusal::kFontTableOutsideFile, 1, ReportsTo(20)}, [](CBytes* p) {
    const size_t nRecord = RecordAt(*p, "post");
    Put32(p, nRecord + 12, static_cast<uint32_t>(p->size() - ReadBE32(&(*p)[nRecord + 8]) + 1));
  });
  font("TableOffsetWraps", {ERefusal::kFontTableOutsideFile, 1, ReportsTo(20)}, [](CBytes* p) {
    Put32(p, RecordAt(*p, "hmtx") + 8, 0xFFFFFFF0);
    Put32(p, RecordAt(*p, "hmtx") + 12, 0x20);
  });
  font("TableLength80000000", {ERefusal::kFontTableOutsideFile, 1, ReportsTo(20)}, [](CBytes* p) { Put32(p, RecordAt(*p, "cmap") + 12, 0x80000000); });
  // Offset and length past 2 GiB together, the length alone not.
  font("TableLength7FFFFFF0", {ERefusal::kFontTableOutsideFile, 1, ReportsTo(20)}, [](CBytes* p) { Put32(p, RecordAt(*p, "cmap") + 12, 0x7FFFFFF0); });
  font("UnknownTag", {ERefusal::kFontUnknownTag, 1, ReportsTo(20)}, [](CBytes* p) { std::memcpy(&(*p)[RecordAt(*p, "hmtx")], "DSIG", 4); });
  font("TagInOtherCase", {ERefusal::kFontUnknownTag, 1, ReportsTo(20)}, [](CBytes* p) { std::memcpy(&(*p)[RecordAt(*p, "hmtx")], "HMTX", 4); });
  font("NameCountPastTheTable", {ERefusal::kFontNoLicence, 1, ReportsTo(30)}, [](CBytes* p) { Put16(p, TableAt(*p, "name") + 2, 0xFFFF); });
  font("NameStringsOutsideTheTable", {ERefusal::kFontNoLicence, 1, ReportsTo(30)}, [](CBytes* p) { Put16(p, TableAt(*p, "name") + 4, 0xFF00); });
  // The Macintosh licence string (seventh record) pointing past the table.
  font("NameRecordStringOutsideTheTable", {ERefusal::kFontNoLicence, 1, ReportsTo(30)}, [](CBytes* p) { Put16(p, TableAt(*p, "name") + 6 + 12 * 6 + 10, 0xFFF0); });
  font("NameTableShorterThanItsHeader", {ERefusal::kFontNoLicence, 1, ReportsTo(30)}, [](CBytes* p) { Put32(p, RecordAt(*p, "name") + 12, 4); });
  rebuilt("HeadShorterThan54", {ERefusal::kFontNoIdentity, 1, ReportsTo(55)}, [](mfx::CFixture* f) { mfx::FindTable(f->m_aInstalled, "head")->resize(50); });
  font("NoHeadTable", {ERefusal::kFontNoIdentity, 1, ReportsTo(55)}, [](CBytes* p) { std::memcpy(&(*p)[RecordAt(*p, "head")], "VORG", 4); });
  rebuilt("NoMacintoshLicence", {ERefusal::kFontNoLicence, 1, ReportsTo(30)},
          names({MacName(0, "C"), MacName(1, "F"), MacName(2, "R"), MacName(3, "U"), MacName(4, strFull),
                 WinName(13, "Windows licence")}));
  rebuilt("WindowsLicenceOnlyJapanese", {ERefusal::kFontNoLicence, 1, ReportsTo(30)},
          names({MacName(0, "C"), MacName(1, "F"), MacName(2, "R"), MacName(3, "U"), MacName(4, strFull),
                 MacName(13, "Mac licence"), WinName(13, "Windows licence", 0x0411)}));
  rebuilt("NoLicences", {ERefusal::kFontNoLicence, 1, ReportsTo(30)}, names({MacName(0, "C"), MacName(1, "F"), MacName(2, "R"), MacName(3, "U"), MacName(4, strFull)}));
  rebuilt("FewerThanFiveNames", {ERefusal::kFontNoIdentity, 1, ReportsTo(55)},
          names({MacName(4, strFull), MacName(13, "Mac licence"), WinName(13, "Windows licence")}));
  // Four records, both licences among them: still no fifth.
  rebuilt("FourNames", {ERefusal::kFontNoIdentity, 1, ReportsTo(55)},
          names({MacName(0, "C"), MacName(1, "F"), MacName(13, "Mac licence"), WinName(13, "Windows licence")}));
  // The fifth record a Windows one: its UTF-16 string is no font name.
  rebuilt("FifthNameWindows", {ERefusal::kFontNoIdentity, 1, ReportsTo(55)},
          names({MacName(0, "C"), MacName(1, "F"), MacName(2, "R"), MacName(3, "U"), WinName(4, strFull),
                 MacName(13, "Mac licence"), WinName(13, "Windows licence")}));
  // Another release under the same name: the patch is not for it.
  rebuilt("OtherRevision", {ERefusal::kFontNotThePatchFont, 1, ReportsTo(55)},
          [](mfx::CFixture* f) { *mfx::FindTable(f->m_aInstalled, "head") = mfx::HeadTable(0x00011000, 0); });
  // No head table in the installed font, nor in the patch made for it: no
  // revision to match the patch with.
  {
    mfx::CFixture f = mfx::MakeFixture();
    for (mfx::CTables* pTables : {&f.m_aInstalled, &f.m_aRevised}) {
      for (auto it = pTables->begin(); it != pTables->end(); ++it) {
        if (it->first == "head") {
          pTables->erase(it);
          break;
        }
      }
    }
    aCases.push_back({"FontAndPatchWithoutHead", f.Installed(), mfx::MakePatch(f), true, ERefusal::kFontNoIdentity, 1,
                      ReportsTo(55), {}});
  }

  // 2,000 directory records naming one 4 MiB name table of 65,535 empty
  // records: trying each record must not decode the whole table each time.
  {
    CBytes ab(12 + 16 * 2000, 0);
    Put32(&ab, 0, kSfntVersionCff);
    Put16(&ab, 4, 2000);
    const uint32_t dwTable = static_cast<uint32_t>(ab.size());
    const uint32_t dwLength = 4u << 20;
    for (size_t i = 0; i < 2000; ++i) {
      std::memcpy(&ab[12 + 16 * i], "name", 4);
      Put32(&ab, 12 + 16 * i + 8, dwTable);
      Put32(&ab, 12 + 16 * i + 12, dwLength);
    }
    ab.resize(dwTable + dwLength, 0);
    Put16(&ab, dwTable + 2, 0xFFFF);
    aCases.push_back({"FontOneNameTable2000Times", ab, abPatch, true, ERefusal::kFontNoLicence, 1, ReportsTo(30), {}});
  }

  // Patches, each with the well-formed installed font.
  auto patch = [&](const char* pszName, const CExpect& expect, const std::function<void(CBytes*)>& fnBreak) {
    CBytes ab = abPatch;
    fnBreak(&ab);
    aCases.push_back({std::string("Patch") + pszName, abFont, ab, true, expect.m_eReason, expect.m_nBuildCode,
                      expect.m_anReports, {}});
  };
  // Patches made from changed revised tables.
  auto remade = [&](const char* pszName, const CExpect& expect, const std::function<void(mfx::CFixture*)>& fnChange) {
    mfx::CFixture f = mfx::MakeFixture();
    fnChange(&f);
    aCases.push_back({std::string("Patch") + pszName, abFont, mfx::MakePatch(f), true, expect.m_eReason, expect.m_nBuildCode,
                      expect.m_anReports, {}});
  };
  auto entry = [](const char* pszTag, size_t nField, uint32_t dw) {
    return [=](CBytes* p) {
      const size_t e = EntryAt(*p, pszTag);
      if (nField == 4) {
        (*p)[e + 4] = static_cast<uint8_t>(dw);
      } else {
        Put32(p, e + nField, dw);
      }
    };
  };
  auto block = [](size_t nField, uint32_t dw) { return [=](CBytes* p) { Put32(p, BlockAt(*p, "CFF ") + nField, dw); }; };
  constexpr size_t kDirIndex = 4, kDiffOffset = 6, kLength = 10, kOffset = 14;

  // Header.
  patch("Empty", {ERefusal::kPatchEmpty, 7, ReportsTo(40)}, [](CBytes* p) { p->clear(); });
  patch("ShorterThanItsHeader", {ERefusal::kPatchShorterThanHeader, 7, ReportsTo(40)}, [](CBytes* p) { p->resize(52); });
  patch("OtherMagic", {ERefusal::kPatchNotAPatch, 7, ReportsTo(40)}, [](CBytes* p) { (*p)[3] = 'X'; });
  patch("OtherFontName", {ERefusal::kFontNotThePatchFont, 1, ReportsTo(55)}, [](CBytes* p) { (*p)[4] ^= 0x20; });
  patch("FontNameWithoutZero", {ERefusal::kFontNotThePatchFont, 1, ReportsTo(55)}, [](CBytes* p) { std::memset(p->data() + 4, 'F', 32); });
  patch("OtherRevision", {ERefusal::kFontNotThePatchFont, 1, ReportsTo(55)}, [](CBytes* p) { Put32(p, 36, 0x00010001); });
  patch("RevisedFontLengthZero", {ERefusal::kPatchFontShorterThanDirectory, 1, ReportsTo(55)}, [](CBytes* p) { Put32(p, mfx::kPatchRevisedLengthAt, 0); });
  patch("RevisedFontLengthInsideTheDirectory", {ERefusal::kPatchFontShorterThanDirectory, 1, ReportsTo(55)},
        [nTables](CBytes* p) { Put32(p, mfx::kPatchRevisedLengthAt, static_cast<uint32_t>(12 + 16 * nTables - 1)); });
  patch("RevisedFontLengthShort", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, [dwRevisedLength](CBytes* p) { Put32(p, mfx::kPatchRevisedLengthAt, dwRevisedLength - 4); });
  patch("TableCountZero", {ERefusal::kPatchTableCount, 1, ReportsTo(55)}, [](CBytes* p) { (*p)[mfx::kPatchTableCountAt] = 0; });
  patch("TableCountOneLess", {ERefusal::kPatchTableCount, 1, ReportsTo(55)}, [](CBytes* p) { --(*p)[mfx::kPatchTableCountAt]; });
  patch("TableCountOneMore", {ERefusal::kPatchTableCount, 1, ReportsTo(55)}, [](CBytes* p) { ++(*p)[mfx::kPatchTableCountAt]; });
  patch("TableCount255", {ERefusal::kPatchEntriesPastEnd, 7, ReportsTo(40)}, [](CBytes* p) { (*p)[mfx::kPatchTableCountAt] = 255; });
  patch("EntriesPastTheEnd", {ERefusal::kPatchEntriesPastEnd, 7, ReportsTo(40)}, [](CBytes* p) { p->resize(mfx::PatchEntryAt(5) + 7); });

  // Entries.
  patch("DifferenceOffsetAtTheEnd", {ERefusal::kPatchDifferenceOffset, 7, ReportsTo(40)}, [](CBytes* p) { Put32(p, EntryAt(*p, "CFF ") + kDiffOffset, static_cast<uint32_t>(p->size())); });
  patch("DifferenceOffset7FFFFFFF", {ERefusal::kPatchDifferenceOffset, 7, ReportsTo(40)}, entry("CFF ", kDiffOffset, 0x7FFFFFFF));
  patch("DifferenceOffset80000000", {ERefusal::kPatchDifferenceOffset, 7, ReportsTo(40)}, entry("CFF ", kDiffOffset, 0x80000000));
  patch("DifferenceOffsetFFFFFFFF", {ERefusal::kPatchDifferenceOffset, 7, ReportsTo(40)}, entry("maxp", kDiffOffset, 0xFFFFFFFF));
  patch("DifferenceOffsetInsideTheHeader", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, entry("CFF ", kDiffOffset, 1));
  patch("DirectoryIndexDuplicate", {ERefusal::kPatchDirectoryIndex, 1, ReportsTo(55)}, entry("post", kDirIndex, 0));
  patch("DirectoryIndexMissing", {ERefusal::kPatchDirectoryIndex, 1, ReportsTo(55)}, entry("post", kDirIndex, static_cast<uint32_t>(nTables)));
  patch("DirectoryIndex255", {ERefusal::kPatchDirectoryIndex, 1, ReportsTo(55)}, entry("cmap", kDirIndex, 255));
  patch("TagOfNoInstalledTable", {ERefusal::kPatchTagNotInFont, 1, ReportsTo(55)}, [](CBytes* p) { std::memcpy(&(*p)[EntryAt(*p, "hhea")], "VORG", 4); });
  patch("TagTwice", {ERefusal::kPatchTableTwice, 1, ReportsTo(55)}, [](CBytes* p) { std::memcpy(&(*p)[EntryAt(*p, "hhea")], "hmtx", 4); });
  patch("TagInOtherCase", {ERefusal::kPatchTagNotInFont, 1, ReportsTo(55)}, [](CBytes* p) { std::memcpy(&(*p)[EntryAt(*p, "CFF ")], "cff ", 4); });
  patch("RevisedOffsetAtTheEnd", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, [dwRevisedLength](CBytes* p) { Put32(p, EntryAt(*p, "post") + kOffset, dwRevisedLength); });
  patch("RevisedRangeOneBytePastTheEnd", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, [dwRevisedLength](CBytes* p) {
    const size_t e = EntryAt(*p, "maxp");
    Put32(p, e + kOffset, dwRevisedLength - ReadBE32(&(*p)[e + kLength]) + 1);
  });
  patch("RevisedOffsetFFFFFFFF", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, entry("CFF ", kOffset, 0xFFFFFFFF));
  patch("RevisedLength7FFFFFFF", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, entry("CFF ", kLength, 0x7FFFFFFF));
  patch("RevisedLength80000000", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, entry("CFF ", kLength, 0x80000000));
  patch("RevisedLengthFFFFFFFF", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, entry("CFF ", kLength, 0xFFFFFFFF));
  patch("RevisedLengthPastTheFont", {ERefusal::kPatchTableOutsideFont, 1, ReportsTo(55)}, [dwRevisedLength](CBytes* p) { Put32(p, EntryAt(*p, "CFF ") + kLength, dwRevisedLength); });

  // Difference blocks (the CFF block, see above).
  patch("CopyCount7FFFFFFF", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kCopyCount, 0x7FFFFFFF));
  // 0x80000000 copies are none: the insert count is read in their place, and
  // here it promises more records than the patch holds.
  patch("CopyCount80000000", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, [](CBytes* p) {
    Put32(p, BlockAt(*p, "CFF ") + kCopyCount, 0x80000000);
    Put32(p, BlockAt(*p, "CFF ") + kCopy0, 0x00010000);
  });
  patch("CopyRecordsPastTheEnd", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kCopyCount, 0x00100000));
  patch("InsertCount7FFFFFFF", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kInsertCount, 0x7FFFFFFF));
  patch("InsertRecordsPastTheEnd", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kInsertCount, 0x00010000));
  patch("InsertLength7FFFFFFF", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kInsert0 + 4, 0x7FFFFFFF));
  patch("InsertLength80000000", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kInsert0 + 4, 0x80000000));
  patch("InsertLengthFFFFFFFF", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, block(kInsert0 + 4, 0xFFFFFFFF));
  patch("CutInsideTheLastBlock", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, [](CBytes* p) { p->pop_back(); });
  patch("CutInsideTheFirstBlock", {ERefusal::kPatchRecordsPastEnd, 7, ReportsTo(40)}, [](CBytes* p) { p->resize(BlockAt(*p, "CFF ") + kInsert0 + 20); });
  patch("CopySourcePastTheTable", {ERefusal::kPatchCopyOutsideTable, 1, ReportsTo(55)}, block(kCopy0 + 4, 302));
  patch("CopySourceWraps", {ERefusal::kPatchCopyOutsideTable, 1, ReportsTo(55)}, [](CBytes* p) {
    Put32(p, BlockAt(*p, "CFF ") + kCopy0, 0xFFFFFFFF);
    Put32(p, BlockAt(*p, "CFF ") + kCopy0 + 4, 2);
  });
  patch("CopyLength80000000", {ERefusal::kPatchRecordOutsideTable, 7, ReportsTo(40)}, block(kCopy1 + 4, 0x80000000));
  patch("CopyDestinationPastTheTable", {ERefusal::kPatchRecordOutsideTable, 7, ReportsTo(40)}, block(kCopy1 + 8, 217 + 4));
  patch("CopyDestinationWraps", {ERefusal::kPatchRecordOutsideTable, 7, ReportsTo(40)}, block(kCopy1 + 8, 0xFFFFFFF0));
  patch("InsertDestinationPastTheTable", {ERefusal::kPatchRecordOutsideTable, 7, ReportsTo(40)}, block(kInsert0, 100 + 104));
  patch("InsertDestinationWraps", {ERefusal::kPatchRecordOutsideTable, 7, ReportsTo(40)}, block(kInsert0, 0xFFFFFFF0));

  // Revised tables placed over each other, over the offset table or over the
  // directory (the word sum would still hold: nothing else catches them).
  auto entryField = [](const CBytes& ab, const char* pszTag, size_t nField) {
    return ReadBE32(&ab[EntryAt(ab, pszTag) + nField]);
  };
  patch("TablesOverlap", {ERefusal::kPatchTablesOverlap, 1, ReportsTo(55)}, [&](CBytes* p) { Put32(p, EntryAt(*p, "post") + kOffset, entryField(*p, "maxp", kOffset)); });
  patch("TablesOverlapByOneByte", {ERefusal::kPatchTablesOverlap, 1, ReportsTo(55)}, [&](CBytes* p) {
    // The table placed last moved back by one byte into the one before it.
    const size_t nCount = (*p)[mfx::kPatchTableCountAt];
    size_t nLast = 0, nBefore = 0;
    for (size_t i = 0; i < nCount; ++i) {
      if (ReadBE32(&(*p)[mfx::PatchEntryAt(i) + kOffset]) > ReadBE32(&(*p)[mfx::PatchEntryAt(nLast) + kOffset])) nLast = i;
    }
    for (size_t i = 0; i < nCount; ++i) {
      const uint32_t dw = ReadBE32(&(*p)[mfx::PatchEntryAt(i) + kOffset]);
      if (i != nLast && dw > ReadBE32(&(*p)[mfx::PatchEntryAt(nBefore) + kOffset])) nBefore = i;
    }
    const size_t b = mfx::PatchEntryAt(nBefore);
    Put32(p, mfx::PatchEntryAt(nLast) + kOffset, ReadBE32(&(*p)[b + kOffset]) + ReadBE32(&(*p)[b + kLength]) - 1);
  });
  patch("TableOverTheOffsetTable", {ERefusal::kPatchTablesOverlap, 1, ReportsTo(55)}, entry("hhea", kOffset, 0));
  patch("TableOverTheDirectory", {ERefusal::kPatchTablesOverlap, 1, ReportsTo(55)}, entry("hhea", kOffset, 12 + 16));
  patch("TableOverTheDirectoryEnd", {ERefusal::kPatchTablesOverlap, 1, ReportsTo(55)}, entry("hhea", kOffset, static_cast<uint32_t>(12 + 16 * nTables - 2)));

  // Fonts longer than their last table, or than a font can be: refused
  // before anything the size of the claim is allocated (the native test
  // caps allocations).
  patch("RevisedFontLongerThanItsTables", {ERefusal::kPatchFontLongerThanTables, 1, ReportsTo(55)},
        [dwRevisedLength](CBytes* p) { Put32(p, mfx::kPatchRevisedLengthAt, dwRevisedLength + 4); });
  // A font longer than the program reads: refused before any zero of it is
  // laid, however far its last table lies.
  patch("ClaimsA4GiBFontAndTable", {ERefusal::kPatchFontLongerThanTables, 1, ReportsTo(55)}, [](CBytes* p) {
    Put32(p, mfx::kPatchRevisedLengthAt, 0xFFFFFFF0);
    Put32(p, EntryAt(*p, "CFF ") + kOffset, 0x0FFFFFF0);
    Put32(p, EntryAt(*p, "CFF ") + kLength, 0xF0000000);
  });
  // Zero runs left to the fill: bytes no record covers stay zero (a changed
  // table's tail, a gap between tables, a changed table without records).
  // Each is revised, into the font laid out by hand here.
  const CBytes abExpected = fixture.Expected();
  auto zeroFill = [&](const char* pszName, const std::function<void(CBytes*, CBytes*)>& fnChange) {
    CBytes abP = abPatch, abE = abExpected;
    fnChange(&abP, &abE);
    FixAdjustment(&abE);
    aCases.push_back({std::string("Patch") + pszName, abFont, abP, false, ERefusal::kNone, 0, AllReports(), abE});
  };
  zeroFill("ZeroTailOfAChangedTable", [&](CBytes* p, CBytes* e) {
    // The CFF table 64 bytes longer than its records fill; the font grows
    // with it and the tables after it move.
    const uint32_t dwOffset = entryField(*p, "CFF ", kOffset), dwLength = entryField(*p, "CFF ", kLength);
    Put32(p, EntryAt(*p, "CFF ") + kLength, dwLength + 64);
    Put32(p, mfx::kPatchRevisedLengthAt, ReadBE32(&(*p)[mfx::kPatchRevisedLengthAt]) + 64);
    for (size_t i = 0; i < (*p)[mfx::kPatchTableCountAt]; ++i) {
      const size_t n = mfx::PatchEntryAt(i);
      if (ReadBE32(&(*p)[n + kOffset]) > dwOffset) Put32(p, n + kOffset, ReadBE32(&(*p)[n + kOffset]) + 64);
    }
    InsertZerosAt(e, dwOffset + ((dwLength + 3) & ~3u), 64);
    Put32(e, RecordAt(*e, "CFF ") + 12, dwLength + 64);
  });
  zeroFill("LastTableFarAway", [&](CBytes* p, CBytes* e) {
    // A 4 MiB font of zeros but for its tables at both ends.
    const uint32_t dwFar = 4u << 20;
    const size_t nCount = (*p)[mfx::kPatchTableCountAt];
    size_t nLast = 0;
    for (size_t i = 0; i < nCount; ++i) {
      if (ReadBE32(&(*p)[mfx::PatchEntryAt(i) + kOffset]) > ReadBE32(&(*p)[mfx::PatchEntryAt(nLast) + kOffset])) nLast = i;
    }
    const size_t n = mfx::PatchEntryAt(nLast);
    const uint32_t dwOld = ReadBE32(&(*p)[n + kOffset]);
    const uint32_t dwNew = dwFar - ((ReadBE32(&(*p)[n + kLength]) + 3) & ~3u);
    Put32(p, n + kOffset, dwNew);
    Put32(p, mfx::kPatchRevisedLengthAt, dwFar);
    InsertZerosAt(e, dwOld, dwNew - dwOld);
  });
  // An empty block (no copies, no inserts) at the patch's end: the tables
  // that name it are zeros of their revised length.
  auto emptyBlockFor = [&](CBytes* p, CBytes* e, std::vector<const char*> apszTags) {
    const uint32_t dwBlock = static_cast<uint32_t>(p->size());
    p->resize(p->size() + 8, 0);
    for (const char* pszTag : apszTags) {
      const size_t r = RecordAt(*e, pszTag);
      const uint32_t dwLength = ReadBE32(&(*e)[r + 12]);
      Put32(p, EntryAt(*p, pszTag) + kDiffOffset, dwBlock);
      Put32(p, EntryAt(*p, pszTag) + kLength, dwLength);
      std::fill(e->begin() + ReadBE32(&(*e)[r + 8]), e->begin() + ReadBE32(&(*e)[r + 8]) + dwLength, 0);
      Put32(e, r + 4, 0);
    }
  };
  zeroFill("ChangedTableWithoutRecords", [&](CBytes* p, CBytes* e) { emptyBlockFor(p, e, {"post"}); });
  // Entries naming one block: read once, laid for each.
  zeroFill("TwoEntriesShareOneBlock", [&](CBytes* p, CBytes* e) { emptyBlockFor(p, e, {"post", "hmtx"}); });
  // A block whose records run into the next block's start: no writer lays
  // blocks over each other, and reading both would read bytes twice.
  patch("BlocksOverlap", {ERefusal::kPatchBlocksOverlap, 7, ReportsTo(40)},
        [](CBytes* p) { Put32(p, EntryAt(*p, "post") + kDiffOffset, static_cast<uint32_t>(BlockAt(*p, "CFF ") + 12)); });

  // Revised tables the assembly must not write past.
  remade("RevisedNameRecordOutsideTheTable", {ERefusal::kRevisedNameMalformed, 1, ReportsTo(65)}, [](mfx::CFixture* f) {
    CBytes* pName = mfx::FindTable(f->m_aRevised, "name");
    Put16(pName, 6 + 12 * 6 + 10, 0xFFF0);  // the Macintosh licence string
  });
  remade("RevisedNameCountPastTheTable", {ERefusal::kRevisedNameMalformed, 1, ReportsTo(65)},
         [](mfx::CFixture* f) { Put16(mfx::FindTable(f->m_aRevised, "name"), 2, 0x0FFF); });
  remade("RevisedNameStringsOutsideTheTable", {ERefusal::kRevisedNameMalformed, 1, ReportsTo(65)},
         [](mfx::CFixture* f) { Put16(mfx::FindTable(f->m_aRevised, "name"), 4, 0xFFF0); });  // stringOffset
  remade("RevisedNameShorterThanItsHeader", {ERefusal::kRevisedNameMalformed, 1, ReportsTo(55)}, [](mfx::CFixture* f) { mfx::FindTable(f->m_aRevised, "name")->resize(4); });
  remade("RevisedHeadShorterThan12", {ERefusal::kRevisedHeadShort, 1, ReportsTo(65)}, [](mfx::CFixture* f) { mfx::FindTable(f->m_aRevised, "head")->resize(8); });
  // Half of checkSumAdjustment inside the table.
  remade("RevisedHeadCutInsideItsAdjustment", {ERefusal::kRevisedHeadShort, 1, ReportsTo(65)},
         [](mfx::CFixture* f) { mfx::FindTable(f->m_aRevised, "head")->resize(10); });
  return aCases;
}

// The corpus, made once per program.
inline const std::vector<CHostileCase>& Corpus() {
  static const std::vector<CHostileCase> aCases = MakeHostileCases();
  return aCases;
}

// The case named strName; null when there is none.
inline const CHostileCase* FindCase(const std::string& strName) {
  for (const CHostileCase& c : Corpus()) {
    if (c.m_strName == strName) return &c;
  }
  return nullptr;
}

}  // namespace hostile
