// Native file edges of the revision manager, for the tools and tests that run
// without Windows. Same answers as FileIO_win.cpp on plain files; POSIX has no
// share modes, so the exclusive open is an ordinary one here.
#include "revise/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

bool ReadExactly(int fd, uint8_t* pBuffer, size_t nSize) {
  while (nSize > 0) {
    ssize_t n = ::read(fd, pBuffer, nSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pBuffer += n;
    nSize -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const uint8_t* pBytes, size_t nSize) {
  while (nSize > 0) {
    ssize_t n = ::write(fd, pBytes, nSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pBytes += n;
    nSize -= static_cast<size_t>(n);
  }
  return true;
}

// Opens the path itself (a symbolic link is refused) and only a regular file.
int OpenPlainFile(const char* pszPath, int nFlags) {
  int fd = ::open(pszPath, nFlags | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool HoldsExactly(int fd, const uint8_t* pExpected, size_t nSize) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) != nSize)
    return false;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> abBytes(nSize);
  if (nSize > 0 && !ReadExactly(fd, abBytes.data(), nSize)) return false;
  return nSize == 0 || std::memcmp(abBytes.data(), pExpected, nSize) == 0;
}

bool IsSamePlainFile(const char* pszPath, const uint8_t* pExpected, size_t nSize) {
  int fd = OpenPlainFile(pszPath, O_RDONLY);
  if (fd < 0) return false;
  bool bSame = HoldsExactly(fd, pExpected, nSize);
  ::close(fd);
  return bSame;
}

bool WriteWhole(const char* pszPath, int nFlags, const uint8_t* pBytes, size_t nSize) {
  int fd = OpenPlainFile(pszPath, nFlags);
  if (fd < 0) return false;
  bool bDone = WriteExactly(fd, pBytes, nSize) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && bDone;
}

}  // namespace

CFontFile::~CFontFile() { Close(); }

bool CFontFile::Open(const char* pszPath, bool /*bExclusive*/) {
  Close();
  int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_hFile = fd;
  return true;
}

int64_t CFontFile::GetLength() {
  struct stat st;
  if (m_hFile == -1 || ::fstat(static_cast<int>(m_hFile), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool CFontFile::ReadAll(uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1) return false;
  return ReadExactly(static_cast<int>(m_hFile), pBuffer, nSize);
}

void CFontFile::Close() {
  if (m_hFile != -1) {
    ::close(static_cast<int>(m_hFile));
    m_hFile = -1;
  }
}

int CreateNewFile(const char* pszPath, const uint8_t* pBytes, size_t nSize) {
  int fd = ::open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? FILEIO_EXISTS : FILEIO_CREATE_FAILED;
  bool bWritten = WriteExactly(fd, pBytes, nSize);
  if (::close(fd) != 0) bWritten = false;
  if (!bWritten) {
    ::unlink(pszPath);
    return FILEIO_WRITE_FAILED;
  }
  return FILEIO_OK;
}

bool MakeTempFontPath(char* pszPath, size_t cbPath) {
  const char* pszFolder = std::getenv("TMPDIR");
  if (pszFolder == nullptr || *pszFolder == '\0') pszFolder = "/tmp";
  size_t nLen = std::strlen(pszFolder);
  const char* pszSep = pszFolder[nLen - 1] == '/' ? "" : "/";
  int n = std::snprintf(pszPath, cbPath, "%s%s%lld%d", pszFolder, pszSep,
                        static_cast<long long>(std::time(nullptr)), std::rand() % 255);
  return n > 0 && static_cast<size_t>(n) < cbPath;
}

int ReplaceInstalledFile(const char* pszTempPath, const char* pszPath, const uint8_t* pOriginal,
                         size_t nSize) {
  if (!IsSamePlainFile(pszPath, pOriginal, nSize)) return REPLACE_NOT_SAME;
  CFontFile temp;
  if (!temp.Open(pszTempPath, false)) return REPLACE_COPY_FAILED;
  int64_t nLength = temp.GetLength();
  if (nLength < 0) return REPLACE_COPY_FAILED;
  std::vector<uint8_t> abBytes(static_cast<size_t>(nLength));
  if (nLength > 0 && !temp.ReadAll(abBytes.data(), abBytes.size())) return REPLACE_COPY_FAILED;
  if (!WriteWhole(pszPath, O_WRONLY | O_TRUNC, abBytes.data(), abBytes.size()))
    return REPLACE_COPY_FAILED;
  return REPLACE_OK;
}

bool RestoreInstalledFile(const char* pszPath, const uint8_t* pOriginal, size_t nSize) {
  if (IsSamePlainFile(pszPath, pOriginal, nSize)) return true;
  return WriteWhole(pszPath, O_WRONLY | O_CREAT | O_TRUNC, pOriginal, nSize) &&
         IsSamePlainFile(pszPath, pOriginal, nSize);
}

void DeleteFileQuietly(const char* pszPath) { ::unlink(pszPath); }
