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

// A font of random parts: tables of pieces of a source buffer and zeros
// (each summed at its place in its table, or not summed at all; tables of
// more pieces than the font so far and of fewer), zeros, and bytes of its
// own. The source outlives the font.
struct CRandomFont {
  explicit CRandomFont(unsigned nSeed) : m_rng(nSeed) {
    m_abSource.resize(4096);
    for (auto& b : m_abSource) b = static_cast<uint8_t>(m_rng() | 1);
    const int nParts = 1 + static_cast<int>(m_rng() % 20);
    for (int i = 0; i < nParts; ++i) {
      const uint32_t n = 1 + m_rng() % 37;
      switch (m_rng() % 3) {
        case 0: {
          std::vector<CPiece> aTable;
          const int nPieces = 1 + static_cast<int>(m_rng() % 12);
          uint32_t dwAt = 0;
          for (int k = 0; k < nPieces; ++k) {
            CPiece piece;
            piece.m_dwLength = 1 + m_rng() % 37;
            if (m_rng() % 4 != 0) piece.m_pBytes = m_abSource.data() + m_rng() % (m_abSource.size() - piece.m_dwLength);
            piece.m_dwAt = dwAt;
            piece.m_bSummed = m_rng() % 3 != 0;
            if (piece.m_bSummed) piece.m_dwSum = PlacedSum(piece.m_pBytes, piece.m_dwLength, dwAt);
            dwAt += piece.m_dwLength;
            aTable.push_back(piece);
          }
          m_font.AppendTable(&aTable, m_rng() % 64);
          EXPECT_TRUE(aTable.empty());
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

// The short-run copy and compare against the library's, at every length
// around their cut-offs and with a difference at every place.
TEST(PieceBytes, CopyAndCompareEveryLengthAndPlace) {
  std::vector<uint8_t> abFrom(48);
  for (size_t i = 0; i < abFrom.size(); ++i) abFrom[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t n = 0; n <= 40; ++n) {
    std::vector<uint8_t> abTo(abFrom.size(), 0x11);
    CopyPieceBytes(abTo.data() + 3, abFrom.data() + 5, n);
    for (size_t i = 0; i < abTo.size(); ++i) {
      ASSERT_EQ(abTo[i], i >= 3 && i < 3 + n ? abFrom[i + 2] : 0x11) << "length " << n << " at " << i;
    }
    ASSERT_TRUE(SamePieceBytes(abTo.data() + 3, abFrom.data() + 5, n)) << n;
    for (size_t k = 0; k < n; ++k) {
      abTo[3 + k] ^= 0x01;
      ASSERT_FALSE(SamePieceBytes(abTo.data() + 3, abFrom.data() + 5, n)) << "length " << n << " off at " << k;
      abTo[3 + k] ^= 0x01;
    }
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
