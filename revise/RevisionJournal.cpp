#include "revise/RevisionJournal.h"

#include <cstdio>
#include <cstring>

#include "otf/OpenType.h"

namespace {

const uint8_t kMagic[4] = {'P', 'L', 'R', 'J'};
constexpr uint32_t kVersion = 1;

void Put64(uint8_t* p, uint64_t qw) {
  WriteBE32(p, static_cast<uint32_t>(qw >> 32));
  WriteBE32(p + 4, static_cast<uint32_t>(qw));
}
uint64_t Get64(const uint8_t* p) { return (uint64_t{ReadBE32(p)} << 32) | ReadBE32(p + 4); }

}  // namespace

size_t WriteJournalRecord(const CJournalRecord& record, uint8_t* pOut) {
  const size_t nPath = strnlen(record.m_szPath, sizeof record.m_szPath);
  if (nPath == 0 || nPath >= sizeof record.m_szPath || !record.m_id.m_bKnown) return 0;
  uint8_t* p = pOut;
  std::memcpy(p, kMagic, 4);
  WriteBE32(p + 4, kVersion);
  Put64(p + 8, record.m_id.m_qwVolume);
  Put64(p + 16, record.m_id.m_qwIndex);
  Put64(p + 24, record.m_qwLength);
  std::memcpy(p + 32, record.m_abDigest, kSha256Size);
  WriteBE32(p + 64, static_cast<uint32_t>(nPath));
  std::memcpy(p + 68, record.m_szPath, nPath);
  const size_t nBody = 68 + nPath;
  CSha256::Digest(pOut, nBody, pOut + nBody);
  return nBody + kSha256Size;
}

bool ReadJournalRecord(const uint8_t* pBytes, size_t nSize, CJournalRecord* pRecord) {
  if (pBytes == nullptr || nSize < kJournalRecordFixed || nSize > kJournalRecordMax) return false;
  if (std::memcmp(pBytes, kMagic, 4) != 0 || ReadBE32(pBytes + 4) != kVersion) return false;
  const uint32_t dwPath = ReadBE32(pBytes + 64);
  if (dwPath == 0 || dwPath != nSize - kJournalRecordFixed) return false;
  const size_t nBody = 68 + dwPath;
  uint8_t abDigest[kSha256Size];
  CSha256::Digest(pBytes, nBody, abDigest);
  if (std::memcmp(abDigest, pBytes + nBody, kSha256Size) != 0) return false;
  // A path with a zero byte inside is not one the search found.
  if (std::memchr(pBytes + 68, 0, dwPath) != nullptr) return false;
  CJournalRecord record;
  record.m_id.m_qwVolume = Get64(pBytes + 8);
  record.m_id.m_qwIndex = Get64(pBytes + 16);
  record.m_id.m_bKnown = true;
  record.m_qwLength = Get64(pBytes + 24);
  std::memcpy(record.m_abDigest, pBytes + 32, kSha256Size);
  std::memcpy(record.m_szPath, pBytes + 68, dwPath);
  record.m_szPath[dwPath] = '\0';
  *pRecord = record;
  return true;
}

std::string JournalStem(const CFileId& id) {
  char sz[40];
  std::snprintf(sz, sizeof sz, "%016llx-%016llx", static_cast<unsigned long long>(id.m_qwVolume),
                static_cast<unsigned long long>(id.m_qwIndex));
  return sz;
}

bool JournalStemOfName(const std::string& strName, std::string* pstrStem) {
  constexpr size_t kStem = 33;  // 16 + 1 + 16
  if (strName.size() != kStem + 4) return false;
  if (strName.compare(kStem, 4, ".rec") != 0 && strName.compare(kStem, 4, ".bak") != 0) return false;
  *pstrStem = strName.substr(0, kStem);
  return true;
}
