// Windows file edges of the revision manager (ANSI API, code page paths).
#include "revise/FileIO.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <algorithm>
#include <memory>
#include <new>

#include "paths/Handle_win.h"
#include "paths/LinkCheck_win.h"
#include "paths/TempName.h"

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The classes keep their handles as intptr_t (FileIO.h is free of Windows
// types), -1 for none: the owned handle takes one over here and gives it back.
intptr_t Keep(CHandle* pHandle) { return reinterpret_cast<intptr_t>(pHandle->Release()); }

// Closes a kept handle, if any, and marks it closed.
void CloseKept(intptr_t* phKept) {
  CHandle closing(AsHandle(*phKept));
  *phKept = -1;
}

constexpr size_t kCompareChunk = size_t{1} << 20;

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

// Pieces are written through a staging block: WriteFile per piece would be a
// call for every few hundred bytes of a changed table. Pieces at least
// kDirectPiece long go straight from where they lie.
constexpr size_t kStageSize = size_t{1} << 20;
constexpr size_t kDirectPiece = size_t{256} << 10;
const uint8_t g_abZeros[64 * 1024] = {};

// Writes the pieces in order from the file's current position.
bool WritePieces(HANDLE hFile, const CPiece* aPieces, size_t nPieces) {
  std::unique_ptr<uint8_t[]> pStage(new (std::nothrow) uint8_t[kStageSize]);
  size_t nStaged = 0;
  const auto flush = [&]() {
    const bool bOk = WriteExactly(hFile, pStage.get(), nStaged);
    nStaged = 0;
    return bOk;
  };
  for (size_t i = 0; i < nPieces; ++i) {
    const CPiece& piece = aPieces[i];
    if (!pStage || (piece.m_pBytes != nullptr && piece.m_dwLength >= kDirectPiece)) {
      if (nStaged != 0 && !flush()) return false;
      if (piece.m_pBytes != nullptr) {
        if (!WriteExactly(hFile, piece.m_pBytes, piece.m_dwLength)) return false;
        continue;
      }
      // No staging block (memory ran out): zeros from the zero block.
      for (size_t nDone = 0; nDone < piece.m_dwLength;) {
        const size_t n = std::min(sizeof g_abZeros, piece.m_dwLength - nDone);
        if (!WriteExactly(hFile, g_abZeros, n)) return false;
        nDone += n;
      }
      continue;
    }
    for (size_t nDone = 0; nDone < piece.m_dwLength;) {
      const size_t n = std::min(kStageSize - nStaged, piece.m_dwLength - nDone);
      if (piece.m_pBytes != nullptr) {
        CopyPieceBytes(pStage.get() + nStaged, piece.m_pBytes + nDone, n);
      } else {
        std::memset(pStage.get() + nStaged, 0, n);
      }
      nStaged += n;
      nDone += n;
      if (nStaged == kStageSize && !flush()) return false;
    }
  }
  return nStaged == 0 || flush();
}

CFileId IdOf(HANDLE hFile) {
  CFileId id;
  BY_HANDLE_FILE_INFORMATION info;
  if (hFile != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(hFile, &info)) {
    id.m_qwVolume = info.dwVolumeSerialNumber;
    id.m_qwIndex = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.m_bKnown = true;
  }
  return id;
}

bool SeekToStart(HANDLE hFile) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return ::SetFilePointerEx(hFile, zero, nullptr, FILE_BEGIN) != FALSE;
}

int64_t LengthOf(HANDLE hFile) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(hFile, &size)) return -1;
  return size.QuadPart;
}

// True when the open file holds exactly nSize bytes equal to pExpected.
bool HoldsExactly(HANDLE hFile, const uint8_t* pExpected, size_t nSize) {
  const int64_t nLength = LengthOf(hFile);
  if (nLength < 0 || static_cast<uint64_t>(nLength) != nSize || !SeekToStart(hFile)) return false;
  // Compared piece by piece: no second copy of a large font.
  std::unique_ptr<uint8_t[]> pChunk(new (std::nothrow) uint8_t[kCompareChunk]);
  if (!pChunk) return false;
  for (size_t nDone = 0; nDone < nSize;) {
    const size_t n = std::min(kCompareChunk, nSize - nDone);
    if (!ReadExactly(hFile, pChunk.get(), n) || std::memcmp(pChunk.get(), pExpected + nDone, n) != 0) {
      return false;
    }
    nDone += n;
  }
  return true;
}

}  // namespace

CFontFile::~CFontFile() { Close(); }

bool CFontFile::Open(const char* pszPath, bool bExclusive) {
  Close();
  DWORD dwShare = bExclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  CHandle file(::CreateFileA(pszPath, GENERIC_READ, dwShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  m_hFile = Keep(&file);
  return true;
}

int64_t CFontFile::GetLength() { return m_hFile == -1 ? -1 : LengthOf(AsHandle(m_hFile)); }

bool CFontFile::ReadAll(uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1) return false;
  return ReadExactly(AsHandle(m_hFile), pBuffer, nSize);
}

CFileId CFontFile::GetId() { return m_hFile == -1 ? CFileId() : IdOf(AsHandle(m_hFile)); }

void CFontFile::Close() { CloseKept(&m_hFile); }

CInstalledFile::~CInstalledFile() { Close(); }

int CInstalledFile::Open(const char* pszPath, const CFileId& idRead, const uint8_t* pOriginal, size_t nSize) {
  Close();
  if (pszPath == nullptr) return REPLACE_NOT_SAME;
  // The search read and qualified one file; a link, junction or other content
  // put there since must not receive an elevated write. The path itself is
  // opened (a link at its last name is not followed), without any sharing,
  // so that nobody can rename, replace or change it from here to Close.
  CHandle file(::CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) {
    // Windows refuses a write open of a read-only file; say why. Not every
    // system that runs us (Wine as root) enforces the attribute, hence the
    // test on the handle below as well.
    const DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0
               ? REPLACE_READ_ONLY
               : REPLACE_NOT_SAME;
  }
  const HANDLE hFile = file.Get();
  BY_HANDLE_FILE_INFORMATION info;
  int nResult = REPLACE_OK;
  if (!::GetFileInformationByHandle(hFile, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      IsLinkHandle(hFile)) {
    nResult = REPLACE_NOT_SAME;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    nResult = REPLACE_READ_ONLY;
  } else if (IdOf(hFile) != idRead || !HoldsExactly(hFile, pOriginal, nSize)) {
    nResult = REPLACE_NOT_SAME;
  }
  if (nResult != REPLACE_OK) return nResult;  // closed again
  m_hFile = Keep(&file);
  m_id = IdOf(hFile);
  return REPLACE_OK;
}

bool CInstalledFile::Write(const uint8_t* pBytes, size_t nSize) {
  if (m_hFile == -1) return false;
  HANDLE hFile = AsHandle(m_hFile);
  return SeekToStart(hFile) && WriteExactly(hFile, pBytes, nSize) && ::SetEndOfFile(hFile) &&
         ::FlushFileBuffers(hFile);
}

bool CInstalledFile::Write(const CPiece* aPieces, size_t nPieces) {
  if (m_hFile == -1) return false;
  HANDLE hFile = AsHandle(m_hFile);
  return SeekToStart(hFile) && WritePieces(hFile, aPieces, nPieces) && ::SetEndOfFile(hFile) &&
         ::FlushFileBuffers(hFile);
}

int64_t CInstalledFile::GetLength() { return m_hFile == -1 ? -1 : LengthOf(AsHandle(m_hFile)); }

bool CInstalledFile::ReadAt(uint64_t qwOffset, uint8_t* pBuffer, size_t nSize) {
  if (m_hFile == -1 || qwOffset > static_cast<uint64_t>(INT64_MAX)) return false;
  HANDLE hFile = AsHandle(m_hFile);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(qwOffset);
  return ::SetFilePointerEx(hFile, at, nullptr, FILE_BEGIN) && ReadExactly(hFile, pBuffer, nSize);
}

bool CInstalledFile::Restore(const uint8_t* pOriginal, size_t nSize) {
  if (m_hFile == -1) return false;
  HANDLE hFile = AsHandle(m_hFile);
  if (HoldsExactly(hFile, pOriginal, nSize)) return true;
  return Write(pOriginal, nSize) && HoldsExactly(hFile, pOriginal, nSize);
}

void CInstalledFile::Close() {
  CloseKept(&m_hFile);
  m_id = CFileId();
}

CTempFontFile::~CTempFontFile() { Close(); }

int CTempFontFile::Create(const char* pszPath, const CPiece* aPieces, size_t nPieces) {
  Close();
  if (pszPath == nullptr || pszPath[0] == '\0') return FILEIO_CREATE_FAILED;
  // Deleted when the handle closes, whatever ends the program; no sharing, so
  // nobody opens, changes or renames it meanwhile.
  CHandle file(::CreateFileA(pszPath, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.IsValid()) {
    DWORD dwError = ::GetLastError();
    return (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) ? FILEIO_EXISTS
                                                                              : FILEIO_CREATE_FAILED;
  }
  const HANDLE hFile = file.Get();
  m_hFile = Keep(&file);
  if (!WritePieces(hFile, aPieces, nPieces) || !::FlushFileBuffers(hFile)) {
    Close();
    return FILEIO_WRITE_FAILED;
  }
  return FILEIO_OK;
}

void CTempFontFile::Close() { CloseKept(&m_hFile); }

void SeedTempNames() {
  static bool s_bSeeded = false;
  if (s_bSeeded) return;
  s_bSeeded = true;
  LARGE_INTEGER counter;
  counter.QuadPart = 0;
  ::QueryPerformanceCounter(&counter);
  const uint64_t qwMix = static_cast<uint64_t>(std::time(nullptr)) ^ (uint64_t{::GetCurrentProcessId()} << 20) ^
                         static_cast<uint64_t>(counter.QuadPart) ^ ::GetTickCount64();
  std::srand(static_cast<unsigned>(qwMix ^ (qwMix >> 32)));
}

bool MakeTempFontPath(char* pszPath, size_t cbPath) {
  SeedTempNames();
  return MakeTempName(pszPath, cbPath, "");
}
