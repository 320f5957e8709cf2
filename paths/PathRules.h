// Byte rules for paths and file names, and the rule for reparse points. No
// Windows calls here: the rules are tested natively and under Wine alike.
#pragma once

#include <cstdint>

// Code page 932 lead bytes. The update definition is Shift-JIS whatever the
// system's code page, so names taken from it split by this rule.
bool IsShiftJisLeadByte(unsigned char c);

// Lead bytes of the paths the system gives us: on Windows those of the
// system's ANSI code page (a path splits for us as it does for Windows), here
// Shift-JIS. A trail byte may be 0x5C, so separators, dots and markers are
// looked for at character starts only.
bool IsPathLeadByte(unsigned char c);

// Reparse points that stand for another name (symbolic links, junctions,
// mount points: the tags with the name-surrogate bit) are never written or
// deleted through. Other reparse points mark plain files whose bytes some
// filter keeps elsewhere (cloud placeholders, deduplicated or compressed
// files) and are treated as plain files.
constexpr uint32_t kReparseTagNameSurrogate = 0x20000000;
inline bool IsLinkReparseTag(uint32_t dwTag) { return (dwTag & kReparseTagNameSurrogate) != 0; }
