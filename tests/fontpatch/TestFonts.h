// Small CFF OpenType fonts assembled in code for the fontpatch tests: named
// tables, a name table from records, a head table from its few fields that
// matter. The "CFF " bytes are arbitrary: nothing here parses them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "otf/OpenType.h"

namespace testfonts {

// Builds whole font files in memory from a FontRecipe. Tables turns the recipe into tagged byte
// blocks, using NameTable and HeadTable for the structured ones and seeded random bytes for the
// rest, and Assemble joins the blocks into one file with directory, padding and checksums.
// RevisedRecipe starts from the default recipe and edits it, so the pair shares long runs of
// bytes. Fixed seeds make every run produce the same fonts.
typedef std::vector<uint8_t> Bytes;

inline void Put16(Bytes* p, uint16_t v) { p->push_back(uint8_t(v >> 8)); p->push_back(uint8_t(v)); }
inline void Put32(Bytes* p, uint32_t v) { Put16(p, uint16_t(v >> 16)); Put16(p, uint16_t(v)); }

// The standard fixes mt19937's output for a given seed, so these bytes are the same on every
// platform.
inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes ab(n);
  for (uint8_t& b : ab) b = static_cast<uint8_t>(rng());
  return ab;
}

// The text holds bytes already encoded for the record's platform; NameTable copies them unchanged.
struct NameRecord {
  uint16_t platform, encoding, language, nameID;
  Bytes text;
};

inline Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Big-endian UTF-16 made by putting a zero byte before each char, which is right for ASCII only: a
// multi-byte UTF-8 character would become several units.
inline Bytes Utf16(const std::string& s) {
  Bytes b;
  for (char c : s) { b.push_back(0); b.push_back(static_cast<uint8_t>(c)); }
  return b;
}

// Records are written in the order given.
inline Bytes NameTable(const std::vector<NameRecord>& records) {
  Bytes t, strings;
  Put16(&t, 0);
  Put16(&t, static_cast<uint16_t>(records.size()));
  // Where the strings begin: a 6-byte header plus 12 bytes a record, so 6 + 12 * 11 = 138 for
  // StandardName's eleven.
  Put16(&t, static_cast<uint16_t>(6 + 12 * records.size()));
  for (const NameRecord& r : records) {
    Put16(&t, r.platform); Put16(&t, r.encoding); Put16(&t, r.language); Put16(&t, r.nameID);
    // The offset is the size of the strings so far, so it must be written before this record's
    // text is appended.
    Put16(&t, static_cast<uint16_t>(r.text.size())); Put16(&t, static_cast<uint16_t>(strings.size()));
    strings.insert(strings.end(), r.text.begin(), r.text.end());
  }
  t.insert(t.end(), strings.begin(), strings.end());
  return t;
}

// Mac IDs 0-4 first, so the fifth record is the Macintosh full name.
inline Bytes StandardName(const std::string& full, const std::string& macLicence,
                          const std::string& winLicence, const std::string& version) {
  return NameTable({
      {1, 0, 0, 0, Ascii("Copyright test")},
      {1, 0, 0, 1, Ascii("Test Family")},
      {1, 0, 0, 2, Ascii("Regular")},
      {1, 0, 0, 3, Ascii("Test:" + version)},
      {1, 0, 0, 4, Ascii(full)},
      {1, 0, 0, 5, Ascii(version)},
      {1, 0, 0, 13, Ascii(macLicence)},
      {3, 1, 0x409, 1, Utf16("Test Family")},
      {3, 1, 0x409, 4, Utf16(full)},
      {3, 1, 0x409, 5, Utf16(version)},
      {3, 1, 0x409, 13, Utf16(winLicence)},
  });
}

inline Bytes HeadTable(uint32_t revision, uint64_t modified) {
  Bytes t;
  Put32(&t, 0x00010000);
  Put32(&t, revision);
  Put32(&t, 0);           // checkSumAdjustment, set by Assemble
  Put32(&t, 0x5F0F3CF5);
  Put16(&t, 3);
  Put16(&t, 1000);
  Put32(&t, 0); Put32(&t, 0x12345678);                         // created
  Put32(&t, uint32_t(modified >> 32)); Put32(&t, uint32_t(modified));
  // Nine zero fields bring the table to its full 54 bytes.
  for (int i = 0; i < 9; ++i) Put16(&t, 0);
  return t;
}

struct Table {
  std::string tag;
  Bytes data;
};

// A font file: directory sorted by tag, tables laid out in the order given,
// each on a multiple of four, checksums and checkSumAdjustment as OpenType has
// them. sfnt is the first four bytes.
inline Bytes Assemble(std::vector<Table> tables, uint32_t sfnt = 0x4F54544F) {
  const size_t n = tables.size();
  Bytes f;
  Put32(&f, sfnt);
  Put16(&f, static_cast<uint16_t>(n));
  // Ends as the largest power of two not above n: for 10 tables entrySelector is 3, searchRange
  // 128 and the last field 160 - 128 = 32. With no tables all three are written as zero.
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= n) ++entrySelector;
  uint16_t searchRange = static_cast<uint16_t>(16u << entrySelector);
  Put16(&f, n ? searchRange : 0);
  Put16(&f, n ? entrySelector : 0);
  Put16(&f, static_cast<uint16_t>(n ? 16 * n - searchRange : 0));
  // Reserves the directory, filled in below once the offsets are known.
  f.resize(12 + 16 * n, 0);
  std::vector<size_t> offsets(n);
  for (size_t i = 0; i < n; ++i) {
    f.resize(RoundUp4(f.size()), 0);
    offsets[i] = f.size();
    f.insert(f.end(), tables[i].data.begin(), tables[i].data.end());
  }
  f.resize(RoundUp4(f.size()), 0);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Sorts indices, not tables, so offsets still matches tables by position. Capitals come before
  // small letters.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tables[a].tag < tables[b].tag; });
  size_t headAt = 0;
  bool hasHead = false;
  for (size_t k = 0; k < n; ++k) {
    const Table& t = tables[order[k]];
    // Points into f, so f must not be resized from here on.
    uint8_t* r = f.data() + 12 + 16 * k;
    std::memcpy(r, t.tag.data(), 4);
    WriteBE32(r + 4, TableChecksum(f.data() + offsets[order[k]], t.data.size()));
    WriteBE32(r + 8, static_cast<uint32_t>(offsets[order[k]]));
    // The length is that of the data without its padding.
    WriteBE32(r + 12, static_cast<uint32_t>(t.data.size()));
    // Twelve bytes are the least that hold the adjustment field at offset 8.
    if (t.tag == "head" && t.data.size() >= 12) { headAt = offsets[order[k]]; hasHead = true; }
  }
  // Must come last: the sum covers the finished directory and a head table whose adjustment is
  // still zero.
  if (hasHead) WriteBE32(f.data() + headAt + 8, 0xB1B0AFBA - TableChecksum(f.data(), f.size()));
  return f;
}

// A plausible installed/revised pair of tables.
struct FontRecipe {
  std::string full = "Test Sans Regular";
  uint32_t revision = 0x00010000;
  uint64_t modified = 3700000000ULL;
  std::string macLicence = "Licensed to customer 0001 of Test Type, all rights reserved......";
  std::string winLicence = "Licensed to customer 0001 of Test Type, all rights reserved......";
  std::string version = "Version 1.000";
  Bytes cff = RandomBytes(6000, 11);
  Bytes hmtx = RandomBytes(400, 12);
  Bytes gsub = RandomBytes(900, 13);
  Bytes os2 = RandomBytes(96, 14);
};

// Tables seeded here rather than from the recipe are identical in both fonts.
inline std::vector<Table> Tables(const FontRecipe& s) {
  // fontTools' order of table data for CFF fonts.
  return {
      {"head", HeadTable(s.revision, s.modified)},
      {"hhea", RandomBytes(36, 21)},
      {"maxp", {0, 0, 0x50, 0, 0, 100}},
      {"OS/2", s.os2},
      {"name", StandardName(s.full, s.macLicence, s.winLicence, s.version)},
      {"cmap", RandomBytes(300, 22)},
      {"post", RandomBytes(32, 23)},
      {"CFF ", s.cff},
      {"GSUB", s.gsub},
      {"hmtx", s.hmtx},
  };
}

inline FontRecipe RevisedRecipe() {
  FontRecipe s;
  // As 16.16 fixed point this is 1 + 656/65536, about 1.010, in step with the version string.
  s.revision = 0x00010290;
  s.modified = 3720000000ULL;
  s.macLicence = "Test Type licence: see your customer record, revision two.......";
  s.winLicence = "Test Type licence: see your customer record, revision two.......";
  s.version = "Version 1.010";
  // Glyph data grew in the middle, one block changed, some appended.
  Bytes cff(s.cff.begin(), s.cff.begin() + 2000);
  Bytes grown = RandomBytes(150, 31);
  cff.insert(cff.end(), grown.begin(), grown.end());
  cff.insert(cff.end(), s.cff.begin() + 2000, s.cff.end());
  // Positions count after the insertion, so these are bytes 3850 to 3949 of the old data. The
  // final size is 6000 + 150 + 300 = 6450.
  for (size_t i = 4000; i < 4100; ++i) cff[i] ^= 0x33;
  Bytes added = RandomBytes(300, 32);
  cff.insert(cff.end(), added.begin(), added.end());
  s.cff = cff;
  s.hmtx[10] ^= 1;
  s.hmtx.push_back(1);
  s.hmtx.push_back(2);
  s.hmtx.push_back(3);
  s.hmtx.push_back(4);
  s.gsub.insert(s.gsub.begin() + 500, 20, 0x77);
  return s;
}

// Sums big-endian words modulo 2^32 and ignores a tail shorter than four bytes; Assemble's padding
// leaves none. A finished font with a head table gives 0xB1B0AFBA.
inline uint32_t WordSum(const Bytes& f) {
  uint32_t s = 0;
  for (size_t i = 0; i + 4 <= f.size(); i += 4) s += ReadBE32(f.data() + i);
  return s;
}

}  // namespace testfonts
