// A run of bytes at a place in a revised table or font. A revised font is
// laid out as such runs, in order and end to end: most of them point into the
// installed font (unchanged tables, copy records) or into the patch (insert
// records), so that its bytes are read where they lie and written from there,
// never first copied into a buffer of the font's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct CPiece {
  const uint8_t* m_pBytes = nullptr;  // m_dwLength bytes; null for that many zero bytes
  uint32_t m_dwAt = 0;                // where the run starts in its table (or font)
  uint32_t m_dwLength = 0;
  uint32_t m_dwSum = 0;               // PlacedSum(m_pBytes, m_dwLength, m_dwAt), when m_bSummed
  bool m_bSummed = false;
  bool m_bOwned = false;              // bytes of the assembly's own, which it may still change
};

// Copying and comparing a piece's bytes. Nearly half the pieces of a changed
// table are inserts of a few bytes; for those a call into the C library (on
// Windows an import call into its runtime) costs more than the bytes, so
// runs under 16 bytes are done here with two overlapping words or bytewise.
inline void CopyPieceBytes(uint8_t* pTo, const uint8_t* pFrom, size_t n) {
  if (n >= 16) {
    std::memcpy(pTo, pFrom, n);
  } else if (n >= 8) {
    uint64_t qwHead, qwTail;
    std::memcpy(&qwHead, pFrom, 8);
    std::memcpy(&qwTail, pFrom + n - 8, 8);
    std::memcpy(pTo, &qwHead, 8);
    std::memcpy(pTo + n - 8, &qwTail, 8);
  } else {
    for (size_t i = 0; i < n; ++i) pTo[i] = pFrom[i];
  }
}

inline bool SamePieceBytes(const uint8_t* pA, const uint8_t* pB, size_t n) {
  if (n >= 16) return std::memcmp(pA, pB, n) == 0;
  if (n >= 8) {
    uint64_t qwA, qwB, qwC, qwD;
    std::memcpy(&qwA, pA, 8);
    std::memcpy(&qwB, pB, 8);
    std::memcpy(&qwC, pA + n - 8, 8);
    std::memcpy(&qwD, pB + n - 8, 8);
    return qwA == qwB && qwC == qwD;
  }
  for (size_t i = 0; i < n; ++i) {
    if (pA[i] != pB[i]) return false;
  }
  return true;
}

// The bytes' share of a table checksum (TableChecksum) when they are laid
// from offset qwAt of the table on: each byte counts at its place in its
// big-endian word. Shares of runs laid end to end add up (modulo 2^32) to
// the checksum of the whole. Null bytes are zeros and count nothing.
uint32_t PlacedSum(const uint8_t* pBytes, size_t nLength, uint64_t qwAt);
