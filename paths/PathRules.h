// Byte rules for paths and file names, and the rule for reparse points. No
// Windows calls here: the rules are tested natively and under Wine alike.
#pragma once

#include <cstdint>
#include <string>

// Code page 932 lead bytes. The update definition is Shift-JIS whatever the
// system's code page, so names taken from it split by this rule.
bool IsShiftJisLeadByte(unsigned char c);

// Lead bytes of the paths the system gives us: on Windows those of the
// system's ANSI code page (a path splits for us as it does for Windows), here
// Shift-JIS. A trail byte may be 0x5C, so separators, dots and markers are
// looked for at character starts only.
bool IsPathLeadByte(unsigned char c);

// No lead bytes: every byte is a character start. For a search that must see
// every byte, such as the last dot of a found name (a dot is never the trail
// byte of a Windows double-byte code page, but may follow a lone lead byte).
bool IsNoLeadByte(unsigned char c);

// A lead-byte rule: IsPathLeadByte for the system's paths,
// IsShiftJisLeadByte for the update definition's text.
using LEAD_BYTE_RULE = bool (*)(unsigned char);

// The start of the character after the one at p (*p not zero): a lead byte
// and the byte after it make one character, unless that byte ends the text.
inline const char* NextChar(const char* p, LEAD_BYTE_RULE pfnLead) {
  return pfnLead(static_cast<unsigned char>(*p)) && p[1] != '\0' ? p + 2 : p + 1;
}

// First occurrence of pszNeedle in pszText that starts at a character start,
// or null (an empty needle is found at the start). Case-sensitive, byte for
// byte.
const char* FindAtCharStart(const char* pszText, const char* pszNeedle, LEAD_BYTE_RULE pfnLead);

// File name of a path: the part after the last '\\', '/' or ':' (a drive, a
// stream) at a character start.
const char* FileNamePart(const char* pszPath, LEAD_BYTE_RULE pfnLead);

// File name of a path split into drive, folder and name the way Windows
// splits one: a drive is any byte and a colon at the very start; the name is
// the part after the last '\\' or '/' at a character start. A colon further
// on is part of a name.
const char* SplitPathName(const char* pszPath, LEAD_BYTE_RULE pfnLead);

// Extension of a file name without folder: from its last '.' at a character
// start on, or its end when it has none.
const char* ExtensionPart(const char* pszFileName, LEAD_BYTE_RULE pfnLead);

// File title of a path: its file name (FileNamePart) without the extension
// (ExtensionPart). The progress texts and the executable's name use it.
std::string FileTitle(const char* pszPath, LEAD_BYTE_RULE pfnLead);

// Reparse points that stand for another name (symbolic links, junctions,
// mount points: the tags with the name-surrogate bit) are never written or
// deleted through. Other reparse points mark plain files whose bytes some
// filter keeps elsewhere (cloud placeholders, deduplicated or compressed
// files) and are treated as plain files.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;
inline bool IsLinkReparseTag(uint32_t dwTag) { return (dwTag & kReparseTagNameSurrogate) != 0; }
