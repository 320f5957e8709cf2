/*
 * Splits paths and searches text by stepping from one character start to the next under the
 * caller's lead-byte rule, so a trail byte that equals a separator or dot is stepped over. The
 * pointers handed back point into the caller's own text. FileTitle chains two of the splitters and
 * copies the result.
 */
#include "paths/PathRules.h"

#include <cstring>

bool IsShiftJisLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsNoLeadByte(unsigned char) { return false; }

const char* FindAtCharStart(const char* pszText, const char* pszNeedle, LEAD_BYTE_RULE pfnLead) {
  const size_t nNeedle = strlen(pszNeedle);
  for (const char* p = pszText; *p; p = NextChar(p, pfnLead)) {
    if (strncmp(p, pszNeedle, nNeedle) == 0) return p;
  }
  // An empty needle matches on the loop's first pass; only an empty text gets here with one.
  return nNeedle == 0 ? pszText : nullptr;
}

const char* FileNamePart(const char* pszPath, LEAD_BYTE_RULE pfnLead) {
  const char* pszName = pszPath;
  for (const char* p = pszPath; *p; p = NextChar(p, pfnLead)) {
    if (*p == '\\' || *p == '/' || *p == ':') pszName = p + 1;
  }
  return pszName;
}

const char* SplitPathName(const char* pszPath, LEAD_BYTE_RULE pfnLead) {
  const char* p = pszPath;
  // "C:a:b" gives "a:b" here, but "b" from FileNamePart.
  if (p[0] != '\0' && p[1] == ':') p += 2;  // drive
  const char* pszName = p;
  for (; *p; p = NextChar(p, pfnLead)) {
    if (*p == '\\' || *p == '/') pszName = p + 1;
  }
  return pszName;
}

const char* ExtensionPart(const char* pszFileName, LEAD_BYTE_RULE pfnLead) {
  const char* pszDot = nullptr;
  const char* p = pszFileName;
  for (; *p; p = NextChar(p, pfnLead)) {
    if (*p == '.') pszDot = p;
  }
  // Without a dot, p stands on the terminating zero, so FileTitle keeps the whole name.
  return pszDot != nullptr ? pszDot : p;
}

std::string FileTitle(const char* pszPath, LEAD_BYTE_RULE pfnLead) {
  const char* pszName = FileNamePart(pszPath, pfnLead);
  return std::string(pszName, ExtensionPart(pszName, pfnLead));
}
