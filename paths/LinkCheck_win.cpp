/*
 * Tells links from ordinary names by path, through a folder search, or by open handle; both ways
 * yield attributes and a reparse tag, the pair IsLinkName judges.
 */
#include "paths/LinkCheck_win.h"

#include "paths/Handle_win.h"
#include "paths/PathRules.h"

bool ReadNameReparseTag(const char* pszPath, DWORD* pdwAttributes, DWORD* pdwTag) {
  WIN32_FIND_DATAA fd;
  if (!CFindHandle(::FindFirstFileA(pszPath, &fd)).IsValid()) return false;  // closed at once
  *pdwAttributes = fd.dwFileAttributes;
  *pdwTag = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? fd.dwReserved0 : 0;
  return true;
}

bool IsLinkName(DWORD dwAttributes, DWORD dwTag) {
  if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return dwTag == 0 || IsLinkReparseTag(dwTag);
}

bool IsLinkHandle(HANDLE hFile) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (::GetFileInformationByHandleEx(hFile, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return IsLinkName(tag.FileAttributes, tag.ReparseTag);
  }
  // This query gives attributes but no tag, so 0 is passed and any reparse point counts as a link;
  // a handle that fails both queries counts as one too.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(hFile, &info)) return true;
  return IsLinkName(info.dwFileAttributes, 0);
}
