// SHA-256, for the copy of an installed font kept while it is overwritten:
// the copy is put back only when its bytes have the digest that was recorded
// before the first byte of the installed file changed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Size = 32;

class CSha256 {
 public:
  CSha256();
  void Add(const uint8_t* pBytes, size_t nSize);
  // The digest of everything added; the object is spent afterwards.
  void Finish(uint8_t abDigest[kSha256Size]);

  static void Digest(const uint8_t* pBytes, size_t nSize, uint8_t abDigest[kSha256Size]);
  // Whether the processor's SHA instructions are used where it has them (by
  // default); the tests run both ways. False when they are not there.
  static bool UseShaInstructions(bool bUse);

 private:
  // nBlocks blocks of 64 bytes, with the processor's SHA instructions where
  // it has them.
  void Blocks(const uint8_t* pBlocks, size_t nBlocks);
  void Block(const uint8_t* pBlock);

  uint32_t m_adwState[8];
  uint64_t m_qwLength = 0;  // bytes added
  uint8_t m_abBlock[64];
  size_t m_nBlock = 0;      // bytes waiting in m_abBlock
};
