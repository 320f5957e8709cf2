// The search object: target entries, the walk of every fixed drive,
// candidate font records and collected download-folder files.
// Used by app/, ui/ and revise/ (target lookup).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Reads the font identity of a found file: its name (zero-terminated, at most
// 254 bytes; pszName holds 255) and head fontRevision. False when the file is
// unreadable or no font the identity read accepts.
typedef bool (*FONT_IDENTITY_READER)(const char* pszPath, uint32_t* pdwRevision, char* pszName);

// The program's identity read: a fresh COpenTypeManager per call.
bool ReadFontIdentityWithManager(const char* pszPath, uint32_t* pdwRevision, char* pszName);

class CFolderCheckCtrl {
 public:
  // The program builds it through GetFolderCheckCtrl(); a test may hand in its
  // own identity read and target entries.
  explicit CFolderCheckCtrl(FONT_IDENTITY_READER pfnReadIdentity);
  virtual ~CFolderCheckCtrl();
  CFolderCheckCtrl(const CFolderCheckCtrl&) = delete;
  CFolderCheckCtrl& operator=(const CFolderCheckCtrl&) = delete;

  // Target entries from the update definition's font entries and their patch
  // headers (Windows: reads the FONT_PA resources).
  void BuildTargetEntries();
  // Appends one target entry: base name from the .otf file name pszOtfName,
  // the 32-byte font name field pszFontName. False (nothing added) when the
  // base name does not fit its buffer.
  bool AddTargetEntry(const char* pszOtfName, const char* pszFontName, uint32_t dwRevision,
                      int nResNum);

  int GetTargetCount() const;
  const CTargetEntry* GetTarget(int i) const;
  // Qualification of a found file (full path and file name): the first target
  // entry whose base name fits and whose patch expects the file's identity.
  const CTargetEntry* QualifyFile(const char* pszPath, const char* pszFileName) const;
  // Target lookup by full path and installed revision (the file is not opened).
  const CTargetEntry* FindTarget(const char* pszPath, uint32_t dwRevision) const;

  // Walks every fixed drive; 1 when it ran to its end, 0 when stopped early.
  int Search(SEARCH_CALLBACK pfnCallback, void* pWindow);

  int GetCandidateCount() const;
  const CFontRecord* GetCandidate(int i) const;
  int GetDownloadFileCount() const;
  const char* GetDownloadFile(int i) const;

  // Roots of the fixed drives met by the last search, in drive-list order.
  int GetFixedDriveCount() const;
  const char* GetFixedDrive(int i) const;

 private:
  int WalkFolder(const char* pszFolder, int nDepth);
  int ReportStatus(const char* pszText);
  void CheckFile(const char* pszFolder, const char* pszFileName);

  FONT_IDENTITY_READER m_pfnReadIdentity;
  SEARCH_CALLBACK m_pfnCallback = nullptr;
  void* m_pWindow = nullptr;
  char m_szDriveList[260] = {};
  std::vector<std::string> m_arrFixedDrives;
  std::vector<std::unique_ptr<CTargetEntry>> m_arrTargets;
  std::vector<std::unique_ptr<CFontRecord>> m_arrCandidates;
  std::vector<std::string> m_arrDownloadFiles;
};

// The one search object: created on first use (builds the target entries).
CFolderCheckCtrl* GetFolderCheckCtrl();
void ReleaseFolderCheckCtrl();

// Folders entered by every search since the program started (never reset).
unsigned GetSearchedFolderCount();
