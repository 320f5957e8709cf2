// A run of bytes at a place in a revised table or font. A revised font is
// laid out as such runs, in order and end to end: most of them point into the
// installed font (unchanged tables, copy records) or into the patch (insert
// records), so that its bytes are read where they lie and written from there,
// never first copied into a buffer of the font's size.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPiece {
  const uint8_t* m_pBytes = nullptr;  // m_dwLength bytes; null for that many zero bytes
  uint32_t m_dwAt = 0;                // where the run starts in its table (or font)
  uint32_t m_dwLength = 0;
  uint32_t m_dwSum = 0;               // PlacedSum(m_pBytes, m_dwLength, m_dwAt), when m_bSummed
  bool m_bSummed = false;
  bool m_bOwned = false;              // bytes of the assembly's own, which it may still change
};

// The bytes' share of a table checksum (TableChecksum) when they are laid
// from offset qwAt of the table on: each byte counts at its place in its
// big-endian word. Shares of runs laid end to end add up (modulo 2^32) to
// the checksum of the whole. Null bytes are zeros and count nothing.
uint32_t PlacedSum(const uint8_t* pBytes, size_t nLength, uint64_t qwAt);
