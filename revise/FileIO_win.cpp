// Windows file edges of the revision manager (ANSI API, code page paths).
#include "revise/FileIO.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "paths/Handle_win.h"
#include "paths/LinkCheck_win.h"
#include "paths/TempName.h"
#include "revise/RevisionJournal.h"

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

// The first qwBytes of the pieces, then the end of the process.
[[noreturn]] void WriteSomeAndCrash(HANDLE hFile, const CPiece* aPieces, size_t nPieces, uint64_t qwBytes) {
  const std::vector<CPiece> aSome = FirstBytesOf(aPieces, nPieces, qwBytes);
  WritePieces(hFile, aSome.data(), aSome.size());
  EndProcessNow();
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

EOpenInstalled CInstalledFile::Open(const char* pszPath, const CFileId& idRead, const uint8_t* pOriginal,
                                    size_t nSize) {
  // The checks of a recorded file, and the bytes that were read.
  const EOpenInstalled eResult = OpenRecorded(pszPath, idRead);
  if (eResult != EOpenInstalled::kOk) return eResult;
  if (!HoldsExactly(AsHandle(m_hFile), pOriginal, nSize)) {
    Close();
    return EOpenInstalled::kNotSame;
  }
  return EOpenInstalled::kOk;
}

bool CInstalledFile::Write(const uint8_t* pBytes, size_t nSize) {
  if (m_hFile == -1) return false;
  HANDLE hFile = AsHandle(m_hFile);
  if (CrashDue(ECrashPoint::kInRestore) && SeekToStart(hFile)) {
    CPiece whole;
    whole.m_pBytes = pBytes;
    whole.m_dwLength = static_cast<uint32_t>(nSize);
    WriteSomeAndCrash(hFile, &whole, 1, CrashBytes());
  }
  return SeekToStart(hFile) && WriteExactly(hFile, pBytes, nSize) && ::SetEndOfFile(hFile) &&
         ::FlushFileBuffers(hFile);
}

bool CInstalledFile::Write(const CPiece* aPieces, size_t nPieces) {
  if (m_hFile == -1) return false;
  HANDLE hFile = AsHandle(m_hFile);
  if (CrashDue(ECrashPoint::kInOverwrite) && SeekToStart(hFile)) {
    WriteSomeAndCrash(hFile, aPieces, nPieces, CrashBytes());
  }
  const bool bOk = SeekToStart(hFile) && WritePieces(hFile, aPieces, nPieces) && ::SetEndOfFile(hFile) &&
                   ::FlushFileBuffers(hFile);
  if (bOk) CrashPoint(ECrashPoint::kAfterOverwrite);
  return bOk;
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

namespace {

// Whether the drive of a path is there: a path whose folder is not found on
// a drive that is not there (a disk not yet attached) is not a file gone.
bool DriveIsThere(const char* pszPath) {
  if (pszPath[0] == '\0' || pszPath[1] != ':' || pszPath[2] != '\\') return true;
  const char szRoot[4] = {pszPath[0], ':', '\\', '\0'};
  const UINT nType = ::GetDriveTypeA(szRoot);
  return nType != DRIVE_NO_ROOT_DIR && nType != DRIVE_UNKNOWN;
}

}  // namespace

EOpenInstalled CInstalledFile::OpenRecorded(const char* pszPath, const CFileId& idRecorded) {
  Close();
  if (pszPath == nullptr) return EOpenInstalled::kNotSame;
  // The search read and qualified one file; a link, junction or other content
  // put there since must not receive an elevated write. The path itself is
  // opened (a link at its last name is not followed), without any sharing,
  // so that nobody can rename, replace or change it from here to Close.
  CHandle file(::CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) {
    const DWORD dwError = ::GetLastError();
    if (dwError == ERROR_FILE_NOT_FOUND) return EOpenInstalled::kGone;
    if (dwError == ERROR_PATH_NOT_FOUND) return DriveIsThere(pszPath) ? EOpenInstalled::kGone : EOpenInstalled::kBusy;
    // Windows refuses a write open of a read-only file; say why. Not every
    // system that runs us (Wine as root) enforces the attribute, hence the
    // test on the handle below as well.
    const DWORD dwAttributes = ::GetFileAttributesA(pszPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return EOpenInstalled::kReadOnly;
    }
    // Held by another program (a sharing violation), no access, too many
    // open files, no memory, a drive not ready: nothing tells that the
    // recorded file is not there.
    return EOpenInstalled::kBusy;
  }
  const HANDLE hFile = file.Get();
  BY_HANDLE_FILE_INFORMATION info;
  EOpenInstalled eResult = EOpenInstalled::kOk;
  const CFileId id = IdOf(hFile);
  if (!::GetFileInformationByHandle(hFile, &info) || !id.m_bKnown) {
    eResult = EOpenInstalled::kBusy;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsLinkHandle(hFile)) {
    eResult = EOpenInstalled::kNotSame;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    eResult = EOpenInstalled::kReadOnly;
  } else if (id != idRecorded) {
    eResult = EOpenInstalled::kNotSame;
  }
  if (eResult != EOpenInstalled::kOk) return eResult;
  m_hFile = Keep(&file);
  m_id = id;
  return EOpenInstalled::kOk;
}

void CInstalledFile::Close() {
  CloseKept(&m_hFile);
  m_id = CFileId();
}

CTempFontFile::~CTempFontFile() { Close(); }

ECreateFile CTempFontFile::Create(const char* pszPath, const CPiece* aPieces, size_t nPieces) {
  Close();
  if (pszPath == nullptr || pszPath[0] == '\0') return ECreateFile::kCreateFailed;
  // Deleted when the handle closes, whatever ends the program; no sharing, so
  // nobody opens, changes or renames it meanwhile.
  CHandle file(::CreateFileA(pszPath, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.IsValid()) {
    DWORD dwError = ::GetLastError();
    return (dwError == ERROR_FILE_EXISTS || dwError == ERROR_ALREADY_EXISTS) ? ECreateFile::kExists
                                                                              : ECreateFile::kCreateFailed;
  }
  const HANDLE hFile = file.Get();
  m_hFile = Keep(&file);
  if (!WritePieces(hFile, aPieces, nPieces) || !::FlushFileBuffers(hFile)) {
    Close();
    return ECreateFile::kWriteFailed;
  }
  return ECreateFile::kOk;
}

void CTempFontFile::Close() { CloseKept(&m_hFile); }

// ---------------------------------------------------------------------------
// The journal of the revision in progress.

namespace {

std::string g_strJournalFolder;

// The program's folder in the folder of every user's program data, as the
// system has it (not as an environment variable a user can set says).
std::string JournalFolder() {
  if (!g_strJournalFolder.empty()) return g_strJournalFolder;
  char szData[MAX_PATH] = "";
  if (::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szData) != S_OK ||
      szData[0] == '\0') {
    return std::string();
  }
  std::string strFolder = szData;
  if (strFolder.back() != '\\') strFolder += '\\';
  return strFolder + "QUILLON Font Updater2022";
}

bool IsTrusted(PSID pSid, PSID pAlsoTrusted) {
  return pSid != nullptr && ::IsValidSid(pSid) &&
         (::IsWellKnownSid(pSid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(pSid, WinLocalSystemSid) ||
          (pAlsoTrusted != nullptr && ::EqualSid(pSid, pAlsoTrusted)));
}

// Rights through which somebody could put, change or remove a file in the
// folder, or change who may.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                     FILE_DELETE_CHILD | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// The user of this process's token under Wine, which has no elevation:
// every program of the user runs with the same token and the file security
// it shows is made up from the Unix owner (the user, whatever was asked
// for). Null on Windows, where only the administrators and the system count.
struct CTokenUser {
  CTokenUser() {
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr) return;
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) return;
    DWORD cb = sizeof m_abUser;
    if (::GetTokenInformation(hToken, TokenUser, m_abUser, cb, &cb)) {
      m_pSid = reinterpret_cast<TOKEN_USER*>(m_abUser)->User.Sid;
    }
    ::CloseHandle(hToken);
  }
  alignas(8) BYTE m_abUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  PSID m_pSid = nullptr;
};

// What the owner and DACL of an open folder or file of the journal say:
// kOk when only the administrators and the system may change it, kNotOurs
// when others may, kBusy when they cannot be read.
EJournalFile JudgeSecurity(HANDLE hObject) {
  PSECURITY_DESCRIPTOR pSd = nullptr;
  if (::GetSecurityInfo(hObject, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &pSd) != ERROR_SUCCESS) {
    return EJournalFile::kBusy;
  }
  static const CTokenUser s_wineUser;
  const bool bSafe = IsAdminOnlySecurity(pSd, s_wineUser.m_pSid);
  ::LocalFree(pSd);
  return bSafe ? EJournalFile::kOk : EJournalFile::kNotOurs;
}

// The owner and rights of everything the journal makes: the administrators
// and the system only, not inherited from the folder above (where every
// user may make folders). Folders pass them on to what is made inside. The
// owner is named, not left to the token's default (which a policy can make
// the user who elevated).
constexpr char kFolderSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr char kFileSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// A security descriptor made from SDDL, freed with the object.
class CSecurity {
 public:
  explicit CSecurity(const char* pszSddl) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(pszSddl, SDDL_REVISION_1, &m_pSd, nullptr)) {
      m_pSd = nullptr;
    }
    m_sa.nLength = sizeof m_sa;
    m_sa.lpSecurityDescriptor = m_pSd;
    m_sa.bInheritHandle = FALSE;
  }
  ~CSecurity() {
    if (m_pSd != nullptr) ::LocalFree(m_pSd);
  }
  CSecurity(const CSecurity&) = delete;
  CSecurity& operator=(const CSecurity&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return m_pSd != nullptr ? &m_sa : nullptr; }

 private:
  PSECURITY_DESCRIPTOR m_pSd = nullptr;
  SECURITY_ATTRIBUTES m_sa = {};
};

// A folder made new with administrators-only rights; false when it could
// not be made (*pbTaken: because the name is there already).
bool MakeJournalFolder(const std::string& strFolder, bool* pbTaken) {
  *pbTaken = false;
  CSecurity security(kFolderSddl);
  if (security.Attributes() == nullptr) return false;
  if (::CreateDirectoryA(strFolder.c_str(), security.Attributes())) return true;
  *pbTaken = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return false;
}

// The journal's folder: the folder it lies in (with its separator) and its
// own name.
void SplitJournalFolder(std::string* pstrParent, std::string* pstrBase) {
  const std::string strFolder = JournalFolder();
  const size_t nSep = strFolder.find_last_of("\\/");
  *pstrParent = nSep == std::string::npos ? std::string() : strFolder.substr(0, nSep + 1);
  *pstrBase = nSep == std::string::npos ? strFolder : strFolder.substr(nSep + 1);
}

bool DeleteByHandle(HANDLE hFile) {
  FILE_DISPOSITION_INFO info;
  info.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(hFile, FileDispositionInfo, &info, sizeof info) != FALSE;
}

// Removes the kept file (opened with DELETE access) through its handle.
bool DeleteKept(intptr_t* phKept) {
  if (*phKept == -1) return true;
  const bool bOk = DeleteByHandle(AsHandle(*phKept));
  CloseKept(phKept);
  return bOk;
}

// A file of the journal folder created new with administrators-only rights,
// without any sharing, with the right to delete it; or invalid.
HANDLE CreateJournalFile(const std::string& strPath) {
  CSecurity security(kFileSddl);
  if (security.Attributes() == nullptr) return INVALID_HANDLE_VALUE;
  CHandle file(::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, security.Attributes(),
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      IsLinkHandle(file.Get())) {
    return INVALID_HANDLE_VALUE;
  }
  return file.Release();
}

// An existing file of the journal folder, without any sharing, with the
// right to delete it: a plain file (no link, no folder) that only the
// administrators and the system may change.
EJournalFile OpenJournalFile(const std::string& strPath, HANDLE* phFile) {
  *phFile = INVALID_HANDLE_VALUE;
  CHandle file(::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) {
    const DWORD dwError = ::GetLastError();
    // Anything else (held by a scanner or a backup program, too many open
    // files, no memory, no access) passes.
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? EJournalFile::kAbsent
                                                                                : EJournalFile::kBusy;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.Get(), &info)) return EJournalFile::kBusy;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsLinkHandle(file.Get())) {
    return EJournalFile::kNotOurs;
  }
  const EJournalFile eSecurity = JudgeSecurity(file.Get());
  if (eSecurity != EJournalFile::kOk) return eSecurity;
  *phFile = file.Release();
  return EJournalFile::kOk;
}

// Reads the file whole into *pab: kBusy when memory or the read fails.
EJournalFile ReadWholeHandle(HANDLE hFile, std::vector<uint8_t>* pab) {
  const int64_t nLength = LengthOf(hFile);
  if (nLength < 0 || static_cast<uint64_t>(nLength) > SIZE_MAX / 2 || !SeekToStart(hFile)) {
    return EJournalFile::kBusy;
  }
  try {
    pab->resize(static_cast<size_t>(nLength));
  } catch (...) {
    pab->clear();
    return EJournalFile::kBusy;
  }
  if (!ReadExactly(hFile, pab->data(), pab->size())) {
    pab->clear();
    return EJournalFile::kBusy;
  }
  return EJournalFile::kOk;
}

}  // namespace

bool IsAdminOnlySecurity(void* pSecurityDescriptor, void* pAlsoTrusted) {
  PSECURITY_DESCRIPTOR pSd = pSecurityDescriptor;
  PSID pOwner = nullptr;
  BOOL bDefaulted = FALSE, bPresent = FALSE;
  PACL pDacl = nullptr;
  if (pSd == nullptr || !::GetSecurityDescriptorOwner(pSd, &pOwner, &bDefaulted) ||
      !::GetSecurityDescriptorDacl(pSd, &bPresent, &pDacl, &bDefaulted)) {
    return false;
  }
  // No DACL at all: everybody may do everything.
  if (!IsTrusted(pOwner, pAlsoTrusted) || !bPresent || pDacl == nullptr) return false;
  ACL_SIZE_INFORMATION size;
  if (!::GetAclInformation(pDacl, &size, sizeof size, AclSizeInformation)) return false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* pAce = nullptr;
    if (!::GetAce(pDacl, i, &pAce)) return false;
    const ACE_HEADER* pHeader = static_cast<const ACE_HEADER*>(pAce);
    if (pHeader->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Object and callback entries: not ours to judge.
    if (pHeader->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const ACCESS_ALLOWED_ACE* pAllowed = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
    if ((pAllowed->Mask & kWriteRights) == 0) continue;
    // An entry that only passes on to what is made inside is judged as
    // well: what it passes on is what the files inside get. There the
    // creator owner is whoever makes them, so one of the trusted.
    const PSID pSid = reinterpret_cast<PSID>(const_cast<DWORD*>(&pAllowed->SidStart));
    const bool bPassedOnOnly = (pHeader->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (!IsTrusted(pSid, pAlsoTrusted) && !(bPassedOnOnly && ::IsWellKnownSid(pSid, WinCreatorOwnerSid))) {
      return false;
    }
  }
  return true;
}

// As a kill would: no clean-up, no handler, nothing flushed.
void EndProcessNow() {
  ::TerminateProcess(::GetCurrentProcess(), kCrashExitCode);
  ::ExitProcess(kCrashExitCode);
}

void SetJournalFolder(const char* pszFolder) { g_strJournalFolder = pszFolder != nullptr ? pszFolder : ""; }

CRevisionJournal::~CRevisionJournal() {
  Close();
  CloseKept(&m_hFolder);
}

EJournalFolder CRevisionJournal::OpenFolderNamed(const std::string& strName) {
  Close();
  CloseKept(&m_hFolder);
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  if (strBase.empty() || strName.empty() || strName.find_first_of("\\/:") != std::string::npos ||
      strName == "." || strName == "..") {
    return EJournalFolder::kUnsafe;
  }
  const std::string strFolder = strParent + strName;
  // Opened without following a link or junction, for its attributes and
  // security only (nothing inside is listed through this open), and held
  // without delete sharing: it cannot be renamed, nor can the folders above
  // it, while we work in it, so the names below stay in it.
  CHandle folder(::CreateFileA(strFolder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.IsValid()) {
    const DWORD dwError = ::GetLastError();
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ? EJournalFolder::kMissing
                                                                              : EJournalFolder::kUnsafe;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || IsLinkHandle(folder.Get()) ||
      JudgeSecurity(folder.Get()) != EJournalFile::kOk) {
    return EJournalFolder::kUnsafe;
  }
  m_hFolder = Keep(&folder);
  m_strFolder = strFolder;
  return EJournalFolder::kOk;
}

bool CRevisionJournal::FolderNames(std::vector<std::string>* paNames) {
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  paNames->assign(1, strBase);
  if (strBase.empty()) return false;
  // Names only: nothing found is opened here.
  WIN32_FIND_DATAA data;
  CFindHandle find(::FindFirstFileA((strParent + strBase + "-*").c_str(), &data));
  if (!find.IsValid()) {
    const DWORD dwError = ::GetLastError();
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND || dwError == ERROR_NO_MORE_FILES;
  }
  std::vector<std::string> aOthers;
  do {
    const std::string strName = data.cFileName;
    if (strName != strBase && IsJournalFolderName(strBase, strName)) aOthers.push_back(strName);
  } while (::FindNextFileA(find.Get(), &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
  std::sort(aOthers.begin(), aOthers.end());
  paNames->insert(paNames->end(), aOthers.begin(), aOthers.end());
  return true;
}

bool CRevisionJournal::MakeFolderNamed(const std::string& strName, bool* pbTaken) {
  std::string strParent, strBase;
  SplitJournalFolder(&strParent, &strBase);
  return MakeJournalFolder(strParent + strName, pbTaken);
}

bool CRevisionJournal::HoldsStem(const std::string& strStem) {
  if (m_hFolder == -1) return true;
  for (const char* pszExt : {".rec", ".bak"}) {
    WIN32_FIND_DATAA data;
    CFindHandle find(::FindFirstFileA((m_strFolder + "\\" + strStem + pszExt).c_str(), &data));
    if (find.IsValid() || ::GetLastError() != ERROR_FILE_NOT_FOUND) return true;
  }
  return false;
}

bool CRevisionJournal::Begin(const CJournalRecord& record, const uint8_t* pOriginal, size_t nSize) {
  Close();
  uint8_t abRecord[kJournalRecordMax];
  const size_t nRecord = WriteJournalRecord(record, abRecord);
  if (nRecord == 0 || nSize > UINT32_MAX) return false;
  // A copy of this file waiting in any of the journal's folders (a restore
  // not done yet) keeps the file as it is.
  std::vector<std::string> aNames;
  if (!FolderNames(&aNames)) return false;
  for (const std::string& strName : aNames) {
    if (OpenFolderNamed(strName) == EJournalFolder::kOk && HoldsStem(JournalStem(record.m_id))) return false;
  }
  if (OpenFolder(true) != EJournalFolder::kOk) return false;
  const std::string strStem = m_strFolder + "\\" + JournalStem(record.m_id);
  CrashPoint(ECrashPoint::kBeforeCopy);
  // The copy first, flushed; then the record that makes it count, flushed.
  // NTFS logs the new names with the files' metadata, which the flush of
  // each file commits.
  CPiece copy;
  copy.m_pBytes = pOriginal;
  copy.m_dwLength = static_cast<uint32_t>(nSize);
  const HANDLE hCopy = CreateJournalFile(strStem + ".bak");
  if (hCopy == INVALID_HANDLE_VALUE) return false;
  m_hCopy = reinterpret_cast<intptr_t>(hCopy);
  if (CrashDue(ECrashPoint::kInCopy)) WriteSomeAndCrash(hCopy, &copy, 1, nSize / 2);
  if (!WritePieces(hCopy, &copy, 1) || !::FlushFileBuffers(hCopy)) {
    Finish();
    return false;
  }
  CrashPoint(ECrashPoint::kAfterCopy);
  const HANDLE hRecord = CreateJournalFile(strStem + ".rec");
  if (hRecord == INVALID_HANDLE_VALUE) {
    Finish();
    return false;
  }
  m_hRecord = reinterpret_cast<intptr_t>(hRecord);
  if (!WriteExactly(hRecord, abRecord, nRecord) || !::FlushFileBuffers(hRecord)) {
    Finish();
    return false;
  }
  CrashPoint(ECrashPoint::kAfterRecord);
  return true;
}

bool CRevisionJournal::NextPending(const std::vector<std::string>& aSkip, std::string* pstrStem) {
  if (m_hFolder == -1) return false;
  WIN32_FIND_DATAA data;
  CFindHandle find(::FindFirstFileA((m_strFolder + "\\*").c_str(), &data));
  if (!find.IsValid()) return false;
  do {
    const std::string strName = data.cFileName;
    std::string strStem;
    if (JournalStemOfName(strName, &strStem) && std::find(aSkip.begin(), aSkip.end(), strStem) == aSkip.end()) {
      *pstrStem = strStem;
      return true;
    }
  } while (::FindNextFileA(find.Get(), &data));
  return false;
}

EJournalFile CRevisionJournal::OpenRecord(const std::string& strStem, std::vector<uint8_t>* pabRecord) {
  Close();
  pabRecord->clear();
  if (m_hFolder == -1) return EJournalFile::kBusy;
  HANDLE hRecord = INVALID_HANDLE_VALUE;
  const EJournalFile eOpen = OpenJournalFile(m_strFolder + "\\" + strStem + ".rec", &hRecord);
  if (eOpen != EJournalFile::kOk) return eOpen;
  m_hRecord = reinterpret_cast<intptr_t>(hRecord);
  const int64_t nLength = LengthOf(hRecord);
  if (nLength < 0) return EJournalFile::kBusy;
  if (static_cast<uint64_t>(nLength) > kJournalRecordMax) return EJournalFile::kTooLong;
  return ReadWholeHandle(hRecord, pabRecord);
}

EJournalFile CRevisionJournal::OpenCopy(const std::string& strStem, uint64_t* pqwLength) {
  CloseKept(&m_hCopy);
  *pqwLength = 0;
  if (m_hFolder == -1) return EJournalFile::kBusy;
  HANDLE hCopy = INVALID_HANDLE_VALUE;
  const EJournalFile eOpen = OpenJournalFile(m_strFolder + "\\" + strStem + ".bak", &hCopy);
  if (eOpen != EJournalFile::kOk) return eOpen;
  m_hCopy = reinterpret_cast<intptr_t>(hCopy);
  const int64_t nLength = LengthOf(hCopy);
  if (nLength < 0) return EJournalFile::kBusy;
  *pqwLength = static_cast<uint64_t>(nLength);
  return EJournalFile::kOk;
}

EJournalFile CRevisionJournal::ReadCopy(std::vector<uint8_t>* pabCopy) {
  pabCopy->clear();
  if (m_hCopy == -1) return EJournalFile::kBusy;
  return ReadWholeHandle(AsHandle(m_hCopy), pabCopy);
}

bool CRevisionJournal::Finish() {
  // The record first: a copy without its record is never put back.
  const bool bRecord = DeleteKept(&m_hRecord);
  CrashPoint(ECrashPoint::kAfterRecordGone);
  const bool bCopy = DeleteKept(&m_hCopy);
  return bRecord && bCopy;
}

void CRevisionJournal::Close() {
  CloseKept(&m_hRecord);
  CloseKept(&m_hCopy);
}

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
