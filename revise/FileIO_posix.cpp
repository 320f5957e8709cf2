// Native file edges of the revision manager, for the tools and tests that run
// without Windows. Same answers as FileIO_win.cpp on plain files; POSIX has no
// share modes, so the exclusive open is an ordinary one here.
#include "revise/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "paths/TempName.h"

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

// Zeros for the pieces that are zeros.
constexpr size_t kZeroBlock = 64 * 1024;
const uint8_t g_abZeros[kZeroBlock] = {};

#ifdef IOV_MAX
constexpr size_t kGatherMax = IOV_MAX < 1024 ? IOV_MAX : 1024;
#else
constexpr size_t kGatherMax = 16;
#endif

CFileId IdOf(int fd) {
  CFileId id;
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    id.m_qwVolume = static_cast<uint64_t>(st.st_dev);
    id.m_qwIndex = static_cast<uint64_t>(st.st_ino);
    id.m_bKnown = true;
  }
  return id;
}

int64_t LengthOf(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool PReadExactly(int fd, uint8_t* pBuffer, size_t nSize, off_t nAt) {
  while (nSize > 0) {
    ssize_t n = ::pread(fd, pBuffer, nSize, nAt);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pBuffer += n;
    nSize -= static_cast<size_t>(n);
    nAt += n;
  }
  return true;
}

constexpr size_t kCompareChunk = size_t{1} << 20;

bool HoldsExactly(int fd, const uint8_t* pExpected, size_t nSize) {
  const int64_t nLength = LengthOf(fd);
  if (nLength < 0 || static_cast<uint64_t>(nLength) != nSize) return false;
  std::unique_ptr<uint8_t[]> pChunk(new (std::nothrow) uint8_t[kCompareChunk]);
  if (!pChunk) return false;
  for (size_t nDone = 0; nDone < nSize;) {
    const size_t n = std::min(kCompareChunk, nSize - nDone);
    if (!PReadExactly(fd, pChunk.get(), n, static_cast<off_t>(nDone)) ||
        std::memcmp(pChunk.get(), pExpected + nDone, n) != 0) {
      return false;
    }
    nDone += n;
  }
  return true;
}

}  // namespace

bool WritePieces(int fd, const CPiece* aPieces, size_t nPieces, int* pnError) {
  // Where the writes have got to: a piece and how much of it is written.
  size_t iPiece = 0;
  size_t nDoneInPiece = 0;
  struct iovec aVec[kGatherMax];
  while (iPiece < nPieces) {
    // Up to kGatherMax runs from there on; a long piece of zeros takes the
    // zero block again and again.
    size_t nVec = 0;
    size_t i = iPiece;
    size_t nSkip = nDoneInPiece;
    while (nVec < kGatherMax && i < nPieces) {
      const CPiece& piece = aPieces[i];
      const size_t nLeft = piece.m_dwLength - nSkip;
      if (nLeft == 0) {
        ++i;
        nSkip = 0;
        continue;
      }
      const size_t n = piece.m_pBytes != nullptr ? nLeft : std::min(nLeft, kZeroBlock);
      aVec[nVec].iov_base = const_cast<uint8_t*>(piece.m_pBytes != nullptr ? piece.m_pBytes + nSkip : g_abZeros);
      aVec[nVec].iov_len = n;
      ++nVec;
      nSkip += n;
      if (nSkip == piece.m_dwLength) {
        ++i;
        nSkip = 0;
      }
    }
    if (nVec == 0) break;
    const ssize_t nWritten = ::writev(fd, aVec, static_cast<int>(nVec));
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten <= 0) {
      *pnError = nWritten < 0 ? errno : ENOSPC;
      return false;
    }
    // Move on by what was written, which may end inside a piece.
    size_t nLeft = static_cast<size_t>(nWritten);
    while (nLeft != 0 && iPiece < nPieces) {
      const size_t nInPiece = aPieces[iPiece].m_dwLength - nDoneInPiece;
      if (nLeft < nInPiece) {
        nDoneInPiece += nLeft;
        nLeft = 0;
      } else {
        nLeft -= nInPiece;
        ++iPiece;
        nDoneInPiece = 0;
      }
    }
  }
  return true;
}

CFontFile::~CFontFile() { Close(); }

bool CFontFile::Open(const char* pszPath, bool /*bExclusive*/) {
  Close();
  // Non-blocking, so that a FIFO put under a font's name cannot stall us
  // before it is refused as no regular file.
  int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_hFile = fd;
  return true;
}

int64_t CFontFile::GetLength() { return LengthOf(static_cast<int>(m_hFile)); }

bool CFontFile::ReadAll(uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1) return false;
  return ReadExactly(static_cast<int>(m_hFile), pBuffer, nSize);
}

CFileId CFontFile::GetId() { return IdOf(static_cast<int>(m_hFile)); }

void CFontFile::Close() {
  if (m_hFile != -1) {
    ::close(static_cast<int>(m_hFile));
    m_hFile = -1;
  }
}

CInstalledFile::~CInstalledFile() { Close(); }

int CInstalledFile::Open(const char* pszPath, const CFileId& idRead, const uint8_t* pOriginal, size_t nSize) {
  Close();
  if (pszPath == nullptr) return REPLACE_NOT_SAME;
  // The path itself (a symbolic link at its last name is refused), and only a
  // regular file. POSIX has no share modes: the handle is what keeps a
  // renamed folder or a link put in its place from mattering.
  int fd = ::open(pszPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    struct stat st;
    return (::lstat(pszPath, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) ? REPLACE_READ_ONLY
                                                                                           : REPLACE_NOT_SAME;
  }
  struct stat st;
  int nResult = REPLACE_OK;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    nResult = REPLACE_NOT_SAME;
  } else if ((st.st_mode & 0222) == 0) {
    // The same rule as the read-only attribute: no write bit for anyone.
    nResult = REPLACE_READ_ONLY;
  } else if (IdOf(fd) != idRead || !HoldsExactly(fd, pOriginal, nSize)) {
    nResult = REPLACE_NOT_SAME;
  }
  if (nResult != REPLACE_OK) {
    ::close(fd);
    return nResult;
  }
  m_hFile = fd;
  m_id = IdOf(fd);
  return REPLACE_OK;
}

bool CInstalledFile::Write(const uint8_t* pBytes, size_t nSize) {
  if (m_hFile == -1) return false;
  const int fd = static_cast<int>(m_hFile);
  return ::lseek(fd, 0, SEEK_SET) == 0 && WriteExactly(fd, pBytes, nSize) &&
         ::ftruncate(fd, static_cast<off_t>(nSize)) == 0 && ::fsync(fd) == 0;
}

bool CInstalledFile::Write(const CPiece* aPieces, size_t nPieces) {
  if (m_hFile == -1) return false;
  const int fd = static_cast<int>(m_hFile);
  uint64_t qwSize = 0;
  for (size_t i = 0; i < nPieces; ++i) qwSize += aPieces[i].m_dwLength;
  int nError = 0;
  return qwSize <= static_cast<uint64_t>(INT64_MAX) && ::lseek(fd, 0, SEEK_SET) == 0 &&
         WritePieces(fd, aPieces, nPieces, &nError) && ::ftruncate(fd, static_cast<off_t>(qwSize)) == 0 &&
         ::fsync(fd) == 0;
}

int64_t CInstalledFile::GetLength() { return LengthOf(static_cast<int>(m_hFile)); }

bool CInstalledFile::ReadAt(uint64_t qwOffset, uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1 || qwOffset > static_cast<uint64_t>(INT64_MAX)) return false;
  return PReadExactly(static_cast<int>(m_hFile), pBuffer, nSize, static_cast<off_t>(qwOffset));
}

bool CInstalledFile::Restore(const uint8_t* pOriginal, size_t nSize) {
  if (m_hFile == -1) return false;
  const int fd = static_cast<int>(m_hFile);
  if (HoldsExactly(fd, pOriginal, nSize)) return true;
  return Write(pOriginal, nSize) && HoldsExactly(fd, pOriginal, nSize);
}

void CInstalledFile::Close() {
  if (m_hFile != -1) {
    ::close(static_cast<int>(m_hFile));
    m_hFile = -1;
  }
  m_id = CFileId();
}

CTempFontFile::~CTempFontFile() { Close(); }

int CTempFontFile::Create(const char* pszPath, const CPiece* aPieces, size_t nPieces) {
  Close();
  if (pszPath == nullptr || pszPath[0] == '\0') return FILEIO_CREATE_FAILED;
  // The folder is held so that the name is removed from the folder it was
  // made in, even when that folder is renamed meanwhile.
  const char* pszSlash = std::strrchr(pszPath, '/');
  const std::string strFolder = pszSlash == nullptr ? std::string(".")
                                : pszSlash == pszPath ? std::string("/")
                                                      : std::string(pszPath, pszSlash);
  const char* pszName = pszSlash == nullptr ? pszPath : pszSlash + 1;
  if (std::strlen(pszName) >= sizeof(m_szName) || pszName[0] == '\0') return FILEIO_CREATE_FAILED;
  int fdFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder < 0) return FILEIO_CREATE_FAILED;
  int fd = ::openat(fdFolder, pszName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int nError = errno;
    ::close(fdFolder);
    return nError == EEXIST ? FILEIO_EXISTS : FILEIO_CREATE_FAILED;
  }
  m_hFile = fd;
  m_hFolder = fdFolder;
  std::strcpy(m_szName, pszName);
  int nError = 0;
  if (!WritePieces(fd, aPieces, nPieces, &nError) || ::fsync(fd) != 0) {
    Close();
    return FILEIO_WRITE_FAILED;
  }
  return FILEIO_OK;
}

void CTempFontFile::Close() {
  if (m_hFile != -1) {
    ::unlinkat(static_cast<int>(m_hFolder), m_szName, 0);
    ::close(static_cast<int>(m_hFile));
    ::close(static_cast<int>(m_hFolder));
    m_hFile = -1;
    m_hFolder = -1;
    m_szName[0] = '\0';
  }
}

void SeedTempNames() {
  static bool s_bSeeded = false;
  if (s_bSeeded) return;
  s_bSeeded = true;
  struct timespec ts = {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t qwMix = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(::getpid()) << 20) ^
                         static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 32);
  std::srand(static_cast<unsigned>(qwMix ^ (qwMix >> 32)));
}

bool MakeTempFontPath(char* pszPath, size_t cbPath) {
  SeedTempNames();
  return MakeTempName(pszPath, cbPath, "");
}
