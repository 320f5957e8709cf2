// The first stage of a revision: the installed font, read whole into memory
// (or the caller's bytes, borrowed), its offset table, one table object per
// directory record, and its licence strings (name ID 13). Also the font
// identity (fifth name record, head fontRevision) that the search compares
// with a patch's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "otf/OpenType.h"
#include "revise/FileIO.h"
#include "revise/Progress.h"
#include "revise/SortArray.h"

class CInstalledFont {
 public:
  // A well-formed installed font is at most this long: installed length is
  // signed 32-bit and the buffer holds one byte more.
  static constexpr int64_t kMaxLength = INT32_MAX - 1;

  // Frees the whole-file buffer (or forgets the borrowed bytes) and the
  // table objects. The licence strings, the header and the file's identity
  // stay.
  void Reset();
  // Frees the whole-file buffer only.
  void ReleaseBuffer() { m_pWholeFile.reset(); }

  // Reads the whole file at pszPath (opened without sharing, held until the
  // tables are read) and makes one table object per directory record.
  // kOk, kFailed (unreadable or refused) or kCancelled. Reports 10, 20 and
  // 30 only when the progress has a window.
  ERevise Read(const char* pszPath, const CRevisionProgress& progress);

  // The caller's bytes as the installed font, read in place (not copied):
  // the caller keeps them while this object is used. Then the tables, as
  // Read makes them, without reports. kOk or kFailed.
  ERevise Borrow(const uint8_t* pFont, size_t nFont);

  // Font name (zero-terminated, pszName holds >= 255 bytes) and head
  // fontRevision of the file at pszPath, read through one exclusive open;
  // the buffer is freed again. False when unreadable.
  bool ReadIdentityOfFile(const char* pszPath, uint32_t* pdwRevision, char* pszName);

  // The same on a file held in memory.
  static bool ReadIdentity(const uint8_t* pFile, size_t nFile, uint32_t* pdwRevision, char* pszName);

  // Keeps the name ID 13 strings of the name table whose 16-byte directory
  // record pRecord lies in the installed bytes. True when both were found.
  bool CaptureLicenceStrings(const uint8_t* pRecord);

  // Clears both licence strings and captures them from the first name table
  // in directory order that holds both. False when none does.
  bool CaptureAllLicenceStrings();

  // First table in directory order whose tag string is pszTag; null if none.
  CTagObject* FindTable(const char* pszTag) const;

  // The installed bytes: the whole-file buffer or the borrowed bytes.
  const uint8_t* Bytes() const { return m_pBorrowed != nullptr ? m_pBorrowed : m_pWholeFile.get(); }
  size_t Length() const { return static_cast<size_t>(m_nLength); }
  const COpenTypeHeader& Header() const { return m_Header; }
  CSortArray<CTagObject>& Tables() { return m_aTables; }
  const CSortArray<CTagObject>& Tables() const { return m_aTables; }
  // Licence strings at their real length (a Windows UTF-16 text may well be
  // longer than 255 bytes); a longer record gets zero bytes after them.
  const std::vector<uint8_t>& MacLicence() const { return m_abMacLicence; }
  const std::vector<uint8_t>& WinLicence() const { return m_abWinLicence; }
  // The installed file as Read opened it.
  const CFileId& Id() const { return m_id; }
  // Why the last refusal was made; kNone otherwise.
  ERefusal Refusal() const { return m_eRefusal; }

 private:
  // Reads the file at pszPath whole into the whole-file buffer through
  // *pFile, opened here without sharing and left open for the caller, and
  // takes its identity. kOk or kFailed with a reason.
  ERevise ReadWholeFile(const char* pszPath, CFontFile* pFile);
  // From the offset table on, with the bytes there: reports 20 and 30 (when
  // the progress has a window), table objects.
  ERevise ReadTables(const CRevisionProgress& progress);
  ERevise Refuse(ERefusal eRefusal) {
    m_eRefusal = eRefusal;
    return ERevise::kFailed;
  }

  int32_t m_nLength = 0;
  std::unique_ptr<uint8_t[]> m_pWholeFile;  // installed length + 1 bytes
  const uint8_t* m_pBorrowed = nullptr;     // borrowed installed bytes, or null
  COpenTypeHeader m_Header;
  CSortArray<CTagObject> m_aTables;  // directory order
  std::vector<uint8_t> m_abMacLicence;
  std::vector<uint8_t> m_abWinLicence;
  CFileId m_id;
  ERefusal m_eRefusal = ERefusal::kNone;
};
