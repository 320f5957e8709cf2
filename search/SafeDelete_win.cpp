// Download-folder copies are deleted with administrator rights: only a plain
// file reached through real folders is deleted.
#include "search/SafeDelete.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "paths/Handle_win.h"
#include "paths/LinkCheck_win.h"
#include "paths/PathRules.h"

namespace {

// Handles of the folders on the way.
class CHeldFolders {
 public:
  CHeldFolders() = default;
  CHeldFolders(const CHeldFolders&) = delete;
  CHeldFolders& operator=(const CHeldFolders&) = delete;

  // Opens the folder itself, never what a link or junction points to, and
  // keeps it open without delete sharing: while held it cannot be renamed,
  // removed or replaced. The listing right is asked for because an open for
  // attributes alone takes no part in sharing. False when it is no real
  // folder.
  bool Hold(const char* pszFolder) {
    // Wine shows a Unix link to a folder as a reparse point through the
    // folder listing only, Windows through both.
    DWORD dwAttributes = 0, dwTag = 0;
    if (!ReadNameReparseTag(pszFolder, &dwAttributes, &dwTag) || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        IsLinkName(dwAttributes, dwTag)) {
      return false;
    }
    CHandle folder(::CreateFileA(pszFolder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.IsValid()) return false;
    const HANDLE h = folder.Get();
    m_ahFolders.push_back(std::move(folder));
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !IsLinkHandle(h);
  }

 private:
  std::vector<CHandle> m_ahFolders;  // closed when the deletion is over
};

bool IsDriveRooted(const char* pszPath) {
  const unsigned char c = static_cast<unsigned char>(pszPath[0]);
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && pszPath[1] == ':' && pszPath[2] == '\\';
}

}  // namespace

int DeleteDownloadFile(const char* pszPath) {
  // The search makes full paths of at most 1023 bytes.
  if (pszPath == nullptr || !IsDriveRooted(pszPath)) return SAFE_DELETE_BAD_PATH;
  const size_t nLen = std::strlen(pszPath);
  if (nLen >= 1024) return SAFE_DELETE_BAD_PATH;

  // The separators, at character starts only (a Shift-JIS trail byte may be
  // 0x5C). The search never makes the names refused here; each would let the
  // name written differ from the folders checked (another separator, a
  // stream, an empty name, "." or "..").
  std::vector<size_t> anSeparators;
  const char* pszComponent = pszPath + 3;  // start of the current name
  for (const char* p = pszComponent;; p = NextChar(p, IsPathLeadByte)) {
    const char c = *p;
    if (c == '/' || c == ':') return SAFE_DELETE_BAD_PATH;
    if (c != '\\' && c != '\0') continue;
    const size_t nName = static_cast<size_t>(p - pszComponent);
    if (nName == 0 || (nName == 1 && pszComponent[0] == '.') ||
        (nName == 2 && pszComponent[0] == '.' && pszComponent[1] == '.')) {
      return SAFE_DELETE_BAD_PATH;
    }
    if (c == '\0') break;
    anSeparators.push_back(static_cast<size_t>(p - pszPath));
    pszComponent = p + 1;
  }

  // Every folder below the drive root, from the top down, held until the end.
  CHeldFolders folders;
  std::vector<char> szFolder(pszPath, pszPath + nLen + 1);
  for (size_t i : anSeparators) {
    szFolder[i] = '\0';
    if (!folders.Hold(szFolder.data())) return SAFE_DELETE_LINKED_FOLDER;
    szFolder[i] = '\\';
  }

  DWORD dwAttributes = 0, dwTag = 0;
  if (!ReadNameReparseTag(pszPath, &dwAttributes, &dwTag) ||
      (dwAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 || IsLinkName(dwAttributes, dwTag)) {
    return SAFE_DELETE_NOT_PLAIN;
  }
  CHandle file(::CreateFileA(pszPath, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return SAFE_DELETE_NOT_PLAIN;
  const HANDLE hFile = file.Get();
  BY_HANDLE_FILE_INFORMATION info;
  int nResult = SAFE_DELETE_OK;
  if (!::GetFileInformationByHandle(hFile, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 || IsLinkHandle(hFile)) {
    nResult = SAFE_DELETE_NOT_PLAIN;
  } else {
    // Through the handle that was checked, not by name again.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(hFile, FileDispositionInfo, &disposition, sizeof(disposition))) {
      nResult = SAFE_DELETE_FAILED;
    }
  }
  return nResult;  // the file goes as its handle closes, before the folders' handles
}
