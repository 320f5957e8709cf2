// Patch entries built in code, as CMakeSabunData holds them after loading a
// patch: one entry for a "CFF " table, and its copy and insert records in
// the order added; and the revised table they build, as one buffer. For the
// difference application tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "revise/SabunData.h"

namespace coretest {

// Directory index 3, revised offset 0x1234.
inline std::unique_ptr<CSabunTagObject> Entry(uint32_t dwRevisedLength, bool bHasDifference = true) {
  auto p = std::make_unique<CSabunTagObject>();
  std::memcpy(p->m_szTag, "CFF ", 5);
  std::memcpy(p->m_abTag, "CFF ", 4);
  p->m_byDirIndex = 3;
  p->m_dwRevisedLength = dwRevisedLength;
  p->m_dwRevisedOffset = 0x1234;
  p->m_bHasDifference = bHasDifference;
  return p;
}

inline void AddCopy(CSabunTagObject* p, uint32_t dwSrc, uint32_t dwLen, uint32_t dwDst) {
  COldTagObject* r = p->m_aOldTags.Add();
  r->m_dwSrcOffset = dwSrc;
  r->m_dwLength = dwLen;
  r->m_dwDstOffset = dwDst;
  p->NoteCopy(*r);
}

// Insert data of the records built here, kept for the test program's life:
// a loaded record points into its patch's bytes, these point in here.
inline std::deque<std::vector<uint8_t>>& InsertData() {
  static std::deque<std::vector<uint8_t>> s_aabData;
  return s_aabData;
}

inline void AddInsert(CSabunTagObject* p, uint32_t dwDst, std::vector<uint8_t> abData) {
  CNewTagObject* r = p->m_aNewTags.Add();
  r->m_dwDstOffset = dwDst;
  r->m_dwLength = static_cast<uint32_t>(abData.size());
  InsertData().push_back(std::move(abData));
  r->m_pData = InsertData().back().data();
  p->NoteInsert(*r);
}

// The revised table as a font gets it, in a zero-filled buffer of
// RoundUp4(length) + 1 bytes: its pieces end to end from offset 0, then
// zeros. The test fails when the pieces do not lie end to end over exactly
// the revised length, or a piece's share of the checksum is not the one
// PlacedSum gives at its place.
inline std::vector<uint8_t> RevisedBuffer(const CTagObject& t) {
  std::vector<uint8_t> ab(static_cast<size_t>(RoundUp4(t.m_dwRevisedLength)) + 1, 0);
  uint64_t qwAt = 0;
  for (const CPiece& piece : t.m_aRevisedPieces) {
    EXPECT_EQ(piece.m_dwAt, qwAt);
    EXPECT_NE(piece.m_dwLength, 0u);
    EXPECT_TRUE(piece.m_bSummed);
    EXPECT_EQ(piece.m_dwSum, PlacedSum(piece.m_pBytes, piece.m_dwLength, piece.m_dwAt));
    if (qwAt + piece.m_dwLength > t.m_dwRevisedLength) {
      ADD_FAILURE() << "piece past the revised length";
      break;
    }
    if (piece.m_pBytes != nullptr) std::memcpy(ab.data() + qwAt, piece.m_pBytes, piece.m_dwLength);
    qwAt += piece.m_dwLength;
  }
  EXPECT_EQ(qwAt, t.m_dwRevisedLength);
  return ab;
}

}  // namespace coretest
