// The search object: target entries, the walk of every fixed drive,
// candidate font records and collected download-folder files.
//
// Contract used by app/, ui/ and revise/ (target lookup). The owner of search/
// fills in the rest; these signatures stay as they are.
#pragma once

#include <cstdint>

// Search callback: (Shift-JIS status text, search window); non-zero = stop.
typedef int (*SEARCH_CALLBACK)(const char* pszText, void* pWindow);

struct CFontRecord {
  char m_szPath[1024];   // full path, at most 1023 bytes
  uint32_t m_dwRevision; // installed revision
};

struct CTargetEntry {
  char m_szBaseName[260];  // .otf name without extension
  char m_szFontName[33];   // patch header font name, always terminated
  uint32_t m_dwRevision;   // installed revision from the patch header
  int m_nResNum;           // FONT_PA resource number
};

class CFolderCheckCtrl {
 public:
  virtual ~CFolderCheckCtrl();

  int GetTargetCount() const;
  const CTargetEntry* GetTarget(int i) const;
  // Target lookup by full path and installed revision (the file is not opened).
  const CTargetEntry* FindTarget(const char* pszPath, uint32_t dwRevision) const;

  // Walks every fixed drive; 1 when it ran to its end, 0 when stopped early.
  int Search(SEARCH_CALLBACK pfnCallback, void* pWindow);

  int GetCandidateCount() const;
  const CFontRecord* GetCandidate(int i) const;
  int GetDownloadFileCount() const;
  const char* GetDownloadFile(int i) const;

  // ... (owned by search/)
};

// The one search object: created on first use (builds the target entries).
CFolderCheckCtrl* GetFolderCheckCtrl();
void ReleaseFolderCheckCtrl();

// Environment checks (Windows).
int GetSystemCode();       // 7, 8, 10, 11, 1000, 1001, 1002
bool IsAdministrator();    // access-check method
