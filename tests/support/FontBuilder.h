// Fonts assembled in code for the tests: tables from patterns or seeded
// random bytes, a name table from records, a 54-byte head table, and one
// builder that lays them out with real checksums and checkSumAdjustment.
// Two recipes on top: MakeTargetFont (a typical installed font) and
// FontRecipe (an installed/revised pair for the patch maker's tests).
//
// Header-only; include "tests/support/FontBuilder.h" and link plinth_otf.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "otf/OpenType.h"

namespace fixture {

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ASCII text as UTF-16 big-endian, the way Windows-platform name strings are stored.
inline std::vector<uint8_t> Utf16BE(const std::string& s) {
  std::vector<uint8_t> ab;
  for (unsigned char c : s) {
    ab.push_back(0);
    ab.push_back(c);
  }
  return ab;
}

// n bytes of a recognisable pattern (seeded, so two tables differ).
inline std::vector<uint8_t> Pattern(size_t n, uint8_t bySeed) {
  std::vector<uint8_t> ab(n);
  for (size_t i = 0; i < n; ++i) ab[i] = static_cast<uint8_t>(bySeed + i * 7 + (i >> 8));
  return ab;
}

// n bytes that look like compressed data: nothing repeats (seeded).
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t dwSeed) {
  std::mt19937 rng(dwSeed);
  std::vector<uint8_t> ab(n);
  for (uint8_t& b : ab) b = static_cast<uint8_t>(rng());
  return ab;
}

// The sum of the whole big-endian words of a font (a trailing part word is
// not counted); 0xB1B0AFBA for a font whose checkSumAdjustment is right.
inline uint32_t WordSum(const std::vector<uint8_t>& ab) {
  uint32_t dwSum = 0;
  for (size_t i = 0; i + 4 <= ab.size(); i += 4) dwSum += ReadBE32(ab.data() + i);
  return dwSum;
}

struct CNameRecordSpec {
  uint16_t m_wPlatformID = 0;
  uint16_t m_wEncodingID = 0;
  uint16_t m_wLanguageID = 0;
  uint16_t m_wNameID = 0;
  std::vector<uint8_t> m_abString;
};

inline CNameRecordSpec MacName(uint16_t wNameID, const std::string& s) { return {1, 0, 0, wNameID, Bytes(s)}; }
inline CNameRecordSpec WinName(uint16_t wNameID, const std::string& s, uint16_t wLang = 0x0409) {
  return {3, 1, wLang, wNameID, Utf16BE(s)};
}

// Format-0 name table: records in the order given, strings packed after them.
inline std::vector<uint8_t> MakeNameTable(const std::vector<CNameRecordSpec>& aRecords) {
  const size_t nHeader = 6 + 12 * aRecords.size();
  std::vector<uint8_t> ab(nHeader);
  WriteBE16(&ab[0], 0);
  WriteBE16(&ab[2], static_cast<uint16_t>(aRecords.size()));
  WriteBE16(&ab[4], static_cast<uint16_t>(nHeader));
  size_t nStrings = 0;
  for (size_t i = 0; i < aRecords.size(); ++i) {
    const CNameRecordSpec& r = aRecords[i];
    uint8_t* p = &ab[6 + 12 * i];
    WriteBE16(p + 0, r.m_wPlatformID);
    WriteBE16(p + 2, r.m_wEncodingID);
    WriteBE16(p + 4, r.m_wLanguageID);
    WriteBE16(p + 6, r.m_wNameID);
    WriteBE16(p + 8, static_cast<uint16_t>(r.m_abString.size()));
    WriteBE16(p + 10, static_cast<uint16_t>(nStrings));
    nStrings += r.m_abString.size();
  }
  for (const CNameRecordSpec& r : aRecords) ab.insert(ab.end(), r.m_abString.begin(), r.m_abString.end());
  return ab;
}

// A 54-byte head table: version 1.0, the fontRevision, checkSumAdjustment 0
// (the builder sets it), the magic number, flags 3, 1000 units per em, the
// two dates; every later field zero.
inline std::vector<uint8_t> MakeDatedHeadTable(uint32_t dwFontRevision, uint64_t qwModified,
                                               uint64_t qwCreated = 0x12345678) {
  std::vector<uint8_t> ab(kHeadTableSize, 0);
  WriteBE32(&ab[0], 0x00010000);
  WriteBE32(&ab[4], dwFontRevision);
  WriteBE32(&ab[12], 0x5F0F3CF5);
  WriteBE16(&ab[16], 0x0003);
  WriteBE16(&ab[18], 1000);
  WriteBE32(&ab[20], static_cast<uint32_t>(qwCreated >> 32));
  WriteBE32(&ab[24], static_cast<uint32_t>(qwCreated));
  WriteBE32(&ab[28], static_cast<uint32_t>(qwModified >> 32));
  WriteBE32(&ab[32], static_cast<uint32_t>(qwModified));
  return ab;
}

// A 54-byte head table with the given fontRevision; created and modified
// carry distinct byte patterns so that a byte swap would show, and the
// fields after them are filled in.
inline std::vector<uint8_t> MakeHeadTable(uint32_t dwFontRevision) {
  std::vector<uint8_t> ab = MakeDatedHeadTable(dwFontRevision, 0xF0EFEEEDECEBEAE9ull, 0x1122334455667788ull);
  WriteBE16(&ab[36], static_cast<uint16_t>(-50));
  WriteBE16(&ab[38], static_cast<uint16_t>(-120));
  WriteBE16(&ab[40], 1000);
  WriteBE16(&ab[42], 880);
  WriteBE16(&ab[46], 3);
  WriteBE16(&ab[48], 2);
  return ab;
}

struct CNamedTable {
  std::string tag;
  std::vector<uint8_t> data;
};

// Assembles a font: offset table, directory, then the tables in the order
// they were added from the end of the directory, each at a multiple of four
// with zero padding; real checksums, and the checkSumAdjustment of the first
// head table (set to 0 first) so that the whole font sums to 0xB1B0AFBA.
// The directory lists the tables in the order added, or sorted by tag
// (m_bDirectoryByTag) as a font should have it.
class CFontBuilder {
 public:
  CFontBuilder& Add(const char* pszTag, std::vector<uint8_t> abData) {
    m_aTables.push_back({std::string(pszTag, 4), std::move(abData)});
    return *this;
  }

  std::vector<uint8_t> Build() const {
    const size_t n = m_aTables.size();
    std::vector<uint8_t> ab(kOffsetTableSize + kDirectoryRecordSize * n, 0);
    uint16_t wSearch = 1, wSelector = 0;
    while (n > 0 && static_cast<size_t>(wSearch) * 2 <= n) {
      wSearch = static_cast<uint16_t>(wSearch * 2);
      ++wSelector;
    }
    WriteBE32(&ab[0], m_dwSfntVersion);
    WriteBE16(&ab[4], static_cast<uint16_t>(n));
    WriteBE16(&ab[6], static_cast<uint16_t>(n ? wSearch * 16 : 0));
    WriteBE16(&ab[8], wSelector);
    WriteBE16(&ab[10], static_cast<uint16_t>(n * 16 - (n ? wSearch * 16 : 0)));
    std::vector<size_t> anOffsets(n);
    size_t nHead = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
      const CNamedTable& t = m_aTables[i];
      ab.resize(static_cast<size_t>(RoundUp4(ab.size())), 0);
      anOffsets[i] = ab.size();
      ab.insert(ab.end(), t.data.begin(), t.data.end());
      if (t.tag == "head" && t.data.size() >= 12 && nHead == SIZE_MAX) nHead = anOffsets[i];
    }
    ab.resize(static_cast<size_t>(RoundUp4(ab.size())), 0);
    std::vector<size_t> anOrder(n);
    for (size_t i = 0; i < n; ++i) anOrder[i] = i;
    if (m_bDirectoryByTag) {
      std::stable_sort(anOrder.begin(), anOrder.end(),
                       [&](size_t a, size_t b) { return m_aTables[a].tag < m_aTables[b].tag; });
    }
    for (size_t k = 0; k < n; ++k) {
      const CNamedTable& t = m_aTables[anOrder[k]];
      uint8_t* r = &ab[kOffsetTableSize + kDirectoryRecordSize * k];
      std::memcpy(r, t.tag.data(), 4);
      WriteBE32(r + 4, TableChecksum(t.data.data(), t.data.size()));
      WriteBE32(r + 8, static_cast<uint32_t>(anOffsets[anOrder[k]]));
      WriteBE32(r + 12, static_cast<uint32_t>(t.data.size()));
    }
    if (nHead != SIZE_MAX) {
      WriteBE32(&ab[nHead + 8], 0);
      WriteBE32(&ab[nHead + 8], 0xB1B0AFBAu - TableChecksum(ab.data(), ab.size()));
    }
    return ab;
  }

  uint32_t m_dwSfntVersion = kSfntVersionCff;
  bool m_bDirectoryByTag = false;

 private:
  std::vector<CNamedTable> m_aTables;
};

// A typical target: head, name (fifth record = full name, both licence
// strings), CFF and a few more tables, the directory in the order added.
inline std::vector<uint8_t> MakeTargetFont(const std::string& strFullName, uint32_t dwRevision,
                                           const std::string& strMacLicence = "Licence text (Mac)",
                                           const std::string& strWinLicence = "Licence text (Windows)") {
  std::vector<CNameRecordSpec> aNames = {
      MacName(0, "Copyright"),      MacName(1, "Family"),         MacName(2, "Regular"),
      MacName(3, "Unique ID"),      MacName(4, strFullName),      MacName(13, strMacLicence),
      WinName(1, "Family"),         WinName(4, strFullName),      WinName(13, strWinLicence),
  };
  return CFontBuilder()
      .Add("CFF ", Pattern(301, 0x31))
      .Add("OS/2", Pattern(96, 0x02))
      .Add("cmap", Pattern(70, 0x0C))
      .Add("head", MakeHeadTable(dwRevision))
      .Add("hhea", Pattern(36, 0x68))
      .Add("hmtx", Pattern(22, 0x6D))
      .Add("maxp", Pattern(6, 0x70))
      .Add("name", MakeNameTable(aNames))
      .Add("post", Pattern(32, 0x50))
      .Build();
}

// A font from named tables: directory sorted by tag, tables laid out in the
// order given; sfnt is the first four bytes.
inline std::vector<uint8_t> Assemble(const std::vector<CNamedTable>& aTables, uint32_t dwSfnt = kSfntVersionCff) {
  CFontBuilder builder;
  builder.m_dwSfntVersion = dwSfnt;
  builder.m_bDirectoryByTag = true;
  for (const CNamedTable& t : aTables) builder.Add(t.tag.c_str(), t.data);
  return builder.Build();
}

// A plausible installed/revised pair of CFF fonts for the patch maker: the
// fields a release changes. The "CFF " bytes are arbitrary: nothing here
// parses them.
struct FontRecipe {
  std::string full = "Test Sans Regular";
  uint32_t revision = 0x00010000;
  uint64_t modified = 3700000000ULL;
  std::string macLicence = "Licensed to customer 0001 of Test Type, all rights reserved......";
  std::string winLicence = "Licensed to customer 0001 of Test Type, all rights reserved......";
  std::string version = "Version 1.000";
  std::vector<uint8_t> cff = RandomBytes(6000, 11);
  std::vector<uint8_t> hmtx = RandomBytes(400, 12);
  std::vector<uint8_t> gsub = RandomBytes(900, 13);
  std::vector<uint8_t> os2 = RandomBytes(96, 14);
};

// The recipe's name table: Mac IDs 0-4 first, so the fifth record is the
// Macintosh full name.
inline std::vector<uint8_t> RecipeNameTable(const FontRecipe& r) {
  return MakeNameTable({
      MacName(0, "Copyright test"),
      MacName(1, "Test Family"),
      MacName(2, "Regular"),
      MacName(3, "Test:" + r.version),
      MacName(4, r.full),
      MacName(5, r.version),
      MacName(13, r.macLicence),
      WinName(1, "Test Family"),
      WinName(4, r.full),
      WinName(5, r.version),
      WinName(13, r.winLicence),
  });
}

// The recipe's tables in the order of table data that font tools give a CFF font.
inline std::vector<CNamedTable> Tables(const FontRecipe& r) {
  return {
      {"head", MakeDatedHeadTable(r.revision, r.modified)},
      {"hhea", RandomBytes(36, 21)},
      {"maxp", {0, 0, 0x50, 0, 0, 100}},
      {"OS/2", r.os2},
      {"name", RecipeNameTable(r)},
      {"cmap", RandomBytes(300, 22)},
      {"post", RandomBytes(32, 23)},
      {"CFF ", r.cff},
      {"GSUB", r.gsub},
      {"hmtx", r.hmtx},
  };
}

// The next release of FontRecipe(): new revision, dates, licences and
// version; glyph data grown in the middle, one block changed, some appended.
inline FontRecipe RevisedRecipe() {
  FontRecipe r;
  r.revision = 0x00010290;
  r.modified = 3720000000ULL;
  r.macLicence = "Test Type licence: see your customer record, revision two.......";
  r.winLicence = "Test Type licence: see your customer record, revision two.......";
  r.version = "Version 1.010";
  std::vector<uint8_t> abCff(r.cff.begin(), r.cff.begin() + 2000);
  const std::vector<uint8_t> abGrown = RandomBytes(150, 31);
  abCff.insert(abCff.end(), abGrown.begin(), abGrown.end());
  abCff.insert(abCff.end(), r.cff.begin() + 2000, r.cff.end());
  for (size_t i = 4000; i < 4100; ++i) abCff[i] ^= 0x33;
  const std::vector<uint8_t> abAdded = RandomBytes(300, 32);
  abCff.insert(abCff.end(), abAdded.begin(), abAdded.end());
  r.cff = abCff;
  r.hmtx[10] ^= 1;
  r.hmtx.push_back(1);
  r.hmtx.push_back(2);
  r.hmtx.push_back(3);
  r.hmtx.push_back(4);
  r.gsub.insert(r.gsub.begin() + 500, 20, 0x77);
  return r;
}

}  // namespace fixture
