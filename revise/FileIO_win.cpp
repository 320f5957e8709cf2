// Windows file edges of the revision manager (ANSI API, code page paths).
#include "revise/FileIO.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ReadFile takes a 32-bit count: read in large pieces until done.
bool ReadExactly(HANDLE hFile, uint8_t* pBuffer, size_t nSize) {
  while (nSize > 0) {
    DWORD dwWant = nSize > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nSize);
    DWORD dwGot = 0;
    if (!::ReadFile(hFile, pBuffer, dwWant, &dwGot, nullptr) || dwGot == 0) return false;
    pBuffer += dwGot;
    nSize -= dwGot;
  }
  return true;
}

bool WriteExactly(HANDLE hFile, const uint8_t* pBytes, size_t nSize) {
  while (nSize > 0) {
    DWORD dwWant = nSize > 0x40000000u ? 0x40000000u : static_cast<DWORD>(nSize);
    DWORD dwDone = 0;
    if (!::WriteFile(hFile, pBytes, dwWant, &dwDone, nullptr) || dwDone == 0) return false;
    pBytes += dwDone;
    nSize -= dwDone;
  }
  return true;
}

// Opens pszPath itself, never what a link or junction points to, and answers
// whether it is a plain file (not a folder, not a reparse point).
HANDLE OpenPlainFile(const char* pszPath, DWORD dwAccess, DWORD dwDisposition) {
  HANDLE hFile = ::CreateFileA(pszPath, dwAccess, FILE_SHARE_READ, nullptr, dwDisposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(hFile, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(hFile);
    return INVALID_HANDLE_VALUE;
  }
  return hFile;
}

// True when the open file holds exactly nSize bytes equal to pExpected.
bool HoldsExactly(HANDLE hFile, const uint8_t* pExpected, size_t nSize) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(hFile, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) != nSize) {
    return false;
  }
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(hFile, zero, nullptr, FILE_BEGIN)) return false;
  std::vector<uint8_t> abBytes(nSize);
  if (nSize > 0 && !ReadExactly(hFile, abBytes.data(), nSize)) return false;
  return nSize == 0 || std::memcmp(abBytes.data(), pExpected, nSize) == 0;
}

// The path must be a plain file with exactly these bytes.
bool IsSamePlainFile(const char* pszPath, const uint8_t* pExpected, size_t nSize) {
  HANDLE hFile = OpenPlainFile(pszPath, GENERIC_READ, OPEN_EXISTING);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  bool bSame = HoldsExactly(hFile, pExpected, nSize);
  ::CloseHandle(hFile);
  return bSame;
}

}  // namespace

CFontFile::~CFontFile() { Close(); }

bool CFontFile::Open(const char* pszPath, bool bExclusive) {
  Close();
  DWORD dwShare = bExclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE hFile = ::CreateFileA(pszPath, GENERIC_READ, dwShare, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  m_hFile = reinterpret_cast<intptr_t>(hFile);
  return true;
}

int64_t CFontFile::GetLength() {
  LARGE_INTEGER size;
  if (m_hFile == -1 || !::GetFileSizeEx(AsHandle(m_hFile), &size)) return -1;
  return size.QuadPart;
}

bool CFontFile::ReadAll(uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1) return false;
  return ReadExactly(AsHandle(m_hFile), pBuffer, nSize);
}

void CFontFile::Close() {
  if (m_hFile != -1) {
    ::CloseHandle(AsHandle(m_hFile));
    m_hFile = -1;
  }
}

int CreateNewFile(const char* pszPath, const uint8_t* pBytes, size_t nSize) {
  HANDLE hFile = ::CreateFileA(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    DWORD dwError = ::GetLastError();
    return (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) ? FILEIO_EXISTS
                                                                              : FILEIO_CREATE_FAILED;
  }
  bool bWritten = WriteExactly(hFile, pBytes, nSize);
  if (!::CloseHandle(hFile)) bWritten = false;
  if (!bWritten) {
    ::DeleteFileA(pszPath);
    return FILEIO_WRITE_FAILED;
  }
  return FILEIO_OK;
}

bool MakeTempFontPath(char* pszPath, size_t cbPath) {
  char szFolder[MAX_PATH];
  DWORD dwLen = ::GetTempPathA(MAX_PATH, szFolder);
  if (dwLen == 0 || dwLen >= MAX_PATH) return false;
  int n = std::snprintf(pszPath, cbPath, "%s%lld%d", szFolder,
                        static_cast<long long>(std::time(nullptr)), std::rand() % 255);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}

int ReplaceInstalledFile(const char* pszTempPath, const char* pszPath, const uint8_t* pOriginal,
                         size_t nSize) {
  // A plain copy over the installed file refuses a read-only target on
  // Windows; say so ourselves, since not every system that runs us (Wine as
  // root) enforces the attribute.
  const DWORD dwAttributes = ::GetFileAttributesA(pszPath);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES) return REPLACE_NOT_SAME;
  if ((dwAttributes & FILE_ATTRIBUTE_READONLY) != 0) return REPLACE_READ_ONLY;

  // The search read and qualified one file; a link, junction or other content
  // put there since must not receive an elevated write. The file is checked
  // and written through one handle opened without any sharing, so nobody can
  // rename, replace or change it between the check and the write.
  HANDLE hFile = ::CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return REPLACE_NOT_SAME;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(hFile, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      !HoldsExactly(hFile, pOriginal, nSize)) {
    ::CloseHandle(hFile);
    return REPLACE_NOT_SAME;
  }

  HANDLE hTemp = ::CreateFileA(pszTempPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hTemp == INVALID_HANDLE_VALUE) {
    ::CloseHandle(hFile);
    return REPLACE_NOT_SAME;  // nothing was written
  }
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  bool bCopied = ::SetFilePointerEx(hFile, zero, nullptr, FILE_BEGIN) != FALSE;
  std::vector<uint8_t> abChunk(1u << 20);
  while (bCopied) {
    DWORD dwGot = 0;
    if (!::ReadFile(hTemp, abChunk.data(), static_cast<DWORD>(abChunk.size()), &dwGot, nullptr)) {
      bCopied = false;
    } else if (dwGot == 0) {
      break;
    } else {
      bCopied = WriteExactly(hFile, abChunk.data(), dwGot);
    }
  }
  bCopied = bCopied && ::SetEndOfFile(hFile) && ::FlushFileBuffers(hFile);
  ::CloseHandle(hTemp);
  if (!::CloseHandle(hFile)) bCopied = false;
  return bCopied ? REPLACE_OK : REPLACE_COPY_FAILED;
}

bool RestoreInstalledFile(const char* pszPath, const uint8_t* pOriginal, size_t nSize) {
  if (IsSamePlainFile(pszPath, pOriginal, nSize)) return true;
  HANDLE hFile = OpenPlainFile(pszPath, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  bool bDone = ::SetFilePointerEx(hFile, zero, nullptr, FILE_BEGIN) &&
               WriteExactly(hFile, pOriginal, nSize) && ::SetEndOfFile(hFile) &&
               ::FlushFileBuffers(hFile);
  bDone = ::CloseHandle(hFile) && bDone;
  return bDone && IsSamePlainFile(pszPath, pOriginal, nSize);
}

void DeleteFileQuietly(const char* pszPath) { ::DeleteFileA(pszPath); }
