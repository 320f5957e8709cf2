// The assembled revised font: pieces laid end to end from offset 0 (see
// otf/Piece.h). Pieces point into the installed font's bytes and the loaded
// patch, or into blocks of this object's own (the directory, a table whose
// records overlap, the name table once its licence strings are written, the
// head table's checkSumAdjustment); zeros take no memory at all. The font is
// good while the installed bytes and the patch it points into are: the
// manager keeps both until it frees the font.
//
// The file edges write the pieces as they are (gathered writes), the
// verification compares a file's bytes with them, and Flatten gives the font
// as one buffer to those who want it so (tests, the byte-level revision).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "otf/Piece.h"

class CRevisedFont {
 public:
  CRevisedFont() = default;
  CRevisedFont(const CRevisedFont&) = delete;
  CRevisedFont& operator=(const CRevisedFont&) = delete;

  // Frees every piece and block.
  void Clear();
  bool IsEmpty() const { return m_aPieces.empty(); }
  uint32_t Length() const { return m_dwLength; }
  const std::vector<CPiece>& Pieces() const { return m_aPieces; }

  // Building, front to back. These throw std::bad_alloc when memory runs out
  // (the manager's entry points catch it).
  //
  // A table's pieces (laid end to end from its offset 0), laid at the font's
  // end; *paPieces is left empty. A piece's share of the checksum is kept
  // when it lies at the same place in its word as in its table (the table
  // starts on a word boundary), and taken again otherwise. When the table
  // has more pieces than the font so far, its array becomes the font's, with
  // room for nRoomFor pieces in all, and the pieces so far move in front: the
  // largest table's pieces are not copied into a second array.
  void AppendTable(std::vector<CPiece>* paPieces, size_t nRoomFor);
  // nLength zero bytes.
  void AppendZeros(uint32_t nLength);
  // nLength zero bytes of the font's own, to be written by the caller.
  uint8_t* AppendOwned(uint32_t nLength);
  // Keeps a block that pieces point into (a table's own bytes).
  void Keep(std::vector<uint8_t>* pabBlock);
  // The font is exactly these bytes (a copy), as one piece of its own.
  void Assign(const uint8_t* pBytes, size_t nLength);

  // [dwAt, dwAt + dwLength) as bytes of the font's own, which the caller may
  // change: where they are pieces of other bytes, those are copied into a
  // block of the font's own first. Null when the range is not inside the
  // font or memory runs out. The bytes stay where they are until Clear, and
  // every share of the checksum over them is taken again when asked for.
  uint8_t* Writable(uint32_t dwAt, uint32_t dwLength);

  // The checksum of [dwAt, dwAt + dwLength) counted as a table that starts at
  // dwOrigin (dwAt for a table's checksum, 0 for the whole font's), the last
  // partial word padded with zero as TableChecksum does. Shares kept with the
  // pieces count without reading their bytes again. 0 when the range is not
  // inside the font.
  uint32_t Sum(uint32_t dwAt, uint32_t dwLength, uint32_t dwOrigin) const;

  // True when the nSize bytes at pBytes equal the font's bytes from qwAt on.
  bool Equals(uint64_t qwAt, const uint8_t* pBytes, size_t nSize) const;

  // The whole font into pOut (Length() bytes).
  void Flatten(uint8_t* pOut) const;

 private:
  // Index of the piece holding offset dwAt (dwAt < Length()).
  size_t PieceAt(uint64_t qwAt) const;

  std::vector<CPiece> m_aPieces;
  std::vector<std::unique_ptr<uint8_t[]>> m_apOwned;
  std::vector<std::vector<uint8_t>> m_aabKept;
  uint32_t m_dwLength = 0;
};
