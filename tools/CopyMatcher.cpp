#include "tools/CopyMatcher.h"

#include <algorithm>
#include <cstring>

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

// Every run the scan finds, whatever the order of its sources.
std::vector<CCopyRun> FindRunsGreedy(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                     size_t nNew, const CMatchOptions& options,
                                     const std::function<void(size_t)>& pfnProgress) {
  std::vector<CCopyRun> aRuns;
  const size_t nBlock = std::max<size_t>(options.m_nBlockSize, 4);
  const size_t nMinRun = std::max(options.m_nMinRunLength, nBlock);
  // Offsets go into 32-bit records; tables are limited to 4 GiB by the format.
  if (nOld < nBlock || nNew < nBlock || nOld > UINT32_MAX || nNew > UINT32_MAX) return aRuns;

  CBlockIndex index(pOld, nOld, nBlock);
  uint64_t qwTopPower = 1;  // kHashBase^(nBlock-1), to roll the oldest byte out
  for (size_t i = 1; i < nBlock; ++i) qwTopPower *= kHashBase;

  size_t nMatchedEnd = 0;          // revised bytes before this are settled
  int64_t nLastDelta = 0;          // source - destination of the last run
  size_t p = 0;
  uint64_t h = HashBlock(pNew, nBlock);
  size_t nNextReport = 1 << 20;

  while (p + nBlock <= nNew) {
    if (pfnProgress && p >= nNextReport) {
      pfnProgress(p);
      nNextReport = p + (1 << 20);
    }
    size_t nBestLen = 0, nBestSrc = 0, nBestDst = 0;
    auto consider = [&](size_t nSrc) {
      if (nSrc + nBlock > nOld || std::memcmp(pOld + nSrc, pNew + p, nBlock) != 0) return;
      size_t nFwd = ForwardMatch(pOld + nSrc + nBlock, pNew + p + nBlock,
                                 std::min(nOld - nSrc - nBlock, nNew - p - nBlock));
      size_t nBack = 0;
      size_t nBackMax = std::min(nSrc, p - nMatchedEnd);
      while (nBack < nBackMax && pOld[nSrc - nBack - 1] == pNew[p - nBack - 1]) ++nBack;
      size_t nLen = nBack + nBlock + nFwd;
      bool bSameDelta = static_cast<int64_t>(nSrc) - static_cast<int64_t>(p) == nLastDelta;
      bool bBestSameDelta =
          nBestLen && static_cast<int64_t>(nBestSrc + (p - nBestDst)) - static_cast<int64_t>(p) ==
                          nLastDelta;
      // Longest wins; on a tie the run that keeps the last shift, then the
      // lower source (chains are ascending, so the first one seen).
      if (nLen > nBestLen || (nLen == nBestLen && bSameDelta && !bBestSameDelta)) {
        nBestLen = nLen;
        nBestSrc = nSrc - nBack;
        nBestDst = p - nBack;
      }
    };

    // The source that continues the last run's shift first: after an edit the
    // data usually lines up again at the same distance.
    int64_t nCont = static_cast<int64_t>(p) + nLastDelta;
    if (nCont >= 0) consider(static_cast<size_t>(nCont));
    size_t nSeen = 0;
    for (uint32_t k = index.First(h); k != CBlockIndex::kNone && nSeen < options.m_nMaxCandidates;
         k = index.Next(k), ++nSeen) {
      size_t nSrc = index.Source(k);
      if (static_cast<int64_t>(nSrc) != nCont) consider(nSrc);
    }

    if (nBestLen >= nMinRun) {
      CCopyRun run;
      run.m_dwSrcOffset = static_cast<uint32_t>(nBestSrc);
      run.m_dwDstOffset = static_cast<uint32_t>(nBestDst);
      run.m_dwLength = static_cast<uint32_t>(nBestLen);
      aRuns.push_back(run);
      nMatchedEnd = nBestDst + nBestLen;
      nLastDelta = static_cast<int64_t>(nBestSrc) - static_cast<int64_t>(nBestDst);
      p = nMatchedEnd;
      if (p + nBlock <= nNew) h = HashBlock(pNew + p, nBlock);
      continue;
    }
    if (p + nBlock < nNew) h = (h - pNew[p] * qwTopPower) * kHashBase + pNew[p + nBlock];
    ++p;
  }
  if (pfnProgress) pfnProgress(nNew);
  return aRuns;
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
