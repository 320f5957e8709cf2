/*
 * Computes SHA-256 over input that may arrive in pieces. Add hashes whole 64-byte blocks straight
 * from the caller's memory and holds the remainder in m_abBlock until more bytes come; Finish pads
 * that remainder and writes the digest. Blocks chooses between the portable rounds and the x86 SHA
 * instructions by one flag shared by the whole process. Both paths leave the same eight words in
 * m_adwState, so the choice never alters a digest. Finish changes the state, so an object yields
 * one digest.
 */
#include "revise/Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define PLINTH_SHA_NI 1
#endif

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#ifdef PLINTH_SHA_NI
// The SHA extensions (and SSSE3 and SSE4.1, which the code below needs too):
// several times the speed of the portable rounds on the copy of a large font.
bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // CPUID leaf 1 reports SSSE3 in ECX bit 9 and SSE4.1 in bit 19; leaf 7 reports SHA in EBX bit
  // 29.
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 9)) == 0 || (c & (1u << 19)) == 0) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

// The target attribute compiles these instructions whatever the build's flags, so call this only
// where HasShaInstructions is true; elsewhere it faults.
__attribute__((target("sha,sse4.1,ssse3"))) void BlocksWithSha(uint32_t* pState, const uint8_t* p, size_t nBlocks) {
  // Reverses the bytes of each 32-bit lane, because the message words are big-endian.
  const __m128i kSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state as the instructions take it: ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pState)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pState + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; nBlocks != 0; --nBlocks, p += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
    // Each g is four rounds. w is a ring of the last four groups: for g = 4, words 16 to 19 come
    // from slots 0 to 3 and then overwrite slot 0.
    for (int g = 0; g < 16; ++g) {
      __m128i wg;
      if (g < 4) {
        wg = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), kSwap);
      } else {
        wg = _mm_sha256msg1_epu32(w[(g - 4) & 3], w[(g - 3) & 3]);
        wg = _mm_add_epi32(wg, _mm_alignr_epi8(w[(g - 1) & 3], w[(g - 2) & 3], 4));
        wg = _mm_sha256msg2_epu32(wg, w[(g - 1) & 3]);
      }
      w[g & 3] = wg;
      __m128i msg = _mm_add_epi32(wg, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      // Two rounds use the low half of msg, hence the shuffle before the next two. The old ABEF
      // becomes the new CDGH, so the variables swap roles and are back in place after four rounds.
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  // Back to the a to h order that Block and Finish expect.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pState), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pState + 4), state1);
}

bool g_bShaInstructions = HasShaInstructions();
#endif

}  // namespace

CSha256::CSha256()
    : m_adwState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      m_abBlock{} {}

void CSha256::Block(const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{p[4 * i]} << 24) | (uint32_t{p[4 * i + 1]} << 16) | (uint32_t{p[4 * i + 2]} << 8) | p[4 * i + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = m_adwState[0], b = m_adwState[1], c = m_adwState[2], d = m_adwState[3];
  uint32_t e = m_adwState[4], f = m_adwState[5], g = m_adwState[6], h = m_adwState[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  m_adwState[0] += a;
  m_adwState[1] += b;
  m_adwState[2] += c;
  m_adwState[3] += d;
  m_adwState[4] += e;
  m_adwState[5] += f;
  m_adwState[6] += g;
  m_adwState[7] += h;
}

// Returns the setting now in force: asking for the instructions on a processor without them leaves
// the portable rounds on.
bool CSha256::UseShaInstructions(bool bUse) {
#ifdef PLINTH_SHA_NI
  g_bShaInstructions = bUse && HasShaInstructions();
  return g_bShaInstructions;
#else
  (void)bUse;
  return false;
#endif
}

void CSha256::Blocks(const uint8_t* pBlocks, size_t nBlocks) {
#ifdef PLINTH_SHA_NI
  if (g_bShaInstructions) {
    BlocksWithSha(m_adwState, pBlocks, nBlocks);
    return;
  }
#endif
  for (; nBlocks != 0; --nBlocks, pBlocks += 64) Block(pBlocks);
}

void CSha256::Add(const uint8_t* pBytes, size_t nSize) {
  m_qwLength += nSize;
  if (m_nBlock != 0) {
    const size_t n = nSize < 64 - m_nBlock ? nSize : 64 - m_nBlock;
    std::memcpy(m_abBlock + m_nBlock, pBytes, n);
    m_nBlock += n;
    pBytes += n;
    nSize -= n;
    // Still short of a block: going on would reset m_nBlock to 0 and lose the held bytes.
    if (m_nBlock < 64) return;
    Blocks(m_abBlock, 1);
    m_nBlock = 0;
  }
  Blocks(pBytes, nSize / 64);
  pBytes += nSize / 64 * 64;
  nSize %= 64;
  if (nSize != 0) std::memcpy(m_abBlock, pBytes, nSize);
  m_nBlock = nSize;
}

void CSha256::Finish(uint8_t abDigest[kSha256Size]) {
  // Taken before the padding goes through Add, which raises m_qwLength too.
  const uint64_t qwBits = m_qwLength * 8;
  uint8_t abPad[72] = {0x80};
  // Padding plus the 8 length bytes must end on a block boundary. With 55 bytes held nPad is 1 and
  // one block is enough; with 56 it is 64, which fills all 72 bytes of abPad and ends a second
  // block.
  const size_t nPad = (m_nBlock < 56 ? 56 : 120) - m_nBlock;
  for (int i = 0; i < 8; ++i) abPad[nPad + i] = static_cast<uint8_t>(qwBits >> (56 - 8 * i));
  Add(abPad, nPad + 8);
  for (int i = 0; i < 8; ++i) {
    abDigest[4 * i] = static_cast<uint8_t>(m_adwState[i] >> 24);
    abDigest[4 * i + 1] = static_cast<uint8_t>(m_adwState[i] >> 16);
    abDigest[4 * i + 2] = static_cast<uint8_t>(m_adwState[i] >> 8);
    abDigest[4 * i + 3] = static_cast<uint8_t>(m_adwState[i]);
  }
}

void CSha256::Digest(const uint8_t* pBytes, size_t nSize, uint8_t abDigest[kSha256Size]) {
  CSha256 sha;
  sha.Add(pBytes, nSize);
  sha.Finish(abDigest);
}
