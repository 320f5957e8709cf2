#include "revise/RevisedFont.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "otf/OpenType.h"

// Why the font keeps each piece's share of the checksum
// -----------------------------------------------------
// The head table's checksum, checkSumAdjustment and the expected word sum of
// the read-back each sum a range of the font. The pieces of the revised
// tables were summed once already, each at its place in its table
// (BuildRevised): a share counts as it is wherever the piece lies at the same
// place in its word in the font (its table starts on a word boundary), so
// those sums walk the pieces instead of reading the font's bytes again.
// Pieces of the font's own bytes, which the assembly still changes, and parts
// of pieces are summed afresh each time.
// What it must equal: the byte-by-byte word sum of the same bytes in one flat
// buffer, for every range and origin, after any edit through Writable.
// What holds it to that: tests/core/RevisedFontTest.cpp (random pieces,
// ranges, origins and edits against a flat buffer), the assembly tests (word
// sums of whole revised fonts, a table at an odd offset), the demo patches,
// the hostile corpus and the fuzz target of the whole assembly.

namespace {

// The part of a piece from dwSkip on, dwLength bytes long, summed at its place
// (a part of the font's own bytes is not: they may still change).
CPiece Part(const CPiece& piece, uint32_t dwSkip, uint32_t dwLength) {
  CPiece part = piece;
  part.m_pBytes = piece.m_pBytes != nullptr ? piece.m_pBytes + dwSkip : nullptr;
  part.m_dwAt = piece.m_dwAt + dwSkip;
  part.m_dwLength = dwLength;
  part.m_dwSum = PlacedSum(part.m_pBytes, dwLength, part.m_dwAt);
  part.m_bSummed = !piece.m_bOwned;
  return part;
}

}  // namespace

void CRevisedFont::Clear() {
  std::vector<CPiece>().swap(m_aPieces);
  std::vector<std::unique_ptr<uint8_t[]>>().swap(m_apOwned);
  std::vector<std::vector<uint8_t>>().swap(m_aabKept);
  m_dwLength = 0;
}

void CRevisedFont::AppendTable(std::vector<CPiece>* paPieces, size_t nRoomFor) {
  std::vector<CPiece>& aTable = *paPieces;
  const uint32_t dwBase = m_dwLength;
  const size_t nFirst = m_aPieces.size();  // where the table's pieces start
  if (aTable.size() > m_aPieces.size()) {
    aTable.reserve(std::max(nRoomFor, aTable.size() + m_aPieces.size()));
    aTable.insert(aTable.begin(), m_aPieces.begin(), m_aPieces.end());
    m_aPieces.swap(aTable);
  } else {
    m_aPieces.insert(m_aPieces.end(), aTable.begin(), aTable.end());
  }
  aTable.clear();
  for (size_t i = nFirst; i < m_aPieces.size(); ++i) {
    CPiece& piece = m_aPieces[i];
    const uint32_t dwTableAt = piece.m_dwAt;
    piece.m_dwAt = dwBase + dwTableAt;
    piece.m_bOwned = false;
    // A share taken at another place in its word counts its bytes in other
    // positions: taken again here (only for tables off a word boundary).
    if (!piece.m_bSummed || piece.m_dwAt % 4 != dwTableAt % 4) {
      piece.m_dwSum = PlacedSum(piece.m_pBytes, piece.m_dwLength, piece.m_dwAt);
      piece.m_bSummed = true;
    }
    m_dwLength += piece.m_dwLength;
  }
}

void CRevisedFont::AppendZeros(uint32_t nLength) {
  if (nLength == 0) return;
  CPiece zeros;
  zeros.m_dwAt = m_dwLength;
  zeros.m_dwLength = nLength;
  zeros.m_bSummed = true;
  m_aPieces.push_back(zeros);
  m_dwLength += nLength;
}

uint8_t* CRevisedFont::AppendOwned(uint32_t nLength) {
  if (nLength == 0) return nullptr;
  m_aPieces.reserve(m_aPieces.size() + 1);
  m_apOwned.reserve(m_apOwned.size() + 1);
  m_apOwned.emplace_back(new uint8_t[nLength]());
  CPiece own;
  own.m_pBytes = m_apOwned.back().get();
  own.m_dwAt = m_dwLength;
  own.m_dwLength = nLength;
  own.m_bOwned = true;
  m_aPieces.push_back(own);
  m_dwLength += nLength;
  return m_apOwned.back().get();
}

void CRevisedFont::Keep(std::vector<uint8_t>* pabBlock) {
  if (pabBlock->empty()) return;
  m_aabKept.emplace_back();
  m_aabKept.back().swap(*pabBlock);  // the heap block, and so every pointer into it, stays
}

void CRevisedFont::Assign(const uint8_t* pBytes, size_t nLength) {
  Clear();
  if (nLength == 0 || nLength > UINT32_MAX) return;
  std::memcpy(AppendOwned(static_cast<uint32_t>(nLength)), pBytes, nLength);
}

size_t CRevisedFont::PieceAt(uint64_t qwAt) const {
  // The last piece that starts at or before qwAt.
  const auto it = std::upper_bound(m_aPieces.begin(), m_aPieces.end(), qwAt,
                                   [](uint64_t qw, const CPiece& piece) { return qw < piece.m_dwAt; });
  return static_cast<size_t>(it - m_aPieces.begin()) - 1;
}

uint8_t* CRevisedFont::Writable(uint32_t dwAt, uint32_t dwLength) {
  if (dwLength == 0 || !InRange(dwAt, dwLength, m_dwLength)) return nullptr;
  const size_t iFirst = PieceAt(dwAt);
  const size_t iLast = PieceAt(uint64_t{dwAt} + dwLength - 1);
  CPiece& first = m_aPieces[iFirst];
  if (iFirst == iLast && first.m_bOwned) {
    first.m_bSummed = false;
    return const_cast<uint8_t*>(first.m_pBytes) + (dwAt - first.m_dwAt);
  }
  try {
    std::unique_ptr<uint8_t[]> pBlock(new uint8_t[dwLength]);
    for (size_t i = iFirst; i <= iLast; ++i) {
      const CPiece& piece = m_aPieces[i];
      const uint32_t dwFrom = std::max(dwAt, piece.m_dwAt);
      const uint32_t dwTo = std::min(dwAt + dwLength, piece.m_dwAt + piece.m_dwLength);
      uint8_t* pOut = pBlock.get() + (dwFrom - dwAt);
      if (piece.m_pBytes != nullptr) {
        std::memcpy(pOut, piece.m_pBytes + (dwFrom - piece.m_dwAt), dwTo - dwFrom);
      } else {
        std::memset(pOut, 0, dwTo - dwFrom);
      }
    }
    // The pieces iFirst..iLast become: what of the first lies before the
    // range, the range itself as bytes of our own, what of the last lies
    // after it.
    std::vector<CPiece> aNew;
    aNew.reserve(3);
    const CPiece& last = m_aPieces[iLast];
    if (first.m_dwAt < dwAt) aNew.push_back(Part(first, 0, dwAt - first.m_dwAt));
    CPiece own;
    own.m_pBytes = pBlock.get();
    own.m_dwAt = dwAt;
    own.m_dwLength = dwLength;
    own.m_bOwned = true;
    aNew.push_back(own);
    const uint32_t dwEnd = dwAt + dwLength;
    if (last.m_dwAt + last.m_dwLength > dwEnd) {
      aNew.push_back(Part(last, dwEnd - last.m_dwAt, last.m_dwAt + last.m_dwLength - dwEnd));
    }
    m_aPieces.reserve(m_aPieces.size() + 2);
    m_apOwned.reserve(m_apOwned.size() + 1);
    m_aPieces.erase(m_aPieces.begin() + static_cast<std::ptrdiff_t>(iFirst),
                    m_aPieces.begin() + static_cast<std::ptrdiff_t>(iLast) + 1);
    m_aPieces.insert(m_aPieces.begin() + static_cast<std::ptrdiff_t>(iFirst), aNew.begin(), aNew.end());
    m_apOwned.push_back(std::move(pBlock));
    return m_apOwned.back().get();
  } catch (...) {
    return nullptr;  // out of memory: the pieces are as they were
  }
}

uint32_t CRevisedFont::Sum(uint32_t dwAt, uint32_t dwLength, uint32_t dwOrigin) const {
  if (dwLength == 0 || !InRange(dwAt, dwLength, m_dwLength) || dwOrigin > dwAt) return 0;
  const uint64_t qwEnd = uint64_t{dwAt} + dwLength;
  uint32_t dwSum = 0;
  for (size_t i = PieceAt(dwAt); i < m_aPieces.size() && m_aPieces[i].m_dwAt < qwEnd; ++i) {
    const CPiece& piece = m_aPieces[i];
    const uint64_t qwFrom = std::max<uint64_t>(dwAt, piece.m_dwAt);
    const uint64_t qwTo = std::min<uint64_t>(qwEnd, uint64_t{piece.m_dwAt} + piece.m_dwLength);
    if (piece.m_pBytes == nullptr) continue;
    // A share kept with the piece was taken at its place in the font: it
    // counts as is when the whole piece is in the range and the origin lies
    // on a word boundary.
    if (piece.m_bSummed && qwFrom == piece.m_dwAt && qwTo == uint64_t{piece.m_dwAt} + piece.m_dwLength &&
        dwOrigin % 4 == 0) {
      dwSum += piece.m_dwSum;
    } else {
      dwSum += PlacedSum(piece.m_pBytes + (qwFrom - piece.m_dwAt), static_cast<size_t>(qwTo - qwFrom),
                         qwFrom - dwOrigin);
    }
  }
  return dwSum;
}

bool CRevisedFont::Equals(uint64_t qwAt, const uint8_t* pBytes, size_t nSize) const {
  if (!InRange(qwAt, nSize, m_dwLength)) return false;
  if (nSize == 0) return true;
  const uint64_t qwEnd = qwAt + nSize;
  for (size_t i = PieceAt(qwAt); i < m_aPieces.size() && m_aPieces[i].m_dwAt < qwEnd; ++i) {
    const CPiece& piece = m_aPieces[i];
    const uint64_t qwFrom = std::max<uint64_t>(qwAt, piece.m_dwAt);
    const uint64_t qwTo = std::min<uint64_t>(qwEnd, uint64_t{piece.m_dwAt} + piece.m_dwLength);
    const uint8_t* pMine = pBytes + (qwFrom - qwAt);
    const size_t n = static_cast<size_t>(qwTo - qwFrom);
    if (piece.m_pBytes != nullptr) {
      if (!SamePieceBytes(pMine, piece.m_pBytes + (qwFrom - piece.m_dwAt), n)) return false;
    } else {
      for (size_t k = 0; k < n; ++k) {
        if (pMine[k] != 0) return false;
      }
    }
  }
  return true;
}

void CRevisedFont::Flatten(uint8_t* pOut) const {
  for (const CPiece& piece : m_aPieces) {
    if (piece.m_pBytes != nullptr) {
      CopyPieceBytes(pOut + piece.m_dwAt, piece.m_pBytes, piece.m_dwLength);
    } else {
      std::memset(pOut + piece.m_dwAt, 0, piece.m_dwLength);
    }
  }
}
