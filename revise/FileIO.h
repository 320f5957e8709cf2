// File edges of the revision manager: the only place where it touches the
// file system. FileIO_win.cpp holds the Windows calls of the program;
// FileIO_posix.cpp gives the native tools and tests the same answers on
// plain files. Everything else in revise/ works on buffers.
//
// The rule for the installed font: after the check before its replacement,
// every write, read-back and restore goes through the one handle that was
// checked, held until the revision ends; the path is never opened again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "otf/Piece.h"

// Which file an open handle is: the volume serial number and file index on
// Windows, the device and inode here. Two paths that reach one file (a link,
// a junction, a hard link) give the same identity.
struct CFileId {
  uint64_t m_qwVolume = 0;
  uint64_t m_qwIndex = 0;
  bool m_bKnown = false;

  bool operator==(const CFileId& other) const {
    return m_bKnown && other.m_bKnown && m_qwVolume == other.m_qwVolume && m_qwIndex == other.m_qwIndex;
  }
  bool operator!=(const CFileId& other) const { return !(*this == other); }
};

// An open file for reading, closed by the destructor.
class CFontFile {
 public:
  CFontFile() = default;
  ~CFontFile();
  CFontFile(const CFontFile&) = delete;
  CFontFile& operator=(const CFontFile&) = delete;

  // bExclusive: no sharing at all, so the open fails while any other handle
  // on the file is open (and keeps others out while this one is). Otherwise
  // reading and writing stay shared with others.
  bool Open(const char* pszPath, bool bExclusive);
  // The file's length in bytes, or -1 when it cannot be taken.
  int64_t GetLength();
  // Reads exactly nSize bytes from the start of the file.
  bool ReadAll(uint8_t* pBuffer, size_t nSize);
  // The identity of the open file; m_bKnown false when it cannot be taken.
  CFileId GetId();
  void Close();

 private:
  intptr_t m_hFile = -1;
};

// Results of CTempFontFile::Create.
enum class ECreateFile {
  kOk = 0,
  kExists = 1,        // a file of that name is already there: untouched
  kCreateFailed = 2, // the file could not be created
  kWriteFailed = 3,  // created, but the bytes could not be written; deleted again
};

// Results of CInstalledFile::Open and OpenRecorded. Nothing is written
// whatever the answer; the restore at the next start tells the answers for
// good (the recorded file is not there) from the passing ones.
enum class EOpenInstalled {
  kOk = 0,
  kNotSame = 1,     // another file under the path (another identity, a link
                    // at its last name, a folder): the recorded one is not there
  kReadOnly = 3,    // the file has the read-only attribute
  kGone = 4,        // nothing under the path: no such file (or folder)
  kBusy = 5,        // not opened or examined just now (held by another
                    // program, too many open files, no memory, no access)
};

// The installed font from the check before its replacement to the end of the
// revision. Open checks the path once; Write, ReadBack and Restore use the
// handle it keeps, opened without any sharing, so nobody else can open,
// rename, delete or change the file until Close, and a folder renamed or
// swapped for a link meanwhile changes nothing for us.
class CInstalledFile {
 public:
  CInstalledFile() = default;
  ~CInstalledFile();
  CInstalledFile(const CInstalledFile&) = delete;
  CInstalledFile& operator=(const CInstalledFile&) = delete;

  // Opens pszPath itself for reading and writing (a link at its last name is
  // not followed) and keeps it only when it is a plain file, not read-only,
  // the very file that was read (idRead) and holding exactly the nSize bytes
  // of pOriginal. Nothing is written, whatever the answer.
  EOpenInstalled Open(const char* pszPath, const CFileId& idRead, const uint8_t* pOriginal, size_t nSize);
  // The file's content becomes exactly these bytes, flushed to the disk.
  bool Write(const uint8_t* pBytes, size_t nSize);
  // The same for pieces laid end to end (the assembled font), written as
  // they lie: gathered, not first copied into one buffer.
  bool Write(const CPiece* aPieces, size_t nPieces);
  // The file's length now, or -1 when it cannot be taken.
  int64_t GetLength();
  // Reads exactly nSize bytes from qwOffset on.
  bool ReadAt(uint64_t qwOffset, uint8_t* pBuffer, size_t nSize);
  // Writes pOriginal back when the content differs, and checks it.
  bool Restore(const uint8_t* pOriginal, size_t nSize);
  // For the restore at the next start: opens pszPath with the same checks
  // as Open (the path itself, no sharing, a plain file, not read-only, the
  // identity idRecorded) but whatever it holds now.
  EOpenInstalled OpenRecorded(const char* pszPath, const CFileId& idRecorded);
  CFileId GetId() const { return m_id; }
  bool IsOpen() const { return m_hFile != -1; }
  void Close();

 private:
  intptr_t m_hFile = -1;
  CFileId m_id;
};

// The temporary font file, created new (never over an existing file) and
// held open without sharing until Close, which deletes it: nobody else can
// change what it holds or put another file under its name while it exists.
class CTempFontFile {
 public:
  CTempFontFile() = default;
  ~CTempFontFile();
  CTempFontFile(const CTempFontFile&) = delete;
  CTempFontFile& operator=(const CTempFontFile&) = delete;

  ECreateFile Create(const char* pszPath, const uint8_t* pBytes, size_t nSize);
  // The same with pieces laid end to end, as CInstalledFile::Write takes them.
  ECreateFile Create(const char* pszPath, const CPiece* aPieces, size_t nPieces);
  bool IsOpen() const { return m_hFile != -1; }
  // Deletes the file.
  void Close();

 private:
  intptr_t m_hFile = -1;
  intptr_t m_hFolder = -1;  // POSIX: the folder it was created in
  char m_szName[260] = "";
};

struct CJournalRecord;

// Results of CRevisionJournal::OpenFolder and OpenFolderNamed.
enum class EJournalFolder {
  kOk = 0,
  kMissing = 1,  // there is no journal folder (nothing was ever kept)
  kUnsafe = 2,   // not a plain folder (a file, a link, a junction), or others
                 // than the administrators (POSIX: than root and us) own it
                 // or may write in it: not used, never entered or followed
};

// One file of the journal as the restore finds it.
enum class EJournalFile {
  kOk = 0,
  kAbsent = 1,   // no file of that name
  kNotOurs = 2,  // something under the name that is not a plain file (a
                 // link, a folder), or a file whose owner or rights are not
                 // the journal's (administrators and the system only): kept
                 // for an administrator to see, never used
  kBusy = 3,     // there, but it could not be opened, examined, allocated or
                 // read just now: kept, tried again at the next start
  kTooLong = 4,  // a record longer than any record: fails its check
};

// The copy of an installed font's original bytes and its record, kept in a
// folder that only administrators can write while the installed file is
// overwritten: written and flushed before the first byte changes, removed
// once the file is verified or put back. The files are created new under
// names made from the installed file's identity, with rights for the
// administrators and the system only, held without sharing from their
// creation and removed through the handles held.
//
// The folder: the program's folder (JournalFolder) when it is a plain folder
// that only administrators own and write. Its name lies in a folder where
// every user may make folders, so somebody may have taken it first (a folder
// of theirs, a file, a link or junction): then the journal lives in a folder
// beside it named "<name>-<32 hex digits>" (unguessable, made new with
// administrators-only rights), found again by the same test of its owner
// and rights. An object of another user is never entered, followed, read,
// written, renamed or removed.
class CRevisionJournal {
 public:
  CRevisionJournal() = default;
  // Closes the handles and leaves the files: a revision that did not get to
  // Finish may have left an installed file that needs them.
  ~CRevisionJournal();
  CRevisionJournal(const CRevisionJournal&) = delete;
  CRevisionJournal& operator=(const CRevisionJournal&) = delete;

  // Opens and checks the folder the journal writes in: the program's folder
  // when it is ours, else the first of ours beside it, else (with bCreate)
  // the program's folder made new, else a folder of an unguessable name made
  // new. The folder is held, so it cannot be renamed or swapped while this
  // object lives.
  EJournalFolder OpenFolder(bool bCreate);
  // The names of the folders the journal may have written in, the program's
  // folder first (also when nothing has that name) and then every folder
  // beside it named as one of ours; false when its folder cannot be listed.
  bool FolderNames(std::vector<std::string>* paNames);
  // Opens that one (a name from FolderNames) and checks it; never follows
  // a link. The folder held before is let go.
  EJournalFolder OpenFolderNamed(const std::string& strName);
  // Makes a folder of that name beside the program's folder, private to its
  // owner (and the administrators); pbTaken when something has that name.
  bool MakeFolderNamed(const std::string& strName, bool* pbTaken);
  // The copy of pOriginal, then the record, each written and flushed.
  // False (and nothing left behind) when either cannot be made, also when a
  // copy or record for this file waits in any folder of the journal.
  bool Begin(const CJournalRecord& record, const uint8_t* pOriginal, size_t nSize);
  // The stem of a kept record or copy in the held folder that is not one of
  // aSkip, or false.
  bool NextPending(const std::vector<std::string>& aSkip, std::string* pstrStem);
  // The record of that stem, opened and held for Finish, its owner and
  // rights checked, read whole into *pabRecord when it is no longer than a
  // record can be (else kTooLong, nothing read).
  EJournalFile OpenRecord(const std::string& strStem, std::vector<uint8_t>* pabRecord);
  // The copy of that stem, opened and held for Finish, its owner and rights
  // checked, and its length; nothing of it is read.
  EJournalFile OpenCopy(const std::string& strStem, uint64_t* pqwLength);
  // Reads the copy OpenCopy opened whole (kOk or kBusy).
  EJournalFile ReadCopy(std::vector<uint8_t>* pabCopy);
  // Removes the record, then the copy, those of them held, through their
  // handles.
  bool Finish();
  // Closes the files' handles, leaving them; the folder stays held.
  void Close();

 private:
  // Whether a record or copy of that stem is in the held folder (or may be:
  // anything but "no such name" counts).
  bool HoldsStem(const std::string& strStem);

  intptr_t m_hFolder = -1;
  intptr_t m_hRecord = -1;
  intptr_t m_hCopy = -1;
  std::string m_strFolder;
  std::string m_strRecordName, m_strCopyName;
};

// The names of the journal's folders: strBase (the program's folder's own
// name) or strBase, '-' and 32 lowercase hexadecimal digits.
bool IsJournalFolderName(const std::string& strBase, const std::string& strName);

// Where the journal lives: by default the program's folder in the folder of
// every user's program data (natively a folder of ours under /tmp); the
// tests point it elsewhere.
void SetJournalFolder(const char* pszFolder);

#ifdef _WIN32
// The security of the journal folder and of its files (a
// SECURITY_DESCRIPTOR with its owner and DACL): owned by the administrators
// or the system, and every allow entry that gives a right to write, to
// change the rights or to delete names one of them (or pAlsoTrusted, a SID,
// when not null), the entries that only pass on to what is made inside
// (inherit-only) as much as the others (there the creator owner counts as
// one of them: only they make anything inside). A missing DACL, object and
// callback entries are refused.
bool IsAdminOnlySecurity(void* pSecurityDescriptor, void* pAlsoTrusted);
#endif

// Points where the tests end the process in the middle of a revision: the
// native tests, and the end-to-end test build of the program
// (PLINTH_SEAM_CRASH). Nothing in the shipped program sets one.
enum class ECrashPoint {
  kNone = 0,
  kBeforeCopy,        // the journal folder checked, nothing written
  kInCopy,            // half the copy written
  kAfterCopy,         // the copy flushed, no record yet
  kAfterRecord,       // the record flushed, the installed file untouched
  kInOverwrite,       // N bytes of the new font written over the installed file
  kAfterOverwrite,    // the new font written and flushed
  kBeforeVerify,
  kAfterVerify,
  kAfterRecordGone,  // the record removed, the copy still there
  kInRestore,         // N bytes of the original written back at the next start
};
constexpr int kCrashExitCode = 86;
// The process ends the nOccurrence-th time it reaches ePoint (a revision
// of several fonts reaches each point once per font); qwBytes is how far the
// "in" points write first.
void SetCrashPoint(ECrashPoint ePoint, uint64_t qwBytes, unsigned nOccurrence = 1);
// Ends the process at once (no clean-up of any kind) when ePoint is the
// point set and its occurrence has come; first calls the point hook, if one
// is set.
void CrashPoint(ECrashPoint ePoint);
// Called at every CrashPoint: the end-to-end test build stops there until
// its test has done what it does at that instant (PLINTH_SEAM_HOLD).
using PointHook = void (*)(ECrashPoint ePoint);
void SetPointHook(PointHook pfnHook);
// For the file edges: true once, when ePoint is the point set and its
// occurrence has come (the "in" points write part of a file first); how far
// those write; the first qwBytes of a list of pieces; and the end of the
// process as a kill would end it (no clean-up, nothing flushed), each edge's
// own.
bool CrashDue(ECrashPoint ePoint);
uint64_t CrashBytes();
std::vector<CPiece> FirstBytesOf(const CPiece* aPieces, size_t nPieces, uint64_t qwBytes);
[[noreturn]] void EndProcessNow();

// The whole font as one piece, for both file edges.
inline ECreateFile CTempFontFile::Create(const char* pszPath, const uint8_t* pBytes, size_t nSize) {
  if (nSize > UINT32_MAX) return ECreateFile::kCreateFailed;
  CPiece whole;
  whole.m_pBytes = pBytes;
  whole.m_dwLength = static_cast<uint32_t>(nSize);
  return Create(pszPath, &whole, nSize != 0 ? 1 : 0);
}

// Temporary font file name: MakeTempName (paths/TempName.h) without an
// extension, after SeedTempNames. False when the folder is unknown or the
// name does not fit in cbPath bytes.
bool MakeTempFontPath(char* pszPath, size_t cbPath);

#ifndef _WIN32
// Writes the pieces to fd in order from its current position, gathered
// (writev), and answers false with errno in *pnError when a write fails or
// writes nothing. The native tools write their outputs with it too.
bool WritePieces(int fd, const CPiece* aPieces, size_t nPieces, int* pnError);
#endif

// Seeds rand() once per process from the time, the process id and a fine
// clock, so that temporary names differ from run to run. Later calls do
// nothing.
void SeedTempNames();
