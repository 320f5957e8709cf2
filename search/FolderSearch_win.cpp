// The drive walk of the search object (Windows: drives, folder listings).
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "paths/Handle_win.h"
#include "paths/LinkCheck_win.h"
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

// A folder opened for its listing, following a link or junction as the
// listing by name would; every later answer about it comes through this
// handle. Deletion stays shared: the walk holds no folder against others.
CHandle OpenFolder(const char* pszFolder) {
  return CHandle(::CreateFileA(pszFolder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The full key of an open folder: volume serial number and file index.
bool KeyOf(HANDLE hFolder, CFileKey* pKey) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(hFolder, &info)) return false;
  pKey->m_qwVolume = info.dwVolumeSerialNumber;
  pKey->m_qwIndex = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// The file index alone. A folder that is no reparse point lies on the volume
// of the folder that lists it, so only the index needs asking for there; the
// volume's serial number costs Wine a round trip to its mount manager (some
// milliseconds a folder), the index one fstat.
typedef LONG(NTAPI* NT_QUERY_INFORMATION_FILE)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
const int kFileInternalInformation = 6;

bool IndexOf(HANDLE hFolder, uint64_t* pqwIndex) {
  static const NT_QUERY_INFORMATION_FILE pfnQuery = reinterpret_cast<NT_QUERY_INFORMATION_FILE>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
  if (pfnQuery != nullptr) {
    IO_STATUS_BLOCK io = {};
    LARGE_INTEGER index = {};
    if (pfnQuery(hFolder, &io, &index, sizeof index, kFileInternalInformation) >= 0) {
      *pqwIndex = static_cast<uint64_t>(index.QuadPart);
      return true;
    }
  }
  CFileKey key;
  if (!KeyOf(hFolder, &key)) return false;
  *pqwIndex = key.m_qwIndex;
  return true;
}

// One entry of a listing, as FindFirstFileA gives it.
struct CListedEntry {
  char m_szName[MAX_PATH];
  DWORD m_dwAttributes;
  DWORD m_dwReparseTag;   // 0 when it is no reparse point
  uint64_t m_qwIndex;     // the file index the listing gives, 0 when none
};

// The entries of a folder read through its handle, in the system's listing
// order (the order FindFirstFileA/FindNextFileA give). Names are converted
// to the ANSI code page as FindFirstFileA converts them.
class CFolderListing {
 public:
  explicit CFolderListing(HANDLE hFolder)
      : m_hFolder(hFolder), m_pBuffer(new (std::nothrow) unsigned char[kBufferSize]) {}

  // The next entry; false at the end of the listing or when it cannot be read.
  bool Next(CListedEntry* pEntry) {
    for (;;) {
      if (m_nAt == kNone) {
        if (!m_pBuffer || m_bEnd) return false;
        const FILE_INFO_BY_HANDLE_CLASS eClass = m_bFirst ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
        m_bFirst = false;
        if (!::GetFileInformationByHandleEx(m_hFolder, eClass, m_pBuffer.get(), kBufferSize)) {
          m_bEnd = true;
          return false;
        }
        m_nAt = 0;
      }
      const auto* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(m_pBuffer.get() + m_nAt);
      if (kBufferSize - m_nAt < sizeof(FILE_ID_BOTH_DIR_INFO) ||
          kBufferSize - m_nAt < offsetof(FILE_ID_BOTH_DIR_INFO, FileName) + pInfo->FileNameLength) {
        m_bEnd = true;  // never from a sound system: stop rather than read past the buffer
        m_nAt = kNone;
        return false;
      }
      m_nAt = pInfo->NextEntryOffset != 0 && m_nAt + pInfo->NextEntryOffset < kBufferSize
                  ? m_nAt + pInfo->NextEntryOffset
                  : kNone;
      const size_t nChars = pInfo->FileNameLength / sizeof(WCHAR);
      // A name longer than FindFirstFileA's buffer cannot be part of a path here.
      const int n = ::WideCharToMultiByte(CP_ACP, 0, pInfo->FileName, static_cast<int>(nChars), pEntry->m_szName,
                                          MAX_PATH - 1, nullptr, nullptr);
      if (n <= 0) continue;
      pEntry->m_szName[n] = '\0';
      pEntry->m_dwAttributes = pInfo->FileAttributes;
      // With the reparse-point attribute the listing gives the tag in EaSize.
      pEntry->m_dwReparseTag = (pInfo->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? pInfo->EaSize : 0;
      pEntry->m_qwIndex = static_cast<uint64_t>(pInfo->FileId.QuadPart);
      return true;
    }
  }

 private:
  static const size_t kBufferSize = 16384;
  static const size_t kNone = ~size_t{0};
  HANDLE m_hFolder;
  std::unique_ptr<unsigned char[]> m_pBuffer;
  size_t m_nAt = kNone;
  bool m_bFirst = true;
  bool m_bEnd = false;
};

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

  m_arrPathKeys.clear();
  m_setLinkedFolders.clear();
  m_mapIdentities.clear();
  for (const auto& strRoot : m_arrFixedDrives) {
    CHandle root = OpenFolder(strRoot.c_str());
    if (!root.IsValid()) continue;
    CFileKey key;
    try {
      if (KeyOf(root.Get(), &key)) m_arrPathKeys.push_back(key);
    } catch (...) {
      continue;  // out of memory (the vector held nothing yet)
    }
    const int nResult = WalkFolder(strRoot.c_str(), root.Get(), 0);
    m_arrPathKeys.clear();
    if (nResult == 0) return 0;
  }
  return 1;
}

int CFolderCheckCtrl::CountFolder(const char* pszFolder) {
  if (++g_nFolderCount % kFoldersPerStatus == 0) {
    char szText[MAX_PATH + 64];
    snprintf(szText, sizeof szText, SEARCH_TEXT_SEARCHING, pszFolder);
    if (ReportStatus(szText) != 0) return 0;
  }
  return 1;
}

// A folder of the listing, at depth nDepth. Entered like any other unless it
// leads back to a folder above it, or it was reached through a link (or is no
// longer the folder the listing showed) and that same folder was entered
// through a link before in this search: so each real folder is entered at
// most once through links, and the work follows the real folders, while a
// font reachable directly and through one link is still met under both.
int CFolderCheckCtrl::EnterFolder(const char* pszFolder, int nDepth, bool bLinked, uint64_t qwListedIndex) {
  // Folders at depth 8 are counted but never listed: nothing to open.
  if (nDepth > kMaxListedDepth) return CountFolder(pszFolder);

  CHandle folder = OpenFolder(pszFolder);
  // Cannot be listed (gone, access denied): counted and passed over, as before.
  if (!folder.IsValid()) return CountFolder(pszFolder);
  CFileKey key;
  bool bKey = false;
  if (!bLinked && !m_arrPathKeys.empty()) {
    key.m_qwVolume = m_arrPathKeys.back().m_qwVolume;
    bKey = IndexOf(folder.Get(), &key.m_qwIndex);
    // A folder changed into a link since its listing (another index) counts
    // as reached through a link.
    if (bKey && qwListedIndex != 0 && qwListedIndex != key.m_qwIndex) bLinked = true;
  }
  if (bLinked) bKey = KeyOf(folder.Get(), &key);
  if (bKey) {
    for (const CFileKey& above : m_arrPathKeys) {
      if (above == key) return 1;  // a loop
    }
  }
  if (bLinked) {
    if (!bKey) return 1;  // cannot be told apart from the folders entered before
    try {
      if (!m_setLinkedFolders.insert(key).second) return 1;
    } catch (...) {
      return 1;  // out of memory: not entered
    }
  }
  if (CountFolder(pszFolder) == 0) return 0;
  if (!bKey) return WalkFolder(pszFolder, folder.Get(), nDepth);
  try {
    m_arrPathKeys.push_back(key);
  } catch (...) {
    return 1;
  }
  const int nResult = WalkFolder(pszFolder, folder.Get(), nDepth);
  m_arrPathKeys.pop_back();
  return nResult;
}

int CFolderCheckCtrl::WalkFolder(const char* pszFolder, void* hFolder, int nDepth) {
  CFolderListing listing(static_cast<HANDLE>(hFolder));
  CListedEntry entry;
  while (listing.Next(&entry)) {
    if (entry.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (strcmp(entry.m_szName, ".") == 0 || strcmp(entry.m_szName, "..") == 0) continue;
      char szSub[MAX_PATH];
      // Too long to name: passed over, never cut into the name of another folder.
      if (!JoinPath(szSub, sizeof szSub, pszFolder, entry.m_szName, "\\")) continue;
      const bool bLinked = IsLinkName(entry.m_dwAttributes, entry.m_dwReparseTag);
      if (EnterFolder(szSub, nDepth + 1, bLinked, entry.m_qwIndex) == 0) return 0;
    } else if (!(entry.m_dwAttributes & FILE_ATTRIBUTE_READONLY)) {
      CheckFile(pszFolder, entry.m_szName);
    }
  }
  return 1;
}
