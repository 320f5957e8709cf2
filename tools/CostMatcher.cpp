// The parse by cost (CopyMatcher.h): candidate segments from a hash index of
// the installed table, then the cheapest chain of copies over them.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "tools/CopyMatcher.h"

namespace {

// Bytes hashed at an indexed position of the installed table (one word).
constexpr size_t kKey = 8;
// Every kStride-th position is indexed, so any shared run of kKey + kStride - 1
// bytes or more is found; the stride doubles for tables so large that more
// than kMaxEntries positions would be indexed.
constexpr size_t kStride = 8;
constexpr size_t kMaxEntries = size_t(1) << 25;
// Sources kept per bucket; on a full bucket the later positions are left out.
constexpr size_t kSlots = 4;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// A candidate shorter than this can save nothing: a copy record (12 bytes)
// next to an insert record only pays for 13 bytes or more. (Between two
// copies 5 would do, but such short matches are seldom there to take.)
constexpr size_t kMinSegment = 13;
// The scan follows the shift (source - destination) of the data it skips
// over. A match of kJump bytes or more within kNear of that shift is
// skipped over: the scan resumes at its end. A match from further away is
// kept as a candidate but not skipped over, however long: the copies must
// keep their sources in order, and where the data lines up again near the
// followed shift inside it is found only by looking there; once the scan
// has passed the end of such a match of kJumpFar bytes or more without
// skipping, its shift is followed. Where looking costs too much (more than
// kWorkPerByte compared bytes per revised byte, as on data that repeats
// itself everywhere), any match of kJump bytes or more is skipped over at
// once and the installed bytes near the shift are not searched, so that the
// work stays a small multiple of the revised bytes whatever the data.
constexpr size_t kJump = 24;
constexpr size_t kJumpFar = 256;
constexpr int64_t kNear = 4096;
constexpr size_t kWorkPerByte = 32;
// Right after a skip (where an edit ends and the data lines up again) every
// position is looked up; further on, in new data of a revised table of
// kSparseFrom bytes or more, only every kSparseStep-th one. The step is
// prime to kStride, so that a shared run of kKey + kStride * kSparseStep - 1
// bytes or more is still found, and a hit is followed backwards to where its
// run starts; what is lost are some runs of 15 to 31 bytes amid new data,
// which save little. It halves the lookups in large tables.
constexpr size_t kDense = 64;
constexpr size_t kSparseStep = 3;
constexpr size_t kSparseFrom = size_t(1) << 20;
// The bucket of a common run of bytes may not hold the source that lines up
// with the followed shift. So the installed bytes within kProbeWidth of that
// shift are searched too: kProbeAt[i] bytes past the end of a skip (after a
// small edit, a changed width or a record added to a list, the data lines up
// again a few bytes off), and before a skip to another shift.
constexpr size_t kProbeAt[] = {16, 48};
constexpr int64_t kProbeWidth = 64;
// How far a hit is followed backwards.
constexpr size_t kMaxBack = 64;
// Buckets are fetched this many positions ahead of the scan.
constexpr size_t kAhead = 64;
// Recent segments, checked so that a diagonal already followed is not
// followed again.
constexpr size_t kRecent = 32;
// Segments overlapping a position that the parse weighs as predecessors.
constexpr size_t kMaxOverlapping = 64;

constexpr int64_t kCopyCost = 12;
constexpr int64_t kInsertCost = 8;

uint64_t Load64(const uint8_t* p) {
  // Little-endian whatever the machine, so that buckets (and so the patch)
  // are the same everywhere.
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Length of the common prefix of a and b, at most nMax.
size_t Extend(const uint8_t* a, const uint8_t* b, size_t nMax) {
  size_t n = 0;
  while (n + 8 <= nMax) {
    uint64_t x = Load64(a + n) ^ Load64(b + n);
    if (x != 0) return n + static_cast<size_t>(__builtin_ctzll(x) >> 3);
    n += 8;
  }
  while (n < nMax && a[n] == b[n]) ++n;
  return n;
}

// Installed positions by the hash of their kKey bytes: buckets of kSlots
// positions, each with 16 more bits of its hash, so that a lookup reads the
// installed bytes only where the hash agrees. Two positions per bucket on
// average (24 bytes a bucket: 12 bytes per indexed position).
class CKeyIndex {
 public:
  struct CBucket {
    uint32_t m_adwAt[kSlots];
    uint16_t m_awCheck[kSlots];
  };

  CKeyIndex(const uint8_t* pOld, size_t nOld) {
    size_t nStride = kStride;
    while (nOld / nStride > kMaxEntries) nStride *= 2;
    const size_t nEntries = nOld >= kKey ? (nOld - kKey) / nStride + 1 : 0;
    m_qwBuckets = std::max<uint64_t>(16, nEntries / 2);
    CBucket empty;
    std::fill(std::begin(empty.m_adwAt), std::end(empty.m_adwAt), kEmpty);
    std::fill(std::begin(empty.m_awCheck), std::end(empty.m_awCheck), 0);
    m_aBuckets.assign(static_cast<size_t>(m_qwBuckets), empty);
    // Positions in ascending order, each bucket fetched kAhead entries early.
    uint64_t aqwAhead[kAhead];
    for (size_t k = 0; k < nEntries && k < kAhead; ++k) {
      aqwAhead[k] = Hash(Load64(pOld + k * nStride));
      Prefetch(aqwAhead[k]);
    }
    for (size_t k = 0; k < nEntries; ++k) {
      const size_t nAt = k * nStride;
      const uint64_t h = aqwAhead[k % kAhead];
      if (k + kAhead < nEntries) {
        aqwAhead[k % kAhead] = Hash(Load64(pOld + (k + kAhead) * nStride));
        Prefetch(aqwAhead[k % kAhead]);
      }
      CBucket& b = m_aBuckets[Slot(h)];
      for (size_t j = 0; j < kSlots; ++j) {
        if (b.m_adwAt[j] == kEmpty) {
          b.m_adwAt[j] = static_cast<uint32_t>(nAt);
          b.m_awCheck[j] = Check(h);
          break;
        }
      }
    }
  }

  static uint64_t Hash(uint64_t qwKey) { return qwKey * 0x9E3779B97F4A7C15ULL; }
  // The bucket from the top 32 bits of the hash, the check from bits 16-31.
  size_t Slot(uint64_t qwHash) const { return static_cast<size_t>(((qwHash >> 32) * m_qwBuckets) >> 32); }
  static uint16_t Check(uint64_t qwHash) { return static_cast<uint16_t>(qwHash >> 16); }
  const CBucket& Bucket(uint64_t qwHash) const { return m_aBuckets[Slot(qwHash)]; }
  void Prefetch(uint64_t qwHash) const { __builtin_prefetch(&Bucket(qwHash)); }

 private:
  uint64_t m_qwBuckets = 16;
  std::vector<CBucket> m_aBuckets;
};

struct CSegment {
  uint32_t m_dwDst;
  uint32_t m_dwSrc;
  uint32_t m_dwLength;
  uint32_t End() const { return m_dwDst + m_dwLength; }
};

int64_t ShiftOf(const CSegment& s) { return static_cast<int64_t>(s.m_dwSrc) - static_cast<int64_t>(s.m_dwDst); }

// Every candidate segment of at least kMinSegment bytes: shared runs, each
// inside both tables, listed as found. Their number is bounded by the
// revised bytes, not by what the data repeats: past one segment per 16
// revised bytes only the matches the scan skips over are kept, and past one
// per 8 (or 16 Mi in all) none; what is not kept is inserted. Real font
// tables stay far below (one segment per few hundred bytes).
std::vector<CSegment> FindSegments(const uint8_t* pOld, size_t nOld, const uint8_t* pNew, size_t nNew,
                                   const std::function<void(size_t)>& pfnProgress) {
  std::vector<CSegment> aSegs;
  if (nOld < kKey || nNew < kKey) return aSegs;
  const CKeyIndex index(pOld, nOld);
  const size_t nBudget = nNew / 16 + 4096;
  const size_t nLimit = std::min(nNew / 8, size_t(1) << 24) + 4096;
  const size_t nWorkBudget = kWorkPerByte * nNew + (size_t(1) << 20);
  const size_t nSparseStep = nNew >= kSparseFrom ? kSparseStep : 1;

  // Segments found lately, so that a shift already followed over a position
  // is not followed again from there.
  struct CRecent {
    int64_t nShift = 0;
    size_t nBegin = 0, nEnd = 0;
  };
  CRecent aRecent[kRecent];
  size_t nRecentNext = 0;
  // The shift followed and the one before it: after an edit the data
  // usually lines up again at one of them.
  int64_t anShift[2] = {0, 0};
  bool abShift[2] = {false, false};
  auto follow = [&](int64_t nShift) {
    if (abShift[0] && anShift[0] == nShift) return;
    anShift[1] = anShift[0];
    abShift[1] = abShift[0];
    anShift[0] = nShift;
    abShift[0] = true;
  };
  auto distance = [&](int64_t nShift) {
    return !abShift[0] ? 0 : nShift > anShift[0] ? nShift - anShift[0] : anShift[0] - nShift;
  };
  CSegment far = {0, 0, 0};  // the longest far match not skipped over, while the scan is inside it

  size_t nWork = 0;  // bytes compared following candidates
  size_t p = 0;
  size_t nSkipEnd = 0;        // where the last skip ended
  size_t nDenseEnd = kDense;  // every position is looked up before this one
  size_t nNextReport = size_t(1) << 20;
  while (p + kKey <= nNew) {
    if (pfnProgress && p >= nNextReport) {
      pfnProgress(p);
      nNextReport = p + (size_t(1) << 20);
    }
    if (p + kAhead + kKey <= nNew) index.Prefetch(CKeyIndex::Hash(Load64(pNew + p + kAhead)));
    CSegment best = {0, 0, 0}, bestNear = {0, 0, 0};
    const bool bKeepAll = aSegs.size() < nBudget;

    auto consider = [&](size_t nSrc) {
      if (nSrc > nOld - kKey) return;
      const int64_t nShift = static_cast<int64_t>(nSrc) - static_cast<int64_t>(p);
      for (const CRecent& r : aRecent) {
        if (r.nShift == nShift && r.nBegin <= p && p < r.nEnd) return;
      }
      const size_t nFwd = Extend(pOld + nSrc, pNew + p, std::min(nOld - nSrc, nNew - p));
      nWork += nFwd + 1;
      if (nFwd < kKey) return;
      const size_t nBackMax = std::min(kMaxBack, std::min(nSrc, p));
      size_t nBack = 0;
      while (nBack < nBackMax && pOld[nSrc - nBack - 1] == pNew[p - nBack - 1]) ++nBack;
      nWork += nBack;
      const CSegment seg = {static_cast<uint32_t>(p - nBack), static_cast<uint32_t>(nSrc - nBack),
                            static_cast<uint32_t>(nBack + nFwd)};
      if (seg.m_dwLength >= kMinSegment) {
        aRecent[nRecentNext] = {nShift, seg.m_dwDst, seg.End()};
        nRecentNext = (nRecentNext + 1) % kRecent;
        if (bKeepAll) aSegs.push_back(seg);
      }
      // The longest; on a tie the first found (the followed shifts first).
      if (seg.End() > best.End()) best = seg;
      // Of the near ones the longest; on a tie the nearest to the followed
      // shift (chance repeats of common bytes lie anywhere).
      const int64_t nDistance = distance(nShift);
      if (nDistance <= kNear &&
          (seg.End() > bestNear.End() || (seg.End() == bestNear.End() && nDistance < distance(ShiftOf(bestNear))))) {
        bestNear = seg;
      }
    };
    // The source of the bytes at p nearest the followed shift, if any lies
    // within kProbeWidth of it.
    auto probe = [&]() {
      const int64_t nCentre = static_cast<int64_t>(p) + anShift[0];
      const uint64_t qwBytes = Load64(pNew + p);
      nWork += 2 * static_cast<size_t>(kProbeWidth);
      for (int64_t d = 1; d <= kProbeWidth; ++d) {
        for (int64_t nSrc : {nCentre - d, nCentre + d}) {
          if (nSrc >= 0 && static_cast<uint64_t>(nSrc) + kKey <= nOld && Load64(pOld + nSrc) == qwBytes) {
            consider(static_cast<size_t>(nSrc));
            return;
          }
        }
      }
    };

    for (int i = 0; i < 2; ++i) {
      if (abShift[i] && (i == 0 || anShift[1] != anShift[0])) {
        const int64_t nSrc = static_cast<int64_t>(p) + anShift[i];
        if (nSrc >= 0) consider(static_cast<size_t>(nSrc));
      }
    }
    const uint64_t qwHash = CKeyIndex::Hash(Load64(pNew + p));
    const CKeyIndex::CBucket& bucket = index.Bucket(qwHash);
    for (size_t j = 0; j < kSlots && bucket.m_adwAt[j] != kEmpty; ++j) {
      if (bucket.m_awCheck[j] == CKeyIndex::Check(qwHash)) consider(bucket.m_adwAt[j]);
    }
    const bool bWorkLeft = nWork <= nWorkBudget;
    if (bWorkLeft && abShift[0] &&
        ((best.m_dwLength >= kJump && ShiftOf(best) != anShift[0]) || p == nSkipEnd + kProbeAt[0] ||
         p == nSkipEnd + kProbeAt[1])) {
      probe();
    }

    CSegment skip = {0, 0, 0};
    if (!bWorkLeft) {
      // Looking costs too much: any long match is skipped over at once.
      if (best.m_dwLength >= kJump) skip = best;
    } else if (bestNear.m_dwLength >= kJump) {
      skip = bestNear;
    } else {
      // A far match is skipped over once the scan has passed its end.
      if (best.m_dwLength >= kJumpFar && best.End() > far.End()) far = best;
      if (far.m_dwLength != 0 && p >= far.End()) skip = far;
    }
    if (skip.m_dwLength != 0) {
      if (!bKeepAll && aSegs.size() < nLimit) aSegs.push_back(skip);
      follow(ShiftOf(skip));
      far = {0, 0, 0};
      p = std::max<size_t>(p, skip.End());
      // The positions the scan meets first after the skip.
      for (size_t i = 0; i < kAhead && p + i + kKey <= nNew; ++i) {
        index.Prefetch(CKeyIndex::Hash(Load64(pNew + p + i)));
      }
      nSkipEnd = p;
      nDenseEnd = p + kDense;
    } else {
      p += p < nDenseEnd ? 1 : nSparseStep;
    }
  }
  if (pfnProgress) pfnProgress(nNew);
  return aSegs;
}

// Prefix minima of (cost, segment) over source ranks.
class CPrefixMin {
 public:
  explicit CPrefixMin(size_t n) : m_aTree(n + 1, {INT64_MAX, -1}) {}
  void Update(size_t nRank, int64_t nCost, int64_t nIndex) {
    for (size_t r = nRank; r < m_aTree.size(); r += r & (~r + 1)) {
      if (Less(nCost, nIndex, m_aTree[r])) m_aTree[r] = {nCost, nIndex};
    }
  }
  std::pair<int64_t, int64_t> Query(size_t nRank) const {
    std::pair<int64_t, int64_t> best = {INT64_MAX, -1};
    for (size_t r = nRank; r > 0; r -= r & (~r + 1)) {
      if (Less(m_aTree[r].first, m_aTree[r].second, best)) best = m_aTree[r];
    }
    return best;
  }

 private:
  static bool Less(int64_t nCost, int64_t nIndex, const std::pair<int64_t, int64_t>& b) {
    return nCost < b.first || (nCost == b.first && nIndex >= 0 && (b.second < 0 || nIndex < b.second));
  }
  std::vector<std::pair<int64_t, int64_t>> m_aTree;
};

// The cheapest covering of the revised table by copies from the segments and
// inserts between them. A copy starts where its segment starts and runs to
// its end, or to where the next copy starts. F[i] is the cost of the records
// up to and including the copy of segment i; a predecessor either ends
// before segment i starts (an insert record fills the gap) or overlaps its
// start (it is cut there).
std::vector<CCopyRun> CheapestChain(std::vector<CSegment> aSegs, size_t nNew, bool bAscending) {
  std::sort(aSegs.begin(), aSegs.end(), [](const CSegment& a, const CSegment& b) {
    if (a.m_dwDst != b.m_dwDst) return a.m_dwDst < b.m_dwDst;
    if (a.m_dwSrc != b.m_dwSrc) return a.m_dwSrc < b.m_dwSrc;
    return a.m_dwLength > b.m_dwLength;
  });
  // Of segments with the same start and source the longest is enough.
  aSegs.erase(std::unique(aSegs.begin(), aSegs.end(),
                          [](const CSegment& a, const CSegment& b) {
                            return a.m_dwDst == b.m_dwDst && a.m_dwSrc == b.m_dwSrc;
                          }),
              aSegs.end());
  const size_t n = aSegs.size();
  const int64_t nAll = static_cast<int64_t>(nNew);
  std::vector<CCopyRun> aRuns;
  if (n == 0) return aRuns;

  std::vector<uint32_t> aSources(n);
  for (size_t i = 0; i < n; ++i) aSources[i] = aSegs[i].m_dwSrc;
  std::sort(aSources.begin(), aSources.end());
  aSources.erase(std::unique(aSources.begin(), aSources.end()), aSources.end());
  auto rank = [&](uint32_t dwSrc) {
    return bAscending ? static_cast<size_t>(std::lower_bound(aSources.begin(), aSources.end(), dwSrc) -
                                            aSources.begin()) + 1
                      : aSources.size();
  };
  std::vector<uint32_t> aByEnd(n);
  for (size_t i = 0; i < n; ++i) aByEnd[i] = static_cast<uint32_t>(i);
  std::stable_sort(aByEnd.begin(), aByEnd.end(),
                   [&](uint32_t a, uint32_t b) { return aSegs[a].End() < aSegs[b].End(); });

  CPrefixMin ended(aSources.size());
  std::vector<int64_t> aCost(n);
  std::vector<int64_t> aPrev(n, -1);
  std::vector<uint32_t> aOverlapping;  // segments that may still overlap the next start
  size_t nEnded = 0;
  for (size_t i = 0; i < n; ++i) {
    const CSegment& s = aSegs[i];
    while (nEnded < n && aSegs[aByEnd[nEnded]].End() < s.m_dwDst) {
      const uint32_t t = aByEnd[nEnded++];
      ended.Update(rank(aSegs[t].m_dwSrc), aCost[t] - aSegs[t].End(), t);
    }
    int64_t nBest = s.m_dwDst == 0 ? 0 : kInsertCost + s.m_dwDst;
    int64_t nPrev = -1;
    const std::pair<int64_t, int64_t> gap = ended.Query(rank(s.m_dwSrc));
    if (gap.second >= 0 && gap.first + kInsertCost + s.m_dwDst < nBest) {
      nBest = gap.first + kInsertCost + s.m_dwDst;
      nPrev = gap.second;
    }
    size_t nKept = 0;
    for (uint32_t t : aOverlapping) {
      const CSegment& o = aSegs[t];
      if (o.End() < s.m_dwDst) continue;  // ended: weighed through the tree from now on
      aOverlapping[nKept++] = t;
      if (o.m_dwDst < s.m_dwDst && (!bAscending || o.m_dwSrc <= s.m_dwSrc) &&
          (aCost[t] < nBest || (aCost[t] == nBest && nPrev >= 0 && t < nPrev))) {
        nBest = aCost[t];
        nPrev = t;
      }
    }
    aOverlapping.resize(nKept);
    aCost[i] = nBest + kCopyCost;
    aPrev[i] = nPrev;
    aOverlapping.push_back(static_cast<uint32_t>(i));
    if (aOverlapping.size() > kMaxOverlapping) {
      // Keep the cheapest predecessors (the earliest on a tie).
      auto worst = std::max_element(aOverlapping.begin(), aOverlapping.end(), [&](uint32_t a, uint32_t b) {
        return aCost[a] < aCost[b] || (aCost[a] == aCost[b] && a < b);
      });
      aOverlapping.erase(worst);
    }
  }

  int64_t nBest = nAll == 0 ? 0 : kInsertCost + nAll;
  int64_t nLast = -1;
  for (size_t i = 0; i < n; ++i) {
    const int64_t nEnd = aSegs[i].End();
    const int64_t nCost = aCost[i] + (nEnd >= nAll ? 0 : kInsertCost + nAll - nEnd);
    if (nCost < nBest) {
      nBest = nCost;
      nLast = static_cast<int64_t>(i);
    }
  }
  std::vector<size_t> aChain;
  for (int64_t i = nLast; i >= 0; i = aPrev[static_cast<size_t>(i)]) aChain.push_back(static_cast<size_t>(i));
  std::reverse(aChain.begin(), aChain.end());
  for (size_t k = 0; k < aChain.size(); ++k) {
    const CSegment& s = aSegs[aChain[k]];
    uint32_t dwEnd = s.End();
    if (k + 1 < aChain.size()) dwEnd = std::min(dwEnd, aSegs[aChain[k + 1]].m_dwDst);
    aRuns.push_back({s.m_dwSrc, dwEnd - s.m_dwDst, s.m_dwDst});
  }
  return aRuns;
}

}  // namespace

std::vector<CCopyRun> FindCopyRunsByCost(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                         size_t nNew, bool bAscendingSource,
                                         const std::function<void(size_t)>& pfnProgress) {
  // Offsets go into 32-bit records.
  if (nOld > UINT32_MAX || nNew > UINT32_MAX) return {};
  return CheapestChain(FindSegments(pOld, nOld, pNew, nNew, pfnProgress), nNew, bAscendingSource);
}
