// Folders and files for the search tests on real drives (Windows).
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// Creates every folder of a path ("D:\a\b" or "D:\a\b\").
inline void MakeDirs(const std::string& strPath) {
  for (size_t i = 3; i <= strPath.size(); ++i) {
    if (i == strPath.size() || strPath[i] == '\\') CreateDirectoryA(strPath.substr(0, i).c_str(), nullptr);
  }
}

// Entries of a folder (ending in a backslash) in the system's listing order.
inline std::vector<std::string> ListFolder(const std::string& strFolder, bool bFoldersOnly = false) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((strFolder + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
    if (bFoldersOnly && !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    names.push_back(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return names;
}

// Removes a folder tree (path ending in a backslash), read-only files too.
// Links to folders are removed, not followed.
inline void RemoveTree(const std::string& strFolder) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((strFolder + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
      const std::string strPath = strFolder + fd.cFileName;
      SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(strPath + "\\");
      } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryA(strPath.c_str());
      } else {
        DeleteFileA(strPath.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(strFolder.substr(0, strFolder.size() - 1).c_str());
}

// Empties a drive of everything but what the caller keeps.
inline void ClearDrive(const std::string& strRoot) {
  for (const auto& strName : ListFolder(strRoot)) {
    const std::string strPath = strRoot + strName;
    if (GetFileAttributesA(strPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(strPath + "\\");
    } else {
      SetFileAttributesA(strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(strPath.c_str());
    }
  }
}
