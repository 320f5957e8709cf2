// Finds the runs a revised table shares with its installed table, for the copy
// records of a patch. Pure algorithm: bytes in, runs out; no format, no I/O.
//
// The installed table is indexed by a hash of every block that starts at a
// multiple of the block size; the revised table is scanned with a rolling hash
// at every byte, and each hit is extended forwards and backwards. So data that
// moved or shifted (a CFF table where glyphs grew or were inserted) is found,
// not only runs at the same offset. The result is deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct CCopyRun {
  uint32_t m_dwSrcOffset = 0;  // into the installed table
  uint32_t m_dwLength = 0;
  uint32_t m_dwDstOffset = 0;  // into the revised table
};

struct CMatchOptions {
  // Bytes hashed per block. Any shared run of 2 x block - 1 bytes or more is
  // found.
  size_t m_nBlockSize = 16;
  // A copy record costs 12 bytes and splits an insert record (8 more bytes of
  // header), so shorter runs are cheaper inserted.
  size_t m_nMinRunLength = 24;
  // Candidates examined per hash hit; bounds the work on repetitive data.
  size_t m_nMaxCandidates = 16;
  // Keep only runs whose source offsets ascend with their destinations (the
  // well-formed patch shape): the heaviest such chain, by bytes saved.
  bool m_bAscendingSource = true;
};

// Runs in ascending destination order, non-overlapping in the revised table,
// each at least m_nMinRunLength bytes, each inside both tables. With
// m_bAscendingSource the source offsets do not descend either. pfnProgress
// (optional) is called now and then with the number of revised bytes scanned.
std::vector<CCopyRun> FindCopyRuns(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                   size_t nNew, const CMatchOptions& options,
                                   const std::function<void(size_t)>& pfnProgress = nullptr);

// Out of runs sorted by destination, the chain with non-descending source
// offsets that saves the most bytes (each run weighs its length less the cost
// of a record). Deterministic on ties.
std::vector<CCopyRun> SelectAscendingChain(const std::vector<CCopyRun>& aRuns, size_t nRecordCost);
