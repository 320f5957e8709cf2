// The drive walk of the search object (Windows: drives, folder listings).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "paths/Handle_win.h"
#include "search/FolderCheckCtrl.h"
#include "search/SearchTexts.h"

namespace {

// Folders entered since the program started; the status text goes out every
// 20 folders, counted across drives and searches.
unsigned g_nFolderCount = 0;

// Drive root (depth 0) and the folders down to depth 7 below it are listed.
const int kMaxListedDepth = 7;
const unsigned kFoldersPerStatus = 20;

// pszOut = pszA + pszB + pszC; false when it does not fit into nSize bytes.
bool JoinPath(char* pszOut, size_t nSize, const char* pszA, const char* pszB, const char* pszC) {
  const int n = snprintf(pszOut, nSize, "%s%s%s", pszA, pszB, pszC);
  return n >= 0 && static_cast<size_t>(n) < nSize;
}

}  // namespace

unsigned GetSearchedFolderCount() { return g_nFolderCount; }

int CFolderCheckCtrl::ReportStatus(const char* pszText) {
  if (!m_pfnCallback) return 0;
  return m_pfnCallback(pszText, m_pWindow);
}

int CFolderCheckCtrl::Search(SEARCH_CALLBACK pfnCallback, void* pWindow) {
  m_pfnCallback = pfnCallback;
  m_pWindow = pWindow;
  m_arrFixedDrives.clear();

  memset(m_szDriveList, 0, sizeof m_szDriveList);
  const DWORD nList = GetLogicalDriveStringsA(sizeof m_szDriveList, m_szDriveList);
  // A list longer than the buffer was not written: treat it as none.
  if (nList == 0 || nList >= sizeof m_szDriveList) return 0;

  for (const char* pszRoot = m_szDriveList; *pszRoot; pszRoot += strlen(pszRoot) + 1) {
    if (GetDriveTypeA(pszRoot) == DRIVE_FIXED) {
      bool bKnown = false;
      for (const auto& strRoot : m_arrFixedDrives) bKnown = bKnown || strRoot == pszRoot;
      if (!bKnown) m_arrFixedDrives.emplace_back(pszRoot);
    }
    char szText[300];
    snprintf(szText, sizeof szText, SEARCH_TEXT_DRIVE_DONE, pszRoot);
    if (ReportStatus(szText) != 0) return 0;
  }

  for (const auto& strRoot : m_arrFixedDrives) {
    if (WalkFolder(strRoot.c_str(), 0) == 0) return 0;
  }
  return 1;
}

int CFolderCheckCtrl::WalkFolder(const char* pszFolder, int nDepth) {
  if (nDepth > kMaxListedDepth) return 1;

  char szPattern[MAX_PATH];
  if (!JoinPath(szPattern, sizeof szPattern, pszFolder, "*", "")) return 1;
  WIN32_FIND_DATAA fd;
  CFindHandle find(FindFirstFileA(szPattern, &fd));
  if (!find.IsValid()) return 1;

  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
      char szSub[MAX_PATH];
      // Too long to name: passed over, never cut into the name of another folder.
      if (!JoinPath(szSub, sizeof szSub, pszFolder, fd.cFileName, "\\")) continue;
      if (++g_nFolderCount % kFoldersPerStatus == 0) {
        char szText[MAX_PATH + 64];
        snprintf(szText, sizeof szText, SEARCH_TEXT_SEARCHING, szSub);
        if (ReportStatus(szText) != 0) return 0;
      }
      if (WalkFolder(szSub, nDepth + 1) == 0) return 0;
    } else if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      CheckFile(pszFolder, fd.cFileName);
    }
  } while (FindNextFileA(find.Get(), &fd));
  return 1;
}
