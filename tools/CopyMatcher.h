// Finds the runs a revised table shares with its installed table, for the copy
// records of a patch. Pure algorithm: bytes in, runs out; no format, no I/O.
//
// Two parses, both deterministic:
// - by cost (the default; tools/CostMatcher.cpp): every eighth position of
//   the installed table is indexed by a hash of the 8 bytes there; the
//   revised table is scanned where no long match runs, each hit extended
//   forwards and backwards into a candidate segment (several per position:
//   the bucket's sources, the last shifts the scan followed, the installed
//   bytes near that shift). Out of all candidates a shortest-path pass picks
//   the copies: each costs a 12-byte record, each stretch between them an
//   8-byte insert record and its bytes; a copy may be cut where the next one
//   starts. So a short match is taken only where it saves bytes, and with
//   m_bAscendingSource only chains whose sources do not descend are
//   considered. Work and memory follow the table sizes whatever the data
//   repeats (docs/architecture.md, "Making a patch").
// - greedy: the installed table is indexed by a hash of every block that
//   starts at a multiple of the block size; the revised table is scanned with
//   a rolling hash, the longest hit taken, extended and skipped over; runs
//   under m_nMinRunLength are left out, then the heaviest ascending chain.
// Data that moved or shifted (a CFF table where glyphs grew or were inserted)
// is found either way, not only runs at the same offset.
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
  // The shortest-path parse by record cost; false: the greedy scan (the
  // three fields below are its own).
  bool m_bByCost = true;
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
// none empty, each inside both tables (greedy: each at least
// m_nMinRunLength bytes). With m_bAscendingSource the source offsets do not
// descend either. pfnProgress (optional) is called now and then with the
// number of revised bytes scanned.
std::vector<CCopyRun> FindCopyRuns(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                   size_t nNew, const CMatchOptions& options,
                                   const std::function<void(size_t)>& pfnProgress = nullptr);

// Out of runs sorted by destination, the chain with non-descending source
// offsets that saves the most bytes (each run weighs its length less the cost
// of a record). Deterministic on ties.
std::vector<CCopyRun> SelectAscendingChain(const std::vector<CCopyRun>& aRuns, size_t nRecordCost);

// Bytes the records of one changed table take in a patch, for these runs:
// 12 per copy record, 8 plus its length per insert record (each stretch of
// the revised table no run covers), 8 for the two counts.
uint64_t RecordBytes(const std::vector<CCopyRun>& aRuns, size_t nNew);

// The parse by cost on its own (FindCopyRuns with m_bByCost).
std::vector<CCopyRun> FindCopyRunsByCost(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                         size_t nNew, bool bAscendingSource,
                                         const std::function<void(size_t)>& pfnProgress = nullptr);
