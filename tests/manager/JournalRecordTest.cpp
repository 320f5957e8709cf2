// SHA-256 (the processor's SHA instructions and the portable rounds) and
// the journal record's bytes, in both trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "revise/RevisionJournal.h"
#include "revise/Sha256.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

TEST(Sha256, KnownDigests) {
  struct {
    std::string m_strInput;
    const char* m_pszDigest;
  } aCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The processor's SHA instructions where it has them, and the portable
  // rounds.
  for (const bool bInstructions : {true, false}) {
  SCOPED_TRACE(CSha256::UseShaInstructions(bInstructions) ? "SHA instructions" : "portable rounds");
  for (const auto& c : aCases) {
    uint8_t abDigest[kSha256Size];
    CSha256::Digest(reinterpret_cast<const uint8_t*>(c.m_strInput.data()), c.m_strInput.size(), abDigest);
    EXPECT_EQ(c.m_pszDigest, Hex(abDigest, kSha256Size)) << c.m_strInput.size();
    // Fed in uneven pieces, across block boundaries.
    CSha256 sha;
    for (size_t i = 0, n = 1; i < c.m_strInput.size(); i += n, n = n * 3 % 127 + 1) {
      sha.Add(reinterpret_cast<const uint8_t*>(c.m_strInput.data()) + i, std::min(n, c.m_strInput.size() - i));
    }
    sha.Finish(abDigest);
    EXPECT_EQ(c.m_pszDigest, Hex(abDigest, kSha256Size)) << c.m_strInput.size();
  }
  }
  CSha256::UseShaInstructions(true);
}

TEST(JournalRecord, RoundTripAndEveryDamageRefused) {
  CJournalRecord record;
  std::strcpy(record.m_szPath, "C:\\Windows\\Fonts\\QuillonGothic-W6.otf");
  record.m_id.m_qwVolume = 0x1234567890abcdefULL;
  record.m_id.m_qwIndex = 0x0002000000001234ULL;
  record.m_id.m_bKnown = true;
  record.m_qwLength = 24123456;
  for (size_t i = 0; i < kSha256Size; ++i) record.m_abDigest[i] = static_cast<uint8_t>(i * 7);
  uint8_t ab[kJournalRecordMax];
  const size_t n = WriteJournalRecord(record, ab);
  ASSERT_NE(0u, n);
  CJournalRecord back;
  ASSERT_TRUE(ReadJournalRecord(ab, n, &back));
  EXPECT_STREQ(record.m_szPath, back.m_szPath);
  EXPECT_EQ(record.m_id, back.m_id);
  EXPECT_EQ(record.m_qwLength, back.m_qwLength);
  EXPECT_EQ(0, std::memcmp(record.m_abDigest, back.m_abDigest, kSha256Size));
  // Torn at every length, and every bit of every byte changed.
  for (size_t nCut = 0; nCut < n; ++nCut) EXPECT_FALSE(ReadJournalRecord(ab, nCut, &back)) << nCut;
  for (size_t i = 0; i < n; ++i) {
    for (int nBit = 0; nBit < 8; ++nBit) {
      ab[i] ^= static_cast<uint8_t>(1 << nBit);
      EXPECT_FALSE(ReadJournalRecord(ab, n, &back)) << i << " " << nBit;
      ab[i] ^= static_cast<uint8_t>(1 << nBit);
    }
  }
  // A path that does not fit, and an empty one, are not written.
  std::memset(record.m_szPath, 'a', sizeof record.m_szPath);
  EXPECT_EQ(0u, WriteJournalRecord(record, ab));
  record.m_szPath[0] = '\0';
  EXPECT_EQ(0u, WriteJournalRecord(record, ab));
}

}  // namespace
