/*
 * Packs a file's identity, length, digest and path into one sealed byte record and reads it back,
 * and derives and recognises the names used for journal files and folders. Writer and reader share
 * one layout, so a field moved there moves for both. The reader fills the caller's record only
 * after every check has passed.
 */
#include "revise/RevisionJournal.h"

#include <cstdio>
#include <cstring>

#include "otf/Layout.h"

namespace {

const uint8_t kMagic[4] = {'P', 'L', 'R', 'J'};
constexpr uint32_t kVersion = 1;

// A 64-bit field, big-endian, as two 32-bit halves.
template <size_t kAt>
struct BE64Field {
  static constexpr size_t kEnd = kAt + 8;
  static void Set(uint8_t* pRecord, uint64_t qw) {
    BE32Field<kAt>::Set(pRecord, static_cast<uint32_t>(qw >> 32));
    BE32Field<kAt + 4>::Set(pRecord, static_cast<uint32_t>(qw));
  }
  static uint64_t Get(const uint8_t* pRecord) {
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return (uint64_t{BE32Field<kAt>::Get(pRecord)} << 32) | BE32Field<kAt + 4>::Get(pRecord);
  }
};

// The record: its fixed part, the path's bytes, then the SHA-256 of all
// that comes before it.
struct JournalRecordLayout {
  using Magic = BytesField<0, 4>;
  using Version = BE32Field<Magic::kEnd>;
  using Volume = BE64Field<Version::kEnd>;
  using Index = BE64Field<Volume::kEnd>;
  using Length = BE64Field<Index::kEnd>;
  using Digest = BytesField<Length::kEnd, kSha256Size>;
  using PathLength = BE32Field<Digest::kEnd>;
  // The path starts at 4 + 4 + 3 x 8 + 32 + 4 = 68; with the closing 32-byte hash the fixed part
  // is 100 bytes.
  static constexpr size_t kPathAt = PathLength::kEnd;
};
static_assert(JournalRecordLayout::kPathAt + kSha256Size == kJournalRecordFixed, "journal record");
using Rec = JournalRecordLayout;

}  // namespace

size_t WriteJournalRecord(const CJournalRecord& record, uint8_t* pOut) {
  const size_t nPath = strnlen(record.m_szPath, sizeof record.m_szPath);
  // strnlen returns the full array size when there is no terminator, so such a path is refused
  // like an empty one. A return of 0 means nothing was written.
  if (nPath == 0 || nPath >= sizeof record.m_szPath || !record.m_id.m_bKnown) return 0;
  uint8_t* p = pOut;
  Rec::Magic::Set(p, kMagic);
  Rec::Version::Set(p, kVersion);
  Rec::Volume::Set(p, record.m_id.m_qwVolume);
  Rec::Index::Set(p, record.m_id.m_qwIndex);
  Rec::Length::Set(p, record.m_qwLength);
  Rec::Digest::Set(p, record.m_abDigest);
  Rec::PathLength::Set(p, static_cast<uint32_t>(nPath));
  std::memcpy(p + Rec::kPathAt, record.m_szPath, nPath);
  const size_t nBody = Rec::kPathAt + nPath;
  // The hash covers everything before it, so it has to come after the last field is set. pOut
  // needs room for kJournalRecordFixed plus the path length.
  CSha256::Digest(pOut, nBody, pOut + nBody);
  return nBody + kSha256Size;
}

bool ReadJournalRecord(const uint8_t* pBytes, size_t nSize, CJournalRecord* pRecord) {
  // The lower bound makes the fixed fields readable and keeps the subtraction below from wrapping;
  // the upper one limits the path length copied later.
  if (pBytes == nullptr || nSize < kJournalRecordFixed || nSize > kJournalRecordMax) return false;
  if (!Rec::Magic::Equals(pBytes, kMagic) || Rec::Version::Get(pBytes) != kVersion) return false;
  const uint32_t dwPath = Rec::PathLength::Get(pBytes);
  // The stored length must account for every byte: a 110-byte record needs a path of exactly 10,
  // so trailing bytes are refused too.
  if (dwPath == 0 || dwPath != nSize - kJournalRecordFixed) return false;
  const size_t nBody = Rec::kPathAt + dwPath;
  uint8_t abDigest[kSha256Size];
  CSha256::Digest(pBytes, nBody, abDigest);
  if (std::memcmp(abDigest, pBytes + nBody, kSha256Size) != 0) return false;
  // A path with a zero byte inside is not one the search found.
  if (std::memchr(pBytes + Rec::kPathAt, 0, dwPath) != nullptr) return false;
  CJournalRecord record;
  record.m_id.m_qwVolume = Rec::Volume::Get(pBytes);
  record.m_id.m_qwIndex = Rec::Index::Get(pBytes);
  record.m_id.m_bKnown = true;
  record.m_qwLength = Rec::Length::Get(pBytes);
  std::memcpy(record.m_abDigest, Rec::Digest::In(pBytes), kSha256Size);
  std::memcpy(record.m_szPath, pBytes + Rec::kPathAt, dwPath);
  record.m_szPath[dwPath] = '\0';
  *pRecord = record;
  return true;
}

std::string JournalStem(const CFileId& id) {
  char sz[40];
  // Zero padding makes every stem 33 characters, which JournalStemOfName counts on: volume 0x1a
  // and index 5 give 000000000000001a-0000000000000005.
  std::snprintf(sz, sizeof sz, "%016llx-%016llx", static_cast<unsigned long long>(id.m_qwVolume),
                static_cast<unsigned long long>(id.m_qwIndex));
  return sz;
}

bool JournalStemOfName(const std::string& strName, std::string* pstrStem) {
  constexpr size_t kStem = 33;  // 16 + 1 + 16
  // Checking the full size first keeps both suffix comparisons within the name. The stem's own
  // characters are not examined.
  if (strName.size() != kStem + 4) return false;
  if (strName.compare(kStem, 4, ".rec") != 0 && strName.compare(kStem, 4, ".bak") != 0) return false;
  *pstrStem = strName.substr(0, kStem);
  return true;
}

bool IsJournalFolderName(const std::string& strBase, const std::string& strName) {
  constexpr size_t kHex = 32;
  if (strName == strBase) return true;
  // The size test comes first so that indexing the dash is in bounds. Only lowercase hex passes
  // after it.
  if (strName.size() != strBase.size() + 1 + kHex || strName.compare(0, strBase.size(), strBase) != 0 ||
      strName[strBase.size()] != '-') {
    return false;
  }
  for (size_t i = strBase.size() + 1; i < strName.size(); ++i) {
    const char c = strName[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
