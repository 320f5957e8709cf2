// Small in-code fixtures for tests: assemble an "OTTO" font from named tables,
// with a name table built from records and a 54-byte head table.
//
// Header-only; any test folder can include "tests/core/FontBuilder.h" and
// link plinth_otf.
#pragma once

#include <cstdint>
#include <cstring>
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

// A 54-byte head table with the given fontRevision; created and modified
// carry distinct byte patterns so that a byte swap would show.
inline std::vector<uint8_t> MakeHeadTable(uint32_t dwFontRevision) {
  std::vector<uint8_t> ab(kHeadTableSize, 0);
  WriteBE32(&ab[0], 0x00010000);
  WriteBE32(&ab[4], dwFontRevision);
  WriteBE32(&ab[8], 0);  // checkSumAdjustment, set by CFontBuilder::Build
  WriteBE32(&ab[12], 0x5F0F3CF5);
  WriteBE16(&ab[16], 0x0003);
  WriteBE16(&ab[18], 1000);
  for (int i = 0; i < 8; ++i) {
    ab[20 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    ab[28 + i] = static_cast<uint8_t>(0xF0 - i);
  }
  WriteBE16(&ab[36], static_cast<uint16_t>(-50));
  WriteBE16(&ab[38], static_cast<uint16_t>(-120));
  WriteBE16(&ab[40], 1000);
  WriteBE16(&ab[42], 880);
  WriteBE16(&ab[44], 0);
  WriteBE16(&ab[46], 3);
  WriteBE16(&ab[48], 2);
  WriteBE16(&ab[50], 0);
  WriteBE16(&ab[52], 0);
  return ab;
}

// Assembles a CFF font: offset table, directory in the order tables were
// added, tables in the same order from the end of the directory at multiples
// of four with zero padding, real checksums, and head checkSumAdjustment.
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
    size_t nHead = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
      const auto& t = m_aTables[i];
      ab.resize(static_cast<size_t>(RoundUp4(ab.size())), 0);
      const size_t nOffset = ab.size();
      ab.insert(ab.end(), t.second.begin(), t.second.end());
      uint8_t* r = &ab[kOffsetTableSize + kDirectoryRecordSize * i];
      std::memcpy(r, t.first.data(), 4);
      WriteBE32(r + 4, TableChecksum(t.second.data(), t.second.size()));
      WriteBE32(r + 8, static_cast<uint32_t>(nOffset));
      WriteBE32(r + 12, static_cast<uint32_t>(t.second.size()));
      if (t.first == "head" && t.second.size() >= 12 && nHead == SIZE_MAX) nHead = nOffset;
    }
    ab.resize(static_cast<size_t>(RoundUp4(ab.size())), 0);
    if (nHead != SIZE_MAX) {
      WriteBE32(&ab[nHead + 8], 0);
      WriteBE32(&ab[nHead + 8], 0xB1B0AFBAu - TableChecksum(ab.data(), ab.size()));
    }
    return ab;
  }

  uint32_t m_dwSfntVersion = kSfntVersionCff;

 private:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> m_aTables;
};

// A typical target: head, name (fifth record = full name, both licence
// strings), CFF and a few more tables.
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

}  // namespace fixture
