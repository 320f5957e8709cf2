// Windows side of the reparse-point rule in PathRules.h.
#pragma once

#include <windows.h>

// The reparse tag of a name as a folder listing shows it (the name itself,
// not what it may point to); 0 when it is no reparse point. *pdwAttributes
// gets its attributes. False when the name cannot be found.
bool ReadNameReparseTag(const char* pszPath, DWORD* pdwAttributes, DWORD* pdwTag);

// True when an open handle (opened with FILE_FLAG_OPEN_REPARSE_POINT) is a
// link, junction or mount point, or a reparse point whose tag cannot be read.
bool IsLinkHandle(HANDLE hFile);

// True when a name with these attributes and tag is a link, junction or mount
// point. A reparse point whose tag is unknown (0) counts as one.
bool IsLinkName(DWORD dwAttributes, DWORD dwTag);
