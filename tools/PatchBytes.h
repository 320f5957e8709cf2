// The font maker's side of a patch, on bytes in memory: make a patch from an
// installed and a revised font, apply one the way the program does, describe
// one. No files here: the command-line tool reads and writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/CopyMatcher.h"

class CRevisedFont;

// Progress of long work: bytes done out of bytes in all.
typedef std::function<void(uint64_t nDone, uint64_t nTotal)> FONTPATCH_PROGRESS;

// A font as the maker reads it: every check the program makes on an installed
// font, and the fields a patch needs.
struct CFontFacts {
  struct Table {
    char m_szTag[5] = {0, 0, 0, 0, 0};
    uint32_t m_dwOffset = 0;
    uint32_t m_dwLength = 0;
    int m_nDirIndex = 0;
  };
  std::vector<Table> m_aTables;  // directory order
  uint32_t m_dwSfntVersion = 0;
  uint16_t m_awOffsetTable[4] = {};  // numTables, searchRange, entrySelector, rangeShift
  bool m_bHasName = false;
  bool m_bHasHead = false;
  std::string m_strFontName;  // fifth name record; empty when none
  bool m_bHasRevision = false;
  uint32_t m_dwRevision = 0;  // head fontRevision
  uint8_t m_abModified[8] = {};  // head modified
  bool m_bHasLicences = false;  // both name ID 13 strings (Macintosh, Windows)
  std::vector<uint8_t> m_abMacLicence, m_abWinLicence;

  const Table* Find(const char* pszTag) const;
};

// Reads the offset table, directory, head and name of a font. False with a
// one-line reason (naming the font by pszWhat) when it is not an OpenType font
// with CFF outlines, has more than 255 tables, a tag outside the known ones, a
// table twice, or a table outside the file.
bool ReadFontFacts(const uint8_t* pFont, size_t nFont, const char* pszWhat, CFontFacts* pFacts,
                   std::string* pstrError);

// Makes a patch whose application to the installed font gives the revised
// font (up to the name ID 13 strings, which come from the installed font, and
// the checksums that follow from them). Checks its own result by applying it.
// False with a one-line reason.
bool MakeFontPatch(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pRevised,
                   size_t nRevised, const CMatchOptions& options, std::vector<uint8_t>* pabPatch,
                   std::string* pstrError, const FONTPATCH_PROGRESS& pfnProgress = nullptr);

// Applies a patch the program's way, through its one path from installed
// bytes and patch bytes to the revised font (COpenTypeManager: every check,
// licence strings, checksums). False with the engine's reason as one line.
bool ApplyFontPatch(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                    size_t nPatch, std::vector<uint8_t>* pabRevised, std::string* pstrError);

// The same for an installed font file, read the way the program reads it
// (COpenTypeManager::ReadInstalledFont) and held once. The revised font goes
// to fnWrite as the manager assembled it: pieces of the installed bytes, of
// the patch and of its own (revise/RevisedFont.h), good only during the call
// and never copied whole, so the peak memory stays near the installed font
// and the patch. fnWrite answers false with its own one-line reason in its
// string. Messages name the file pszShownName when given (the tool opens
// pszInstalled as /proc/self/fd/N).
bool ApplyFontPatchToFile(const char* pszInstalled, const uint8_t* pPatch, size_t nPatch,
                          const std::function<bool(const CRevisedFont&, std::string*)>& fnWrite,
                          std::string* pstrError, const char* pszShownName = nullptr);

// Compares a font that a patch produced with the revised font it should equal:
// the same bytes everywhere except the strings of the name ID 13 records, the
// name table's directory checksum, and the head table's checkSumAdjustment and
// directory checksum. False with the first difference described.
bool SameUpToLicences(const uint8_t* pRevised, size_t nRevised, const uint8_t* pProduced,
                      size_t nProduced, std::string* pstrError);

// Bytes from a file or a command line made safe for a terminal: printable
// ASCII as it is, every other byte and the backslash as \xNN.
std::string ShowBytes(const void* pBytes, size_t nBytes);
inline std::string ShowBytes(const std::string& s) { return ShowBytes(s.data(), s.size()); }

// A patch date (seconds since 1904-01-01 00:00 UTC, as a signed 64-bit
// count) as "YYYY-MM-DD hh:mm:ss UTC" in the proleptic Gregorian calendar,
// for every 64-bit value (years beyond 9999 or before 1 in full, with a sign
// when negative).
std::string ShowPatchDate(uint64_t qwDate);

// Human-readable description of a patch: header, entries, record counts.
// False (with what could be said so far) when the patch does not load.
bool DescribePatch(const uint8_t* pPatch, size_t nPatch, std::string* pstrText,
                   std::string* pstrError);

// A font as the program reads it, as one JSON object: its identity (the
// fifth name record up to its first zero byte, head fontRevision), its
// tables with the directory checksums and the sums of their bytes, its name
// records, its licence strings and the checks of its sums. Byte strings as
// hex. False with the engine's one-line reason when the program would not
// read the font at all.
bool DescribeFontJson(const uint8_t* pFont, size_t nFont, std::string* pstrJson, std::string* pstrError);

// The same for a patch: its header (the identity it names), its entries.
bool DescribePatchJson(const uint8_t* pPatch, size_t nPatch, std::string* pstrJson, std::string* pstrError);

// The revised font with its licence slots fitted: every name ID 13 record
// gets the installed font's string the program writes into it (Macintosh
// records the Macintosh string, all others the Windows one), so that the
// customer's strings fit whole. The name table is laid out again (records in
// their order, strings after them), the tables after it move by the change
// of its padded length, and the name checksum and checkSumAdjustment are
// computed again; every other byte stays. One line per changed record in
// *paLines. False with a one-line reason.
bool FitLicenceSlots(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pRevised, size_t nRevised,
                     std::vector<uint8_t>* pabFitted, std::vector<std::string>* paLines,
                     std::string* pstrError);
