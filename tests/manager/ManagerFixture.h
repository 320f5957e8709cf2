// Fixtures of the revision manager tests: an installed font, the revised font
// a release would ship, the patch between them (written by the core's patch
// writer), and the font the revision must produce: the revised font carrying
// the installed font's licence strings, every checksum recomputed by the
// fixture builder on its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "revise/PatchWriter.h"
#include "tests/support/FontBuilder.h"

namespace mfx {

using CTables = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline std::vector<uint8_t> BuildFont(const CTables& aTables, uint32_t dwSfntVersion = kSfntVersionCff) {
  fixture::CFontBuilder builder;
  builder.m_dwSfntVersion = dwSfntVersion;
  for (const auto& t : aTables) builder.Add(t.first.c_str(), t.second);
  return builder.Build();
}

inline std::vector<uint8_t>* FindTable(CTables& aTables, const std::string& strTag) {
  for (auto& t : aTables) {
    if (t.first == strTag) return &t.second;
  }
  return nullptr;
}

// Bytes of a licence text of exactly n bytes (a serial number, then filler).
inline std::vector<uint8_t> Licence(const std::string& strSerial, size_t n) {
  std::vector<uint8_t> ab(n);
  for (size_t i = 0; i < n; ++i) ab[i] = static_cast<uint8_t>(i < strSerial.size() ? strSerial[i] : 'a' + i % 26);
  return ab;
}

inline std::vector<uint8_t> Resized(std::vector<uint8_t> ab, size_t n) {
  ab.resize(n, 0);
  return ab;
}

// A name table whose fifth record is the full name; name ID 13 for Macintosh,
// Windows 0x0409 and, optionally, Windows 0x0411.
inline std::vector<uint8_t> NameTable(const std::string& strFullName, const std::string& strVersion,
                                      const std::vector<uint8_t>& abMac, const std::vector<uint8_t>& abWin,
                                      const std::vector<uint8_t>* pabWinJa = nullptr) {
  using fixture::MacName;
  using fixture::WinName;
  std::vector<fixture::CNameRecordSpec> aNames = {
      MacName(0, "Copyright"), MacName(1, "Fixture Sans"), MacName(2, "Regular"),
      MacName(3, "Unique " + strVersion), MacName(4, strFullName), MacName(5, strVersion),
      {1, 0, 0, 13, abMac},   WinName(1, "Fixture Sans"),  WinName(4, strFullName),
      {3, 1, 0x0409, 13, abWin},
  };
  if (pabWinJa != nullptr) aNames.push_back({3, 1, 0x0411, 13, *pabWinJa});
  return fixture::MakeNameTable(aNames);
}

struct CLicenceLengths {
  size_t m_nInstalledMac = 40;
  size_t m_nInstalledWin = 300;  // longer than 255: held at its real length
  size_t m_nRevisedMac = 64;
  size_t m_nRevisedWin = 128;
  bool m_bJapaneseRecord = false;  // revised name table has a 0x0411 record too
};

struct CFixture {
  std::string m_strFullName = "FixtureSans-Regular";
  uint32_t m_dwInstalledRevision = 0x00010000;
  uint32_t m_dwRevisedRevision = 0x00018000;
  CTables m_aInstalled;  // in the installed font's directory order
  CTables m_aRevised;    // ascending tag order, the layout the patch writer gives
  CTables m_aExpected;   // m_aRevised with the installed licence strings

  std::vector<uint8_t> Installed() const { return BuildFont(m_aInstalled); }
  std::vector<uint8_t> Expected() const { return BuildFont(m_aExpected); }
};

inline std::vector<uint8_t> HeadTable(uint32_t dwRevision, uint32_t dwStaleAdjustment) {
  std::vector<uint8_t> ab = fixture::MakeHeadTable(dwRevision);
  WriteBE32(&ab[8], dwStaleAdjustment);
  return ab;
}

// Installed font with tables in a directory order of its own ("name" first),
// revised font in tag order: CFF grown and changed, head with a new revision
// (and a stale checkSumAdjustment in the inserted bytes), name with a new
// version and the release's own licence strings, the rest unchanged.
// nCffGrowth: bytes inserted into the revised CFF table.
inline CFixture MakeFixture(const CLicenceLengths& lengths = CLicenceLengths(), size_t nPostLength = 32,
                            size_t nCffGrowth = 17) {
  CFixture f;
  const std::vector<uint8_t> abInstMac = Licence("Serial 0042-17 Mac", lengths.m_nInstalledMac);
  const std::vector<uint8_t> abInstWin = Licence("Serial 0042-17 Win", lengths.m_nInstalledWin);
  const std::vector<uint8_t> abRelMac = Licence("Release text Mac", lengths.m_nRevisedMac);
  const std::vector<uint8_t> abRelWin = Licence("Release text Win", lengths.m_nRevisedWin);

  std::vector<uint8_t> abCff = fixture::Pattern(301, 0x31);
  std::vector<uint8_t> abCffRevised = abCff;
  abCffRevised[100] ^= 0x5A;
  abCffRevised.insert(abCffRevised.begin() + 200, nCffGrowth, 0xC3);

  const std::vector<uint8_t> abNameInst = NameTable(f.m_strFullName, "Version 1.000", abInstMac, abInstWin);
  const std::vector<uint8_t> abJa = Licence("Release text Ja", lengths.m_nRevisedWin);
  const std::vector<uint8_t> abNameRel = NameTable(f.m_strFullName, "Version 1.500", abRelMac, abRelWin,
                                                   lengths.m_bJapaneseRecord ? &abJa : nullptr);
  const std::vector<uint8_t> abJaExpected = Resized(abInstWin, lengths.m_nRevisedWin);
  const std::vector<uint8_t> abNameExp =
      NameTable(f.m_strFullName, "Version 1.500", Resized(abInstMac, lengths.m_nRevisedMac),
                Resized(abInstWin, lengths.m_nRevisedWin), lengths.m_bJapaneseRecord ? &abJaExpected : nullptr);

  f.m_aInstalled = {
      {"name", abNameInst},
      {"CFF ", abCff},
      {"OS/2", fixture::Pattern(96, 0x02)},
      {"cmap", fixture::Pattern(70, 0x0C)},
      {"head", HeadTable(f.m_dwInstalledRevision, 0)},
      {"hhea", fixture::Pattern(36, 0x68)},
      {"hmtx", fixture::Pattern(22, 0x6D)},
      {"maxp", fixture::Pattern(6, 0x70)},
      {"post", fixture::Pattern(nPostLength, 0x50)},
  };
  f.m_aRevised = {
      {"CFF ", abCffRevised},
      {"OS/2", fixture::Pattern(96, 0x02)},
      {"cmap", fixture::Pattern(70, 0x0C)},
      {"head", HeadTable(f.m_dwRevisedRevision, 0xDEADBEEF)},
      {"hhea", fixture::Pattern(36, 0x68)},
      {"hmtx", fixture::Pattern(22, 0x6D)},
      {"maxp", fixture::Pattern(6, 0x71)},
      {"name", abNameRel},
      {"post", fixture::Pattern(nPostLength, 0x50)},
  };
  f.m_aExpected = f.m_aRevised;
  *FindTable(f.m_aExpected, "name") = abNameExp;
  // The builder takes the head checksum over the bytes as given: the field at 0.
  *FindTable(f.m_aExpected, "head") = HeadTable(f.m_dwRevisedRevision, 0);
  return f;
}

// The patch from the installed to the revised tables: unchanged tables kept,
// a changed one as a copy of the common prefix and suffix plus an insert of
// the middle (or one insert when nothing is shared).
inline CPatchDescription Describe(const CFixture& f) {
  CPatchDescription desc;
  desc.m_strFontName = f.m_strFullName;
  desc.m_dwInstalledRevision = f.m_dwInstalledRevision;
  for (const auto& rev : f.m_aRevised) {
    CPatchTable t;
    std::memcpy(t.m_szTag, rev.first.data(), 4);
    const std::vector<uint8_t>* pInst = nullptr;
    for (const auto& inst : f.m_aInstalled) {
      if (inst.first == rev.first) pInst = &inst.second;
    }
    const std::vector<uint8_t>& abNew = rev.second;
    t.m_dwRevisedLength = static_cast<uint32_t>(abNew.size());
    if (pInst != nullptr && *pInst == abNew) {
      t.m_bUnchanged = true;
    } else {
      const std::vector<uint8_t> abEmpty;
      const std::vector<uint8_t>& abOld = pInst != nullptr ? *pInst : abEmpty;
      size_t nPrefix = 0;
      while (nPrefix < abOld.size() && nPrefix < abNew.size() && abOld[nPrefix] == abNew[nPrefix]) ++nPrefix;
      size_t nSuffix = 0;
      while (nSuffix < abOld.size() - nPrefix && nSuffix < abNew.size() - nPrefix &&
             abOld[abOld.size() - 1 - nSuffix] == abNew[abNew.size() - 1 - nSuffix]) {
        ++nSuffix;
      }
      if (nPrefix > 0) t.m_aCopies.push_back({0, static_cast<uint32_t>(nPrefix), 0});
      const size_t nMiddle = abNew.size() - nPrefix - nSuffix;
      if (nMiddle > 0) {
        t.m_aInserts.push_back({static_cast<uint32_t>(nPrefix),
                                std::vector<uint8_t>(abNew.begin() + nPrefix, abNew.end() - nSuffix)});
      }
      if (nSuffix > 0) {
        t.m_aCopies.push_back({static_cast<uint32_t>(abOld.size() - nSuffix), static_cast<uint32_t>(nSuffix),
                               static_cast<uint32_t>(abNew.size() - nSuffix)});
      }
    }
    desc.m_aTables.push_back(std::move(t));
  }
  return desc;
}

inline std::vector<uint8_t> MakePatch(const CFixture& f) {
  std::vector<uint8_t> abPatch;
  WritePatch(Describe(f), &abPatch);
  return abPatch;
}

// Patch layout, for tests that break one field on purpose.
constexpr size_t kPatchTableCountAt = 44;
constexpr size_t kPatchRevisedLengthAt = 40;
inline size_t PatchEntryAt(size_t i) { return 53 + 18 * i; }

// Index of the patch entry (tag order) for a tag.
inline size_t PatchEntryIndex(const std::vector<uint8_t>& abPatch, const char* pszTag) {
  for (size_t i = 0; i < abPatch[kPatchTableCountAt]; ++i) {
    if (std::memcmp(&abPatch[PatchEntryAt(i)], pszTag, 4) == 0) return i;
  }
  return SIZE_MAX;
}

}  // namespace mfx
