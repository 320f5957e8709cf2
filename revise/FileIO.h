// File edges of the revision manager: the only place where it touches the
// file system. FileIO_win.cpp holds the Windows calls of the program;
// FileIO_posix.cpp gives the native tools and tests the same answers on
// plain files. Everything else in revise/ works on buffers.
#pragma once

#include <cstddef>
#include <cstdint>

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
  void Close();

 private:
  intptr_t m_hFile = -1;
};

// Results of CreateNewFile.
enum {
  FILEIO_OK = 0,
  FILEIO_EXISTS = 1,        // a file of that name is already there: untouched
  FILEIO_CREATE_FAILED = 2, // the file could not be created
  FILEIO_WRITE_FAILED = 3,  // created, but the bytes could not be written; deleted again
};

// Creates pszPath as a new file (never over an existing one), without sharing,
// and writes nSize bytes in one write.
int CreateNewFile(const char* pszPath, const uint8_t* pBytes, size_t nSize);

// Temporary font file name: the temporary folder (with its trailing
// separator), the current time in seconds since 1970 and rand() % 255, with
// nothing between them. False when the folder is unknown or the name does not
// fit in cbPath bytes.
bool MakeTempFontPath(char* pszPath, size_t cbPath);

// Results of ReplaceInstalledFile.
enum {
  REPLACE_OK = 0,
  REPLACE_NOT_SAME = 1,     // the file is no longer the one that was read: untouched
  REPLACE_COPY_FAILED = 2,  // the copy was tried and failed: the file may be damaged
  REPLACE_READ_ONLY = 3,    // the file has the read-only attribute: untouched
};

// Copies the bytes of pszTempPath over pszPath, but only when pszPath still
// is a regular file (not a link or other reparse point) holding exactly the
// nSize bytes of pOriginal, the bytes that were read and qualified, and is not
// read-only. The check and the write go through one unshared handle.
int ReplaceInstalledFile(const char* pszTempPath, const char* pszPath, const uint8_t* pOriginal,
                         size_t nSize);

// Puts pOriginal back into pszPath when its content differs, and checks it by
// reading it back. Refuses to write through a link or other reparse point.
// True when the file holds exactly the original bytes afterwards.
bool RestoreInstalledFile(const char* pszPath, const uint8_t* pOriginal, size_t nSize);

// Deletes a file; a failure is ignored.
void DeleteFileQuietly(const char* pszPath);
