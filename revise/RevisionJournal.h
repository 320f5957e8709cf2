// The record of a revision in progress: which installed file is being
// overwritten and what its original bytes were. It is written and flushed,
// beside a copy of the original bytes, before the first byte of the installed
// file changes, and removed once the file is verified or put back; a record
// found at the next start means the run died in between (revise/FileIO.h:
// CRevisionJournal, RecoverPendingRevision).
//
// Byte layout (big-endian): "PLRJ", version 1 (4 bytes), volume (8), file
// index (8), original length (8), SHA-256 of the original (32), path length
// (4), the path's bytes, SHA-256 of everything before it (32). A record torn
// by a power cut fails its own digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "revise/FileIO.h"
#include "revise/Sha256.h"

struct CJournalRecord {
  char m_szPath[1024] = "";  // the installed file's full path, as the search found it
  CFileId m_id;              // the installed file's identity when it was read
  uint64_t m_qwLength = 0;   // the original's length in bytes
  uint8_t m_abDigest[kSha256Size] = {};  // SHA-256 of the original's bytes
};

constexpr size_t kJournalRecordFixed = 4 + 4 + 8 + 8 + 8 + kSha256Size + 4 + kSha256Size;
constexpr size_t kJournalRecordMax = kJournalRecordFixed + sizeof(CJournalRecord::m_szPath) - 1;

// The record's bytes in pOut (at least kJournalRecordMax); their length, or
// 0 when the path does not fit.
size_t WriteJournalRecord(const CJournalRecord& record, uint8_t* pOut);
// False for anything that is not a whole record as WriteJournalRecord writes
// it (torn, changed, another version).
bool ReadJournalRecord(const uint8_t* pBytes, size_t nSize, CJournalRecord* pRecord);

// The journal's two files of one installed file are named by its identity:
// "<volume>-<index>" in 16 hex digits each, then ".bak" (the copy) or ".rec"
// (the record). The stem of an identity:
std::string JournalStem(const CFileId& id);
// The stem of a journal file's name; false for any other name.
bool JournalStemOfName(const std::string& strName, std::string* pstrStem);
