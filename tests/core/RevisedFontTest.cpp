// The assembled font as pieces (CRevisedFont): what its checksums, its
// compare and its editable ranges give must be what one flat buffer of the
// same bytes gives, whatever the pieces are (bytes, zeros, bytes of its own)
// and wherever a table's pieces were summed before they were laid.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "otf/OpenType.h"
#include "revise/RevisedFont.h"

namespace {

// Word sum of ab[nAt, nAt + n) counted from nOrigin, byte by byte.
uint32_t ReferenceSum(const std::vector<uint8_t>& ab, size_t nAt, size_t n, size_t nOrigin) {
  uint32_t dwSum = 0;
  for (size_t i = nAt; i < nAt + n; ++i) dwSum += static_cast<uint32_t>(ab[i]) << (24 - 8 * ((i - nOrigin) % 4));
  return dwSum;
}

std::vector<uint8_t> Flat(const CRevisedFont& font) {
  std::vector<uint8_t> ab(font.Length());
  font.Flatten(ab.data());
  return ab;
}

// A font of random pieces: bytes of a source buffer (summed as a table's
// piece at another place in its word, or not summed at all), zeros, and
// bytes of its own. The source outlives the font.
struct CRandomFont {
  explicit CRandomFont(unsigned nSeed) : m_rng(nSeed) {
    m_abSource.resize(4096);
    for (auto& b : m_abSource) b = static_cast<uint8_t>(m_rng() | 1);
    const int nPieces = 1 + static_cast<int>(m_rng() % 40);
    for (int i = 0; i < nPieces; ++i) {
      const uint32_t n = 1 + m_rng() % 37;
      switch (m_rng() % 3) {
        case 0: {
          CPiece piece;
          piece.m_pBytes = m_abSource.data() + m_rng() % (m_abSource.size() - n);
          piece.m_dwAt = m_rng() % 64;  // its place in its table
          piece.m_dwLength = n;
          piece.m_bSummed = m_rng() % 2 == 0;
          if (piece.m_bSummed) piece.m_dwSum = PlacedSum(piece.m_pBytes, n, piece.m_dwAt);
          m_font.AppendTablePiece(piece);
          break;
        }
        case 1:
          m_font.AppendZeros(n);
          break;
        default: {
          uint8_t* p = m_font.AppendOwned(n);
          for (uint32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(m_rng());
          break;
        }
      }
    }
  }
  std::mt19937 m_rng;
  std::vector<uint8_t> m_abSource;
  CRevisedFont m_font;
};

TEST(RevisedFont, SumsAreTheFlatBuffersAtEveryRangeAndOrigin) {
  for (unsigned nSeed = 0; nSeed < 200; ++nSeed) {
    CRandomFont f(nSeed);
    const std::vector<uint8_t> ab = Flat(f.m_font);
    ASSERT_EQ(ab.size(), f.m_font.Length());
    // The whole font from 0, as UpdateChecksums takes it.
    ASSERT_EQ(f.m_font.Sum(0, f.m_font.Length(), 0), TableChecksum(ab.data(), ab.size())) << nSeed;
    for (int k = 0; k < 20; ++k) {
      const uint32_t dwAt = f.m_rng() % f.m_font.Length();
      const uint32_t dwLength = 1 + f.m_rng() % (f.m_font.Length() - dwAt);
      const uint32_t dwOrigin = k % 2 == 0 ? dwAt : dwAt - f.m_rng() % (dwAt + 1);
      ASSERT_EQ(f.m_font.Sum(dwAt, dwLength, dwOrigin), ReferenceSum(ab, dwAt, dwLength, dwOrigin))
          << nSeed << " at " << dwAt << " length " << dwLength << " origin " << dwOrigin;
    }
    EXPECT_EQ(0u, f.m_font.Sum(0, f.m_font.Length() + 1, 0));  // not inside
  }
}

TEST(RevisedFont, WritableRangesBecomeItsOwnAndCountAsChanged) {
  for (unsigned nSeed = 0; nSeed < 200; ++nSeed) {
    CRandomFont f(nSeed);
    std::vector<uint8_t> abExpected = Flat(f.m_font);
    for (int k = 0; k < 4; ++k) {
      const uint32_t dwAt = f.m_rng() % f.m_font.Length();
      const uint32_t dwLength = 1 + f.m_rng() % (f.m_font.Length() - dwAt);
      uint8_t* p = f.m_font.Writable(dwAt, dwLength);
      ASSERT_NE(p, nullptr) << nSeed;
      ASSERT_EQ(0, std::memcmp(p, abExpected.data() + dwAt, dwLength)) << nSeed;
      // The same range again: the same bytes of its own.
      EXPECT_EQ(p, f.m_font.Writable(dwAt, dwLength));
      for (uint32_t i = 0; i < dwLength; ++i) p[i] = abExpected[dwAt + i] = static_cast<uint8_t>(f.m_rng());
      ASSERT_EQ(f.m_font.Length(), abExpected.size());
      ASSERT_EQ(Flat(f.m_font), abExpected) << nSeed;
      // Written after the pieces were split: the sums see the new bytes.
      ASSERT_EQ(f.m_font.Sum(0, f.m_font.Length(), 0), TableChecksum(abExpected.data(), abExpected.size()));
      ASSERT_EQ(f.m_font.Sum(dwAt, dwLength, dwAt), ReferenceSum(abExpected, dwAt, dwLength, dwAt));
    }
    // The pieces still lie end to end from 0.
    uint64_t qwAt = 0;
    for (const CPiece& piece : f.m_font.Pieces()) {
      EXPECT_EQ(piece.m_dwAt, qwAt);
      qwAt += piece.m_dwLength;
    }
    EXPECT_EQ(qwAt, f.m_font.Length());
    EXPECT_EQ(nullptr, f.m_font.Writable(f.m_font.Length(), 1));
    EXPECT_EQ(nullptr, f.m_font.Writable(0, f.m_font.Length() + 1));
    EXPECT_EQ(nullptr, f.m_font.Writable(0, 0));
  }
}

TEST(RevisedFont, EqualsComparesEveryByteOfARange) {
  for (unsigned nSeed = 0; nSeed < 200; ++nSeed) {
    CRandomFont f(nSeed);
    std::vector<uint8_t> ab = Flat(f.m_font);
    for (int k = 0; k < 10; ++k) {
      const uint32_t dwAt = f.m_rng() % f.m_font.Length();
      const uint32_t dwLength = 1 + f.m_rng() % (f.m_font.Length() - dwAt);
      ASSERT_TRUE(f.m_font.Equals(dwAt, ab.data() + dwAt, dwLength)) << nSeed;
      // One byte off anywhere in the range, zeros included.
      const uint32_t dwOff = dwAt + f.m_rng() % dwLength;
      ab[dwOff] ^= 0x40;
      ASSERT_FALSE(f.m_font.Equals(dwAt, ab.data() + dwAt, dwLength)) << nSeed << " at " << dwOff;
      ab[dwOff] ^= 0x40;
    }
    EXPECT_FALSE(f.m_font.Equals(1, ab.data(), ab.size()));  // runs past the end
    EXPECT_TRUE(f.m_font.Equals(ab.size(), ab.data(), 0));
  }
}

TEST(RevisedFont, AssignAndClear) {
  const std::vector<uint8_t> ab = {1, 2, 3, 4, 5};
  CRevisedFont font;
  EXPECT_TRUE(font.IsEmpty());
  font.Assign(ab.data(), ab.size());
  EXPECT_EQ(Flat(font), ab);
  ASSERT_EQ(font.Pieces().size(), 1u);
  EXPECT_NE(font.Pieces()[0].m_pBytes, ab.data());  // a copy of its own
  font.Clear();
  EXPECT_TRUE(font.IsEmpty());
  EXPECT_EQ(font.Length(), 0u);
}

}  // namespace
