// Native file edges of the revision manager, for the tools and tests that run
// without Windows. Same answers as FileIO_win.cpp on plain files; POSIX has no
// share modes, so the exclusive open is an ordinary one here.
#include "revise/FileIO.h"

#include <dirent.h>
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
#include <vector>

#include "paths/TempName.h"
#include "revise/RevisionJournal.h"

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

// The first qwBytes of the pieces, then the end of the process.
[[noreturn]] void WriteSomeAndCrash(int fd, const CPiece* aPieces, size_t nPieces, uint64_t qwBytes) {
  const std::vector<CPiece> aSome = FirstBytesOf(aPieces, nPieces, qwBytes);
  int nError = 0;
  WritePieces(fd, aSome.data(), aSome.size(), &nError);
  EndProcessNow();
}

std::string g_strJournalFolder;

std::string JournalFolder() {
  if (!g_strJournalFolder.empty()) return g_strJournalFolder;
  return "/tmp/plinth-journal-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

// The journal's folder: the folder it lies in and its own name.
void SplitJournalFolder(std::string* pstrParent, std::string* pstrBase) {
  const std::string strFolder = JournalFolder();
  const size_t nSlash = strFolder.rfind('/');
  *pstrParent = nSlash == std::string::npos ? std::string(".")
                : nSlash == 0               ? std::string("/")
                                            : strFolder.substr(0, nSlash);
  *pstrBase = nSlash == std::string::npos ? strFolder : strFolder.substr(nSlash + 1);
}

// Owned by root or us, no write bit for group or others: what only root and
// we can change.
bool IsOursOnly(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

// A folder only root and we may write in.
bool IsPrivateFolder(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && IsOursOnly(st);
}

// A file of the journal folder, opened without following a link, for
// reading and writing (a file we cannot write is not ours to delete): a
// plain file that only root and we may change.
EJournalFile OpenJournalFile(int fdFolder, const std::string& strName, int* pfd) {
  *pfd = -1;
  const int fd = ::openat(fdFolder, strName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    switch (errno) {
      case ENOENT: return EJournalFile::kAbsent;
      case ELOOP:     // a link
      case EISDIR:    // a folder
      case ENXIO:     // a device without its driver
      case ENOTDIR:
        return EJournalFile::kNotOurs;
      default:  // too many open files, no memory, no access: passing
        return EJournalFile::kBusy;
    }
  }
  struct stat st;
  EJournalFile eResult = EJournalFile::kOk;
  if (::fstat(fd, &st) != 0) {
    eResult = EJournalFile::kBusy;
  } else if (!S_ISREG(st.st_mode) || !IsOursOnly(st)) {
    eResult = EJournalFile::kNotOurs;
  }
  if (eResult != EJournalFile::kOk) {
    ::close(fd);
    return eResult;
  }
  *pfd = fd;
  return EJournalFile::kOk;
}

// Reads the file whole into *pab: kBusy when memory or the read fails.
EJournalFile ReadWholeFd(int fd, std::vector<uint8_t>* pab) {
  const int64_t nLength = LengthOf(fd);
  if (nLength < 0 || static_cast<uint64_t>(nLength) > SIZE_MAX / 2) return EJournalFile::kBusy;
  try {
    pab->resize(static_cast<size_t>(nLength));
  } catch (...) {
    pab->clear();
    return EJournalFile::kBusy;
  }
  if (!PReadExactly(fd, pab->data(), pab->size(), 0)) {
    pab->clear();
    return EJournalFile::kBusy;
  }
  return EJournalFile::kOk;
}

void CloseFd(intptr_t* ph) {
  if (*ph != -1) ::close(static_cast<int>(*ph));
  *ph = -1;
}

}  // namespace

void EndProcessNow() { ::_exit(kCrashExitCode); }

void SetJournalFolder(const char* pszFolder) { g_strJournalFolder = pszFolder != nullptr ? pszFolder : ""; }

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

EOpenInstalled CInstalledFile::Open(const char* pszPath, const CFileId& idRead, const uint8_t* pOriginal,
                                    size_t nSize) {
  // The checks of a recorded file, and the bytes that were read.
  const EOpenInstalled eResult = OpenRecorded(pszPath, idRead);
  if (eResult != EOpenInstalled::kOk) return eResult;
  if (!HoldsExactly(static_cast<int>(m_hFile), pOriginal, nSize)) {
    Close();
    return EOpenInstalled::kNotSame;
  }
  return EOpenInstalled::kOk;
}

bool CInstalledFile::Write(const uint8_t* pBytes, size_t nSize) {
  if (m_hFile == -1) return false;
  const int fd = static_cast<int>(m_hFile);
  if (CrashDue(ECrashPoint::kInRestore) && ::lseek(fd, 0, SEEK_SET) == 0) {
    CPiece whole;
    whole.m_pBytes = pBytes;
    whole.m_dwLength = static_cast<uint32_t>(nSize);
    WriteSomeAndCrash(fd, &whole, 1, CrashBytes());
  }
  return ::lseek(fd, 0, SEEK_SET) == 0 && WriteExactly(fd, pBytes, nSize) &&
         ::ftruncate(fd, static_cast<off_t>(nSize)) == 0 && ::fsync(fd) == 0;
}

bool CInstalledFile::Write(const CPiece* aPieces, size_t nPieces) {
  if (m_hFile == -1) return false;
  const int fd = static_cast<int>(m_hFile);
  uint64_t qwSize = 0;
  for (size_t i = 0; i < nPieces; ++i) qwSize += aPieces[i].m_dwLength;
  int nError = 0;
  if (CrashDue(ECrashPoint::kInOverwrite) && ::lseek(fd, 0, SEEK_SET) == 0) {
    WriteSomeAndCrash(fd, aPieces, nPieces, CrashBytes());
  }
  const bool bOk = qwSize <= static_cast<uint64_t>(INT64_MAX) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                   WritePieces(fd, aPieces, nPieces, &nError) &&
                   ::ftruncate(fd, static_cast<off_t>(qwSize)) == 0 && ::fsync(fd) == 0;
  if (bOk) CrashPoint(ECrashPoint::kAfterOverwrite);
  return bOk;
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

EOpenInstalled CInstalledFile::OpenRecorded(const char* pszPath, const CFileId& idRecorded) {
  Close();
  if (pszPath == nullptr) return EOpenInstalled::kNotSame;
  // The path itself (a symbolic link at its last name is refused), and only a
  // regular file. POSIX has no share modes: the handle is what keeps a
  // renamed folder or a link put in its place from mattering.
  int fd = ::open(pszPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int nError = errno;
    switch (nError) {
      case ENOENT: return EOpenInstalled::kGone;  // no such file, or no such folder on the way
      case ELOOP:    // a link at its last name (or a loop of them on the way)
      case EISDIR:   // a folder
      case ENOTDIR:  // a file where the path has a folder
      case ENXIO:    // a device
        return EOpenInstalled::kNotSame;
      default: break;
    }
    struct stat st;
    if ((nError == EACCES || nError == EPERM || nError == EROFS) && ::lstat(pszPath, &st) == 0 &&
        S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
      return EOpenInstalled::kReadOnly;
    }
    return EOpenInstalled::kBusy;  // too many open files, no memory, no access
  }
  struct stat st;
  EOpenInstalled eResult = EOpenInstalled::kOk;
  const CFileId id = IdOf(fd);
  if (::fstat(fd, &st) != 0 || !id.m_bKnown) {
    eResult = EOpenInstalled::kBusy;
  } else if (!S_ISREG(st.st_mode)) {
    eResult = EOpenInstalled::kNotSame;
  } else if ((st.st_mode & 0222) == 0) {
    // The same rule as the read-only attribute: no write bit for anyone.
    eResult = EOpenInstalled::kReadOnly;
  } else if (id != idRecorded) {
    eResult = EOpenInstalled::kNotSame;
  }
  if (eResult != EOpenInstalled::kOk) {
    ::close(fd);
    return eResult;
  }
  m_hFile = fd;
  m_id = id;
  return EOpenInstalled::kOk;
}

void CInstalledFile::Close() {
  if (m_hFile != -1) {
    ::close(static_cast<int>(m_hFile));
    m_hFile = -1;
  }
  m_id = CFileId();
}

CTempFontFile::~CTempFontFile() { Close(); }

ECreateFile CTempFontFile::Create(const char* pszPath, const CPiece* aPieces, size_t nPieces) {
  Close();
  if (pszPath == nullptr || pszPath[0] == '\0') return ECreateFile::kCreateFailed;
  // The folder is held so that the name is removed from the folder it was
  // made in, even when that folder is renamed meanwhile.
  const char* pszSlash = std::strrchr(pszPath, '/');
  const std::string strFolder = pszSlash == nullptr ? std::string(".")
                                : pszSlash == pszPath ? std::string("/")
                                                      : std::string(pszPath, pszSlash);
  const char* pszName = pszSlash == nullptr ? pszPath : pszSlash + 1;
  if (std::strlen(pszName) >= sizeof(m_szName) || pszName[0] == '\0') return ECreateFile::kCreateFailed;
  int fdFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder < 0) return ECreateFile::kCreateFailed;
  int fd = ::openat(fdFolder, pszName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int nError = errno;
    ::close(fdFolder);
    return nError == EEXIST ? ECreateFile::kExists : ECreateFile::kCreateFailed;
  }
  m_hFile = fd;
  m_hFolder = fdFolder;
  std::strcpy(m_szName, pszName);
  int nError = 0;
  if (!WritePieces(fd, aPieces, nPieces, &nError) || ::fsync(fd) != 0) {
    Close();
    return ECreateFile::kWriteFailed;
  }
  return ECreateFile::kOk;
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

CRevisionJournal::~CRevisionJournal() {
  Close();
  CloseFd(&m_hFolder);
}

EJournalFolder CRevisionJournal::OpenFolderNamed(const std::string& strName) {
  Close();
  CloseFd(&m_hFolder);
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  if (strName.empty() || strName.find('/') != std::string::npos || strName == "." || strName == "..") {
    return EJournalFolder::kUnsafe;
  }
  const int fdParent = ::open(strParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdParent < 0) return errno == ENOENT ? EJournalFolder::kMissing : EJournalFolder::kUnsafe;
  // Looked at first without opening it: another user's object (a folder, a
  // file, a link, a FIFO) is not opened at all.
  struct stat st;
  if (::fstatat(fdParent, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int nError = errno;
    ::close(fdParent);
    return nError == ENOENT ? EJournalFolder::kMissing : EJournalFolder::kUnsafe;
  }
  if (!S_ISDIR(st.st_mode) || !IsOursOnly(st)) {
    ::close(fdParent);
    return EJournalFolder::kUnsafe;
  }
  // Then opened without following a link, and checked again through the
  // handle: it may have been swapped meanwhile.
  const int fd = ::openat(fdParent, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(fdParent);
  if (fd < 0) return EJournalFolder::kUnsafe;
  if (!IsPrivateFolder(fd)) {
    ::close(fd);
    return EJournalFolder::kUnsafe;
  }
  m_hFolder = fd;
  m_strFolder = (strParent == "/" ? std::string() : strParent) + "/" + strName;
  return EJournalFolder::kOk;
}

bool CRevisionJournal::FolderNames(std::vector<std::string>* paNames) {
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  paNames->assign(1, strBase);
  const int fd = ::open(strParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // no folder there: nothing was kept
  DIR* pDir = ::fdopendir(fd);
  if (pDir == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> aOthers;
  bool bOk = true;
  for (;;) {
    errno = 0;
    const struct dirent* pEntry = ::readdir(pDir);
    if (pEntry == nullptr) {
      bOk = errno == 0;
      break;
    }
    const std::string strName = pEntry->d_name;
    if (strName != strBase && IsJournalFolderName(strBase, strName)) aOthers.push_back(strName);
  }
  ::closedir(pDir);
  std::sort(aOthers.begin(), aOthers.end());
  paNames->insert(paNames->end(), aOthers.begin(), aOthers.end());
  return bOk;
}

bool CRevisionJournal::MakeFolderNamed(const std::string& strName, bool* pbTaken) {
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  const std::string strPath = (strParent == "/" ? std::string() : strParent) + "/" + strName;
  const bool bMade = ::mkdir(strPath.c_str(), 0700) == 0;
  *pbTaken = !bMade && errno == EEXIST;
  return bMade;
}

bool CRevisionJournal::HoldsStem(const std::string& strStem) {
  if (m_hFolder == -1) return true;
  for (const char* pszExt : {".rec", ".bak"}) {
    struct stat st;
    if (::fstatat(static_cast<int>(m_hFolder), (strStem + pszExt).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      return true;
    }
  }
  return false;
}

namespace {

// Creates a file new in the folder and writes the pieces, flushed.
int CreateFlushed(int fdFolder, const std::string& strName, const CPiece* aPieces, size_t nPieces, bool bCrashInside) {
  const int fd = ::openat(fdFolder, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (bCrashInside) {
    uint64_t qwSize = 0;
    for (size_t i = 0; i < nPieces; ++i) qwSize += aPieces[i].m_dwLength;
    WriteSomeAndCrash(fd, aPieces, nPieces, qwSize / 2);
  }
  int nError = 0;
  if (!WritePieces(fd, aPieces, nPieces, &nError) || ::fsync(fd) != 0) {
    ::unlinkat(fdFolder, strName.c_str(), 0);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool CRevisionJournal::Begin(const CJournalRecord& record, const uint8_t* pOriginal, size_t nSize) {
  Close();
  uint8_t abRecord[kJournalRecordMax];
  const size_t nRecord = WriteJournalRecord(record, abRecord);
  if (nRecord == 0 || nSize > UINT32_MAX) return false;
  // A copy of this file waiting in any of the journal's folders (a restore
  // not done yet) keeps the file as it is.
  const std::string strStem = JournalStem(record.m_id);
  std::vector<std::string> aNames;
  if (!FolderNames(&aNames)) return false;
  for (const std::string& strName : aNames) {
    if (OpenFolderNamed(strName) == EJournalFolder::kOk && HoldsStem(strStem)) return false;
  }
  if (OpenFolder(true) != EJournalFolder::kOk) return false;
  const int fdFolder = static_cast<int>(m_hFolder);
  CrashPoint(ECrashPoint::kBeforeCopy);
  CPiece copy;
  copy.m_pBytes = pOriginal;
  copy.m_dwLength = static_cast<uint32_t>(nSize);
  const int fdCopy = CreateFlushed(fdFolder, strStem + ".bak", &copy, 1, CrashDue(ECrashPoint::kInCopy));
  if (fdCopy < 0) return false;
  m_hCopy = fdCopy;
  m_strCopyName = strStem + ".bak";
  CrashPoint(ECrashPoint::kAfterCopy);
  CPiece rec;
  rec.m_pBytes = abRecord;
  rec.m_dwLength = static_cast<uint32_t>(nRecord);
  const int fdRecord = CreateFlushed(fdFolder, strStem + ".rec", &rec, 1, false);
  // The names themselves reach the disk before the installed file changes.
  if (fdRecord < 0 || ::fsync(fdFolder) != 0) {
    if (fdRecord >= 0) {
      m_hRecord = fdRecord;
      m_strRecordName = strStem + ".rec";
    }
    Finish();
    return false;
  }
  m_hRecord = fdRecord;
  m_strRecordName = strStem + ".rec";
  CrashPoint(ECrashPoint::kAfterRecord);
  return true;
}

bool CRevisionJournal::NextPending(const std::vector<std::string>& aSkip, std::string* pstrStem) {
  if (m_hFolder == -1) return false;
  const int fd = ::openat(static_cast<int>(m_hFolder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* pDir = ::fdopendir(fd);
  if (pDir == nullptr) {
    ::close(fd);
    return false;
  }
  bool bFound = false;
  while (const struct dirent* pEntry = ::readdir(pDir)) {
    const std::string strName = pEntry->d_name;
    std::string strStem;
    if (JournalStemOfName(strName, &strStem) && std::find(aSkip.begin(), aSkip.end(), strStem) == aSkip.end()) {
      *pstrStem = strStem;
      bFound = true;
      break;
    }
  }
  ::closedir(pDir);
  return bFound;
}

EJournalFile CRevisionJournal::OpenRecord(const std::string& strStem, std::vector<uint8_t>* pabRecord) {
  Close();
  pabRecord->clear();
  if (m_hFolder == -1) return EJournalFile::kBusy;
  int fd = -1;
  const std::string strName = strStem + ".rec";
  const EJournalFile eOpen = OpenJournalFile(static_cast<int>(m_hFolder), strName, &fd);
  if (eOpen != EJournalFile::kOk) return eOpen;
  m_hRecord = fd;
  m_strRecordName = strName;
  const int64_t nLength = LengthOf(fd);
  if (nLength < 0) return EJournalFile::kBusy;
  if (static_cast<uint64_t>(nLength) > kJournalRecordMax) return EJournalFile::kTooLong;
  return ReadWholeFd(fd, pabRecord);
}

EJournalFile CRevisionJournal::OpenCopy(const std::string& strStem, uint64_t* pqwLength) {
  CloseFd(&m_hCopy);
  *pqwLength = 0;
  if (m_hFolder == -1) return EJournalFile::kBusy;
  int fd = -1;
  const std::string strName = strStem + ".bak";
  const EJournalFile eOpen = OpenJournalFile(static_cast<int>(m_hFolder), strName, &fd);
  if (eOpen != EJournalFile::kOk) return eOpen;
  m_hCopy = fd;
  m_strCopyName = strName;
  const int64_t nLength = LengthOf(fd);
  if (nLength < 0) return EJournalFile::kBusy;
  *pqwLength = static_cast<uint64_t>(nLength);
  return EJournalFile::kOk;
}

EJournalFile CRevisionJournal::ReadCopy(std::vector<uint8_t>* pabCopy) {
  pabCopy->clear();
  if (m_hCopy == -1) return EJournalFile::kBusy;
  return ReadWholeFd(static_cast<int>(m_hCopy), pabCopy);
}

bool CRevisionJournal::Finish() {
  bool bOk = true;
  const int fdFolder = static_cast<int>(m_hFolder);
  // The record first: a copy without its record is never put back.
  if (m_hRecord != -1) {
    bOk = ::unlinkat(fdFolder, m_strRecordName.c_str(), 0) == 0 && bOk;
    CloseFd(&m_hRecord);
    ::fsync(fdFolder);
  }
  CrashPoint(ECrashPoint::kAfterRecordGone);
  if (m_hCopy != -1) {
    bOk = ::unlinkat(fdFolder, m_strCopyName.c_str(), 0) == 0 && bOk;
    CloseFd(&m_hCopy);
    ::fsync(fdFolder);
  }
  return bOk;
}

void CRevisionJournal::Close() {
  CloseFd(&m_hRecord);
  CloseFd(&m_hCopy);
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
