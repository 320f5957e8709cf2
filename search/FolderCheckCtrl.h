// The search object: target entries, the walk of every fixed drive,
// candidate font records and collected download-folder files.
// Used by app/, ui/ and revise/ (target lookup).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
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

// Which file or folder an open handle is: the volume serial number and the
// file index on that volume. Every path to one file or folder (a link, a
// junction, a hard link) gives the same key.
struct CFileKey {
  uint64_t m_qwVolume = 0;
  uint64_t m_qwIndex = 0;

  bool operator==(const CFileKey& other) const {
    return m_qwVolume == other.m_qwVolume && m_qwIndex == other.m_qwIndex;
  }
  bool operator<(const CFileKey& other) const {
    return m_qwVolume != other.m_qwVolume ? m_qwVolume < other.m_qwVolume : m_qwIndex < other.m_qwIndex;
  }
};

// A found file, opened once for its qualification: which file it is and its
// font identity both come through that one open, never from the path again.
class CFoundFile {
 public:
  virtual ~CFoundFile() = default;
  // False when the key cannot be taken (the identity is then read anew for
  // every path to the file).
  virtual bool GetKey(CFileKey* pKey) = 0;
  // The font identity: name (zero-terminated, at most 254 bytes; pszName
  // holds 255) and head fontRevision. False when the file is unreadable or no
  // font the identity read accepts.
  virtual bool ReadIdentity(uint32_t* pdwRevision, char* pszName) = 0;
};

// Opens a found file for its qualification; null when it cannot be opened.
typedef std::unique_ptr<CFoundFile> (*FOUND_FILE_OPENER)(const char* pszPath);

// The program's: the file opened without sharing, its identity read as
// COpenTypeManager::ReadFontIdentity reads it.
std::unique_ptr<CFoundFile> OpenFoundFont(const char* pszPath);

// The identity of the file at pszPath through a fresh COpenTypeManager (tests
// compare the search with it).
bool ReadFontIdentityWithManager(const char* pszPath, uint32_t* pdwRevision, char* pszName);

class CFolderCheckCtrl {
 public:
  // The program builds it through GetFolderCheckCtrl(); a test may hand in its
  // own opener of found files and target entries.
  explicit CFolderCheckCtrl(FOUND_FILE_OPENER pfnOpenFoundFile);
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
  // The identity is read once per file (by its key) until the next search,
  // and compared with every fitting entry; a file met again under another
  // path reuses it.
  const CTargetEntry* QualifyFile(const char* pszPath, const char* pszFileName);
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
  // The identity a found file gave: bRead false when it is no font the
  // identity read accepts.
  struct CIdentity {
    bool m_bRead = false;
    uint32_t m_dwRevision = 0;
    std::string m_strName;
  };

  // hFolder: the folder's open handle, through which it is listed.
  int WalkFolder(const char* pszFolder, void* hFolder, int nDepth);
  int EnterFolder(const char* pszFolder, int nDepth, bool bLinked, uint64_t qwListedIndex);
  int CountFolder(const char* pszFolder);
  int ReportStatus(const char* pszText);
  void CheckFile(const char* pszFolder, const char* pszFileName);

  FOUND_FILE_OPENER m_pfnOpenFoundFile;
  SEARCH_CALLBACK m_pfnCallback = nullptr;
  void* m_pWindow = nullptr;
  char m_szDriveList[260] = {};
  std::vector<std::string> m_arrFixedDrives;
  std::vector<std::unique_ptr<CTargetEntry>> m_arrTargets;
  std::vector<std::unique_ptr<CFontRecord>> m_arrCandidates;
  std::vector<std::string> m_arrDownloadFiles;

  // Bounds of one search, so that its work follows the real folders and files,
  // not the paths to them. Both sets hold at most one element per real folder
  // or file.
  std::vector<CFileKey> m_arrPathKeys;        // the folder being listed and those above it
  std::set<CFileKey> m_setLinkedFolders;      // folders entered through a link
  std::map<CFileKey, CIdentity> m_mapIdentities;  // identities read, per file
};

// The one search object: created on first use (builds the target entries).
CFolderCheckCtrl* GetFolderCheckCtrl();
void ReleaseFolderCheckCtrl();

// Folders entered by every search since the program started (never reset).
unsigned GetSearchedFolderCount();
