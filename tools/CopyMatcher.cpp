#include "tools/CopyMatcher.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t kHashBase = 0x100000001B3ULL;  // odd multiplier, good spread mod 2^64

uint64_t HashBlock(const uint8_t* p, size_t n) {
  uint64_t h = 0;
  for (size_t i = 0; i < n; ++i) h = h * kHashBase + p[i];
  return h;
}

// Block index over the installed table: every block that starts at a multiple
// of the block size, chained per bucket in ascending source order.
class CBlockIndex {
 public:
  CBlockIndex(const uint8_t* pOld, size_t nOld, size_t nBlock) : m_nBlock(nBlock) {
    size_t nBlocks = nOld >= nBlock ? nOld / nBlock : 0;
    size_t nBuckets = 16;
    while (nBuckets < nBlocks * 2) nBuckets <<= 1;
    m_nShift = 64;
    for (size_t n = nBuckets; n > 1; n >>= 1) --m_nShift;
    m_aHead.assign(nBuckets, kNone);
    m_aNext.assign(nBlocks, kNone);
    // Inserted back to front so that each chain lists its sources ascending.
    for (size_t k = nBlocks; k-- > 0;) {
      size_t nBucket = Bucket(HashBlock(pOld + k * nBlock, nBlock));
      m_aNext[k] = m_aHead[nBucket];
      m_aHead[nBucket] = static_cast<uint32_t>(k);
    }
  }

  size_t Bucket(uint64_t h) const {
    return static_cast<size_t>((h * 0x9E3779B97F4A7C15ULL) >> m_nShift);
  }
  uint32_t First(uint64_t h) const { return m_aHead[Bucket(h)]; }
  uint32_t Next(uint32_t k) const { return m_aNext[k]; }
  size_t Source(uint32_t k) const { return static_cast<size_t>(k) * m_nBlock; }

  static constexpr uint32_t kNone = 0xFFFFFFFFu;

 private:
  size_t m_nBlock;
  unsigned m_nShift = 64;
  std::vector<uint32_t> m_aHead;
  std::vector<uint32_t> m_aNext;
};

size_t ForwardMatch(const uint8_t* a, const uint8_t* b, size_t nMax) {
  size_t n = 0;
  while (n < nMax && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

namespace {

// The longest run found at one position of the greedy scan.
struct CBestRun {
  size_t m_nLength = 0;
  size_t m_nSrc = 0;
  size_t m_nDst = 0;
};

// The greedy scan of a revised table over the block index of its installed
// table: a rolling hash of the block at the scan's position, the longest hit
// there taken and skipped over.
class CGreedyScan {
 public:
  CGreedyScan(const uint8_t* pOld, size_t nOld, const uint8_t* pNew, size_t nNew, const CMatchOptions& options,
              size_t nBlock)
      : m_pOld(pOld),
        m_nOld(nOld),
        m_pNew(pNew),
        m_nNew(nNew),
        m_nBlock(nBlock),
        m_nMinRun(std::max(options.m_nMinRunLength, nBlock)),
        m_nMaxCandidates(options.m_nMaxCandidates),
        m_index(pOld, nOld, nBlock),
        m_h(HashBlock(pNew, nBlock)) {
    for (size_t i = 1; i < nBlock; ++i) m_qwTopPower *= kHashBase;
  }

  std::vector<CCopyRun> Run(const std::function<void(size_t)>& pfnProgress) {
    size_t nNextReport = 1 << 20;
    while (m_p + m_nBlock <= m_nNew) {
      if (pfnProgress && m_p >= nNextReport) {
        pfnProgress(m_p);
        nNextReport = m_p + (1 << 20);
      }
      const CBestRun best = BestAtPosition();
      if (best.m_nLength >= m_nMinRun) {
        Take(best);
        continue;
      }
      if (m_p + m_nBlock < m_nNew) m_h = (m_h - m_pNew[m_p] * m_qwTopPower) * kHashBase + m_pNew[m_p + m_nBlock];
      ++m_p;
    }
    if (pfnProgress) pfnProgress(m_nNew);
    return std::move(m_aRuns);
  }

 private:
  // The longest run through the block at the scan's position. The source
  // that continues the last run's shift comes first: after an edit the data
  // usually lines up again at the same distance.
  CBestRun BestAtPosition() const {
    CBestRun best;
    const int64_t nCont = static_cast<int64_t>(m_p) + m_nLastDelta;
    if (nCont >= 0) Consider(static_cast<size_t>(nCont), &best);
    size_t nSeen = 0;
    for (uint32_t k = m_index.First(m_h); k != CBlockIndex::kNone && nSeen < m_nMaxCandidates;
         k = m_index.Next(k), ++nSeen) {
      const size_t nSrc = m_index.Source(k);
      if (static_cast<int64_t>(nSrc) != nCont) Consider(nSrc, &best);
    }
    return best;
  }

  // The run through the installed block at nSrc, followed both ways, into
  // *pBest when it is better.
  void Consider(size_t nSrc, CBestRun* pBest) const {
    const size_t p = m_p, nBlock = m_nBlock;
    if (nSrc + nBlock > m_nOld || std::memcmp(m_pOld + nSrc, m_pNew + p, nBlock) != 0) return;
    size_t nFwd = ForwardMatch(m_pOld + nSrc + nBlock, m_pNew + p + nBlock,
                               std::min(m_nOld - nSrc - nBlock, m_nNew - p - nBlock));
    size_t nBack = 0;
    size_t nBackMax = std::min(nSrc, p - m_nMatchedEnd);
    while (nBack < nBackMax && m_pOld[nSrc - nBack - 1] == m_pNew[p - nBack - 1]) ++nBack;
    size_t nLen = nBack + nBlock + nFwd;
    bool bSameDelta = static_cast<int64_t>(nSrc) - static_cast<int64_t>(p) == m_nLastDelta;
    bool bBestSameDelta =
        pBest->m_nLength &&
        static_cast<int64_t>(pBest->m_nSrc + (p - pBest->m_nDst)) - static_cast<int64_t>(p) == m_nLastDelta;
    // Longest wins; on a tie the run that keeps the last shift, then the
    // lower source (chains are ascending, so the first one seen).
    if (nLen > pBest->m_nLength || (nLen == pBest->m_nLength && bSameDelta && !bBestSameDelta)) {
      pBest->m_nLength = nLen;
      pBest->m_nSrc = nSrc - nBack;
      pBest->m_nDst = p - nBack;
    }
  }

  // Keeps the run and resumes the scan at its end.
  void Take(const CBestRun& best) {
    CCopyRun run;
    run.m_dwSrcOffset = static_cast<uint32_t>(best.m_nSrc);
    run.m_dwDstOffset = static_cast<uint32_t>(best.m_nDst);
    run.m_dwLength = static_cast<uint32_t>(best.m_nLength);
    m_aRuns.push_back(run);
    m_nMatchedEnd = best.m_nDst + best.m_nLength;
    m_nLastDelta = static_cast<int64_t>(best.m_nSrc) - static_cast<int64_t>(best.m_nDst);
    m_p = m_nMatchedEnd;
    if (m_p + m_nBlock <= m_nNew) m_h = HashBlock(m_pNew + m_p, m_nBlock);
  }

  const uint8_t* const m_pOld;
  const size_t m_nOld;
  const uint8_t* const m_pNew;
  const size_t m_nNew;
  const size_t m_nBlock;
  const size_t m_nMinRun;
  const size_t m_nMaxCandidates;
  const CBlockIndex m_index;
  uint64_t m_qwTopPower = 1;  // kHashBase^(nBlock-1), to roll the oldest byte out

  std::vector<CCopyRun> m_aRuns;
  size_t m_nMatchedEnd = 0;  // revised bytes before this are settled
  int64_t m_nLastDelta = 0;  // source - destination of the last run
  size_t m_p = 0;
  uint64_t m_h;  // hash of the block at m_p
};

// Every run the scan finds, whatever the order of its sources.
std::vector<CCopyRun> FindRunsGreedy(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                     size_t nNew, const CMatchOptions& options,
                                     const std::function<void(size_t)>& pfnProgress) {
  const size_t nBlock = std::max<size_t>(options.m_nBlockSize, 4);
  // Offsets go into 32-bit records; tables are limited to 4 GiB by the format.
  if (nOld < nBlock || nNew < nBlock || nOld > UINT32_MAX || nNew > UINT32_MAX) return {};
  CGreedyScan scan(pOld, nOld, pNew, nNew, options, nBlock);
  return scan.Run(pfnProgress);
}

constexpr size_t kCopyRecordCost = 20;  // 12-byte copy record + the 8-byte insert header it adds

}  // namespace

std::vector<CCopyRun> FindCopyRuns(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                   size_t nNew, const CMatchOptions& options,
                                   const std::function<void(size_t)>& pfnProgress) {
  if (options.m_bByCost) return FindCopyRunsByCost(pOld, nOld, pNew, nNew, options.m_bAscendingSource, pfnProgress);
  std::vector<CCopyRun> aRaw = FindRunsGreedy(pOld, nOld, pNew, nNew, options, pfnProgress);
  if (!options.m_bAscendingSource) return aRaw;
  std::vector<CCopyRun> aChain = SelectAscendingChain(aRaw, kCopyRecordCost);
  if (aChain.size() == aRaw.size()) return aChain;

  // Runs were dropped for their order (moved data). The gaps they leave may
  // still share data with the installed bytes between their neighbours' sources:
  // search each gap once more, restricted to that window.
  const size_t nMinRun = std::max(options.m_nMinRunLength, std::max<size_t>(options.m_nBlockSize, 4));
  std::vector<CCopyRun> aOut;
  size_t nDst = 0, nSrcLow = 0;
  for (size_t i = 0; i <= aChain.size(); ++i) {
    size_t nGapEnd = i < aChain.size() ? aChain[i].m_dwDstOffset : nNew;
    size_t nSrcHigh = i < aChain.size() ? aChain[i].m_dwSrcOffset : nOld;
    if (nGapEnd - nDst >= nMinRun && nSrcLow < nOld) {
      size_t nWindowEnd = std::min(nOld, nSrcHigh + (nGapEnd - nDst));
      std::vector<CCopyRun> aSub = SelectAscendingChain(
          FindRunsGreedy(pOld + nSrcLow, nWindowEnd - nSrcLow, pNew + nDst, nGapEnd - nDst,
                         options, nullptr),
          kCopyRecordCost);
      for (CCopyRun run : aSub) {
        run.m_dwSrcOffset += static_cast<uint32_t>(nSrcLow);
        run.m_dwDstOffset += static_cast<uint32_t>(nDst);
        // Sources must stay between the neighbours' sources.
        if (run.m_dwSrcOffset <= nSrcHigh) aOut.push_back(run);
      }
    }
    if (i < aChain.size()) {
      aOut.push_back(aChain[i]);
      nDst = aChain[i].m_dwDstOffset + aChain[i].m_dwLength;
      nSrcLow = aChain[i].m_dwSrcOffset;
    }
  }
  return aOut;
}

std::vector<CCopyRun> SelectAscendingChain(const std::vector<CCopyRun>& aRuns, size_t nRecordCost) {
  const size_t n = aRuns.size();
  if (n == 0) return {};
  // Weighted longest non-descending subsequence over the source offsets, with
  // a Fenwick tree of prefix maxima over the ranks of those offsets.
  std::vector<uint32_t> aSrc(n);
  for (size_t i = 0; i < n; ++i) aSrc[i] = aRuns[i].m_dwSrcOffset;
  std::vector<uint32_t> aSorted(aSrc);
  std::sort(aSorted.begin(), aSorted.end());
  aSorted.erase(std::unique(aSorted.begin(), aSorted.end()), aSorted.end());

  struct Best {
    int64_t nWeight = 0;
    int64_t nIndex = -1;  // run that ends the chain
  };
  auto better = [](const Best& a, const Best& b) {
    // Heavier wins; on equal weight the chain ending earlier, for a fixed answer.
    return a.nWeight > b.nWeight || (a.nWeight == b.nWeight && a.nIndex >= 0 &&
                                     (b.nIndex < 0 || a.nIndex < b.nIndex));
  };
  std::vector<Best> aTree(aSorted.size() + 1);
  std::vector<int64_t> aPrev(n, -1);
  Best overall;
  for (size_t i = 0; i < n; ++i) {
    size_t nRank = static_cast<size_t>(std::lower_bound(aSorted.begin(), aSorted.end(), aSrc[i]) -
                                       aSorted.begin()) + 1;
    Best prefix;
    for (size_t r = nRank; r > 0; r -= r & (~r + 1)) {
      if (better(aTree[r], prefix)) prefix = aTree[r];
    }
    int64_t nGain = static_cast<int64_t>(aRuns[i].m_dwLength) - static_cast<int64_t>(nRecordCost);
    Best here;
    here.nWeight = std::max<int64_t>(prefix.nWeight, 0) + nGain;
    here.nIndex = static_cast<int64_t>(i);
    aPrev[i] = prefix.nWeight > 0 ? prefix.nIndex : -1;
    for (size_t r = nRank; r < aTree.size(); r += r & (~r + 1)) {
      if (better(here, aTree[r])) aTree[r] = here;
    }
    if (better(here, overall)) overall = here;
  }
  std::vector<CCopyRun> aChain;
  for (int64_t i = overall.nWeight > 0 ? overall.nIndex : -1; i >= 0; i = aPrev[i]) {
    aChain.push_back(aRuns[static_cast<size_t>(i)]);
  }
  std::reverse(aChain.begin(), aChain.end());
  return aChain;
}

uint64_t RecordBytes(const std::vector<CCopyRun>& aRuns, size_t nNew) {
  uint64_t qwBytes = 8, qwAt = 0;
  for (const CCopyRun& run : aRuns) {
    if (run.m_dwDstOffset > qwAt) qwBytes += 8 + (run.m_dwDstOffset - qwAt);
    qwBytes += 12;
    qwAt = uint64_t{run.m_dwDstOffset} + run.m_dwLength;
  }
  if (nNew > qwAt) qwBytes += 8 + (nNew - qwAt);
  return qwBytes;
}
