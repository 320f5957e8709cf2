// A bounds-checked cursor over bytes taken from a file: each read is its own
// check. A read that would pass the end answers false, moves nothing and
// writes nothing; nothing is ever read outside [pBytes, pBytes + nSize).
#pragma once

#include <cstddef>
#include <cstdint>

class CByteReader {
 public:
  CByteReader(const uint8_t* pBytes, size_t nSize) : m_p(pBytes), m_n(pBytes != nullptr ? nSize : 0) {}

  size_t Pos() const { return m_nPos; }
  size_t Size() const { return m_n; }
  size_t Left() const { return m_n - m_nPos; }
  // True when n more bytes are there.
  bool Has(uint64_t n) const { return n <= Left(); }

  bool Seek(uint64_t nPos) {
    if (nPos > m_n) return false;
    m_nPos = static_cast<size_t>(nPos);
    return true;
  }
  bool Skip(uint64_t n) {
    if (!Has(n)) return false;
    m_nPos += static_cast<size_t>(n);
    return true;
  }
  bool U8(uint8_t* p) {
    if (!Has(1)) return false;
    *p = m_p[m_nPos++];
    return true;
  }
  bool U16(uint16_t* p) {
    if (!Has(2)) return false;
    *p = static_cast<uint16_t>((m_p[m_nPos] << 8) | m_p[m_nPos + 1]);
    m_nPos += 2;
    return true;
  }
  bool U32(uint32_t* p) {
    if (!Has(4)) return false;
    const uint8_t* b = m_p + m_nPos;
    *p = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    m_nPos += 4;
    return true;
  }
  // The next n bytes, in place.
  bool Bytes(uint64_t n, const uint8_t** pp) {
    if (!Has(n)) return false;
    *pp = m_p + m_nPos;
    m_nPos += static_cast<size_t>(n);
    return true;
  }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_nPos = 0;
};
