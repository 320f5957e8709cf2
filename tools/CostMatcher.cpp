// The parse by cost (CopyMatcher.h): candidate segments from a hash index of
// the installed table, then the cheapest chain of copies over them.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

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

// The scan behind FindSegments: the revised table walked over the index of
// the installed table, every hit followed into a candidate segment. Holds
// what the scan carries from one position to the next (the shifts it
// follows, the segments found lately, the work spent) and what it weighs at
// the current one.
class CSegmentScan {
 public:
  CSegmentScan(const uint8_t* pOld, size_t nOld, const uint8_t* pNew, size_t nNew)
      : m_pOld(pOld),
        m_nOld(nOld),
        m_pNew(pNew),
        m_nNew(nNew),
        m_index(pOld, nOld),
        m_nBudget(nNew / 16 + 4096),
        m_nLimit(std::min(nNew / 8, size_t(1) << 24) + 4096),
        m_nWorkBudget(kWorkPerByte * nNew + (size_t(1) << 20)),
        m_nSparseStep(nNew >= kSparseFrom ? kSparseStep : 1) {}

  std::vector<CSegment> Run(const std::function<void(size_t)>& pfnProgress);

 private:
  // A segment found lately, so that a shift already followed over a position
  // is not followed again from there.
  struct CRecent {
    int64_t nShift = 0;
    size_t nBegin = 0, nEnd = 0;
  };

  void Follow(int64_t nShift);
  int64_t Distance(int64_t nShift) const;
  void LookUp();
  void Consider(size_t nSrc);
  bool ProbeWanted() const;
  void Probe();
  CSegment Skip(bool bWorkLeft);
  void SkipOver(const CSegment& skip);

  const uint8_t* const m_pOld;
  const size_t m_nOld;
  const uint8_t* const m_pNew;
  const size_t m_nNew;
  const CKeyIndex m_index;
  const size_t m_nBudget;      // past this many segments only the skips are kept
  const size_t m_nLimit;       // past this many none
  const size_t m_nWorkBudget;  // compared bytes before looking costs too much
  const size_t m_nSparseStep;

  std::vector<CSegment> m_aSegs;
  CRecent m_aRecent[kRecent];
  size_t m_nRecentNext = 0;
  // The shift followed and the one before it: after an edit the data
  // usually lines up again at one of them.
  int64_t m_anShift[2] = {0, 0};
  bool m_abShift[2] = {false, false};
  CSegment m_far = {0, 0, 0};  // the longest far match not skipped over, while the scan is inside it
  size_t m_nWork = 0;          // bytes compared following candidates
  size_t m_p = 0;
  size_t m_nSkipEnd = 0;        // where the last skip ended
  size_t m_nDenseEnd = kDense;  // every position is looked up before this one

  // At the current position: the longest candidate, the longest near the
  // followed shift, and whether every candidate is still kept.
  CSegment m_best = {0, 0, 0};
  CSegment m_bestNear = {0, 0, 0};
  bool m_bKeepAll = true;
};

std::vector<CSegment> CSegmentScan::Run(const std::function<void(size_t)>& pfnProgress) {
  size_t nNextReport = size_t(1) << 20;
  while (m_p + kKey <= m_nNew) {
    if (pfnProgress && m_p >= nNextReport) {
      pfnProgress(m_p);
      nNextReport = m_p + (size_t(1) << 20);
    }
    if (m_p + kAhead + kKey <= m_nNew) m_index.Prefetch(CKeyIndex::Hash(Load64(m_pNew + m_p + kAhead)));
    m_best = {0, 0, 0};
    m_bestNear = {0, 0, 0};
    m_bKeepAll = m_aSegs.size() < m_nBudget;
    LookUp();
    const bool bWorkLeft = m_nWork <= m_nWorkBudget;
    if (bWorkLeft && ProbeWanted()) Probe();
    const CSegment skip = Skip(bWorkLeft);
    if (skip.m_dwLength != 0) {
      SkipOver(skip);
    } else {
      m_p += m_p < m_nDenseEnd ? 1 : m_nSparseStep;
    }
  }
  if (pfnProgress) pfnProgress(m_nNew);
  return std::move(m_aSegs);
}

void CSegmentScan::Follow(int64_t nShift) {
  if (m_abShift[0] && m_anShift[0] == nShift) return;
  m_anShift[1] = m_anShift[0];
  m_abShift[1] = m_abShift[0];
  m_anShift[0] = nShift;
  m_abShift[0] = true;
}

int64_t CSegmentScan::Distance(int64_t nShift) const {
  return !m_abShift[0] ? 0 : nShift > m_anShift[0] ? nShift - m_anShift[0] : m_anShift[0] - nShift;
}

// The candidates at the current position: the followed shifts first, then
// the sources in the bucket of its bytes.
void CSegmentScan::LookUp() {
  for (int i = 0; i < 2; ++i) {
    if (m_abShift[i] && (i == 0 || m_anShift[1] != m_anShift[0])) {
      const int64_t nSrc = static_cast<int64_t>(m_p) + m_anShift[i];
      if (nSrc >= 0) Consider(static_cast<size_t>(nSrc));
    }
  }
  const uint64_t qwHash = CKeyIndex::Hash(Load64(m_pNew + m_p));
  const CKeyIndex::CBucket& bucket = m_index.Bucket(qwHash);
  for (size_t j = 0; j < kSlots && bucket.m_adwAt[j] != kEmpty; ++j) {
    if (bucket.m_awCheck[j] == CKeyIndex::Check(qwHash)) Consider(bucket.m_adwAt[j]);
  }
}

// The match of the installed bytes at nSrc with the revised bytes at the
// current position, followed both ways: kept as a candidate when long
// enough, and weighed against the best ones of the position.
void CSegmentScan::Consider(size_t nSrc) {
  const size_t p = m_p;
  if (nSrc > m_nOld - kKey) return;
  const int64_t nShift = static_cast<int64_t>(nSrc) - static_cast<int64_t>(p);
  for (const CRecent& r : m_aRecent) {
    if (r.nShift == nShift && r.nBegin <= p && p < r.nEnd) return;
  }
  const size_t nFwd = Extend(m_pOld + nSrc, m_pNew + p, std::min(m_nOld - nSrc, m_nNew - p));
  m_nWork += nFwd + 1;
  if (nFwd < kKey) return;
  const size_t nBackMax = std::min(kMaxBack, std::min(nSrc, p));
  size_t nBack = 0;
  while (nBack < nBackMax && m_pOld[nSrc - nBack - 1] == m_pNew[p - nBack - 1]) ++nBack;
  m_nWork += nBack;
  const CSegment seg = {static_cast<uint32_t>(p - nBack), static_cast<uint32_t>(nSrc - nBack),
                        static_cast<uint32_t>(nBack + nFwd)};
  if (seg.m_dwLength >= kMinSegment) {
    m_aRecent[m_nRecentNext] = {nShift, seg.m_dwDst, seg.End()};
    m_nRecentNext = (m_nRecentNext + 1) % kRecent;
    if (m_bKeepAll) m_aSegs.push_back(seg);
  }
  // The longest; on a tie the first found (the followed shifts first).
  if (seg.End() > m_best.End()) m_best = seg;
  // Of the near ones the longest; on a tie the nearest to the followed
  // shift (chance repeats of common bytes lie anywhere).
  const int64_t nDistance = Distance(nShift);
  if (nDistance <= kNear && (seg.End() > m_bestNear.End() ||
                             (seg.End() == m_bestNear.End() && nDistance < Distance(ShiftOf(m_bestNear))))) {
    m_bestNear = seg;
  }
}

// The installed bytes near the followed shift are searched where the scan
// is about to leave it, and a little way past the end of a skip.
bool CSegmentScan::ProbeWanted() const {
  return m_abShift[0] && ((m_best.m_dwLength >= kJump && ShiftOf(m_best) != m_anShift[0]) ||
                          m_p == m_nSkipEnd + kProbeAt[0] || m_p == m_nSkipEnd + kProbeAt[1]);
}

// The source of the bytes at the current position nearest the followed
// shift, if any lies within kProbeWidth of it.
void CSegmentScan::Probe() {
  const int64_t nCentre = static_cast<int64_t>(m_p) + m_anShift[0];
  const uint64_t qwBytes = Load64(m_pNew + m_p);
  m_nWork += 2 * static_cast<size_t>(kProbeWidth);
  for (int64_t d = 1; d <= kProbeWidth; ++d) {
    for (int64_t nSrc : {nCentre - d, nCentre + d}) {
      if (nSrc >= 0 && static_cast<uint64_t>(nSrc) + kKey <= m_nOld && Load64(m_pOld + nSrc) == qwBytes) {
        Consider(static_cast<size_t>(nSrc));
        return;
      }
    }
  }
}

// The match the scan skips over from the current position; empty when it
// moves on a position.
CSegment CSegmentScan::Skip(bool bWorkLeft) {
  CSegment skip = {0, 0, 0};
  if (!bWorkLeft) {
    // Looking costs too much: any long match is skipped over at once.
    if (m_best.m_dwLength >= kJump) skip = m_best;
  } else if (m_bestNear.m_dwLength >= kJump) {
    skip = m_bestNear;
  } else {
    // A far match is skipped over once the scan has passed its end.
    if (m_best.m_dwLength >= kJumpFar && m_best.End() > m_far.End()) m_far = m_best;
    if (m_far.m_dwLength != 0 && m_p >= m_far.End()) skip = m_far;
  }
  return skip;
}

// Resumes the scan at the end of the match skipped over, following its shift.
void CSegmentScan::SkipOver(const CSegment& skip) {
  if (!m_bKeepAll && m_aSegs.size() < m_nLimit) m_aSegs.push_back(skip);
  Follow(ShiftOf(skip));
  m_far = {0, 0, 0};
  m_p = std::max<size_t>(m_p, skip.End());
  // The positions the scan meets first after the skip.
  for (size_t i = 0; i < kAhead && m_p + i + kKey <= m_nNew; ++i) {
    m_index.Prefetch(CKeyIndex::Hash(Load64(m_pNew + m_p + i)));
  }
  m_nSkipEnd = m_p;
  m_nDenseEnd = m_p + kDense;
}

// Every candidate segment of at least kMinSegment bytes: shared runs, each
// inside both tables, listed as found. Their number is bounded by the
// revised bytes, not by what the data repeats: past one segment per 16
// revised bytes only the matches the scan skips over are kept, and past one
// per 8 (or 16 Mi in all) none; what is not kept is inserted. Real font
// tables stay far below (one segment per few hundred bytes).
std::vector<CSegment> FindSegments(const uint8_t* pOld, size_t nOld, const uint8_t* pNew, size_t nNew,
                                   const std::function<void(size_t)>& pfnProgress) {
  if (nOld < kKey || nNew < kKey) return {};
  CSegmentScan scan(pOld, nOld, pNew, nNew);
  return scan.Run(pfnProgress);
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

// Segments sorted by start, then source, longest first; of segments with the
// same start and source the longest is enough.
void SortAndThin(std::vector<CSegment>* paSegs) {
  std::vector<CSegment>& aSegs = *paSegs;
  std::sort(aSegs.begin(), aSegs.end(), [](const CSegment& a, const CSegment& b) {
    if (a.m_dwDst != b.m_dwDst) return a.m_dwDst < b.m_dwDst;
    if (a.m_dwSrc != b.m_dwSrc) return a.m_dwSrc < b.m_dwSrc;
    return a.m_dwLength > b.m_dwLength;
  });
  aSegs.erase(std::unique(aSegs.begin(), aSegs.end(),
                          [](const CSegment& a, const CSegment& b) {
                            return a.m_dwDst == b.m_dwDst && a.m_dwSrc == b.m_dwSrc;
                          }),
              aSegs.end());
}

// The distinct sources of the segments, ascending.
std::vector<uint32_t> DistinctSources(const std::vector<CSegment>& aSegs) {
  std::vector<uint32_t> aSources(aSegs.size());
  for (size_t i = 0; i < aSegs.size(); ++i) aSources[i] = aSegs[i].m_dwSrc;
  std::sort(aSources.begin(), aSources.end());
  aSources.erase(std::unique(aSources.begin(), aSources.end()), aSources.end());
  return aSources;
}

// The segments' indices by end, the earlier index first on a tie.
std::vector<uint32_t> IndicesByEnd(const std::vector<CSegment>& aSegs) {
  std::vector<uint32_t> aByEnd(aSegs.size());
  for (size_t i = 0; i < aSegs.size(); ++i) aByEnd[i] = static_cast<uint32_t>(i);
  std::stable_sort(aByEnd.begin(), aByEnd.end(),
                   [&](uint32_t a, uint32_t b) { return aSegs[a].End() < aSegs[b].End(); });
  return aByEnd;
}

// The forward pass of CheapestChain over sorted segments: for each segment
// the cost of the records up to and including its copy (m_aCost) and the
// copy before it (m_aPrev, -1 for none).
class CChainPass {
 public:
  CChainPass(const std::vector<CSegment>& aSegs, bool bAscending)
      : m_aSegs(aSegs),
        m_bAscending(bAscending),
        m_aSources(DistinctSources(aSegs)),
        m_aByEnd(IndicesByEnd(aSegs)),
        m_ended(m_aSources.size()),
        m_aCost(aSegs.size()),
        m_aPrev(aSegs.size(), -1) {}

  void Run() {
    for (size_t i = 0; i < m_aSegs.size(); ++i) {
      const CSegment& s = m_aSegs[i];
      EndBefore(s.m_dwDst);
      int64_t nBest = s.m_dwDst == 0 ? 0 : kInsertCost + s.m_dwDst;
      int64_t nPrev = -1;
      const std::pair<int64_t, int64_t> gap = m_ended.Query(Rank(s.m_dwSrc));
      if (gap.second >= 0 && gap.first + kInsertCost + s.m_dwDst < nBest) {
        nBest = gap.first + kInsertCost + s.m_dwDst;
        nPrev = gap.second;
      }
      WeighOverlapping(s, &nBest, &nPrev);
      m_aCost[i] = nBest + kCopyCost;
      m_aPrev[i] = nPrev;
      KeepOverlapping(static_cast<uint32_t>(i));
    }
  }

  const std::vector<int64_t>& Costs() const { return m_aCost; }
  const std::vector<int64_t>& Predecessors() const { return m_aPrev; }

 private:
  size_t Rank(uint32_t dwSrc) const {
    return m_bAscending ? static_cast<size_t>(std::lower_bound(m_aSources.begin(), m_aSources.end(), dwSrc) -
                                              m_aSources.begin()) + 1
                        : m_aSources.size();
  }

  // Segments that end before dwDst are weighed through the tree from now on.
  void EndBefore(uint32_t dwDst) {
    while (m_nEnded < m_aSegs.size() && m_aSegs[m_aByEnd[m_nEnded]].End() < dwDst) {
      const uint32_t t = m_aByEnd[m_nEnded++];
      m_ended.Update(Rank(m_aSegs[t].m_dwSrc), m_aCost[t] - m_aSegs[t].End(), t);
    }
  }

  // The cheapest predecessor of s among the segments that overlap its start
  // (cut there); the ones that ended leave the list.
  void WeighOverlapping(const CSegment& s, int64_t* pnBest, int64_t* pnPrev) {
    size_t nKept = 0;
    for (uint32_t t : m_aOverlapping) {
      const CSegment& o = m_aSegs[t];
      if (o.End() < s.m_dwDst) continue;  // ended: weighed through the tree from now on
      m_aOverlapping[nKept++] = t;
      if (o.m_dwDst < s.m_dwDst && (!m_bAscending || o.m_dwSrc <= s.m_dwSrc) &&
          (m_aCost[t] < *pnBest || (m_aCost[t] == *pnBest && *pnPrev >= 0 && t < *pnPrev))) {
        *pnBest = m_aCost[t];
        *pnPrev = t;
      }
    }
    m_aOverlapping.resize(nKept);
  }

  void KeepOverlapping(uint32_t i) {
    m_aOverlapping.push_back(i);
    if (m_aOverlapping.size() > kMaxOverlapping) {
      // Keep the cheapest predecessors (the earliest on a tie).
      auto worst = std::max_element(m_aOverlapping.begin(), m_aOverlapping.end(), [&](uint32_t a, uint32_t b) {
        return m_aCost[a] < m_aCost[b] || (m_aCost[a] == m_aCost[b] && a < b);
      });
      m_aOverlapping.erase(worst);
    }
  }

  const std::vector<CSegment>& m_aSegs;
  const bool m_bAscending;
  const std::vector<uint32_t> m_aSources;
  const std::vector<uint32_t> m_aByEnd;
  CPrefixMin m_ended;
  std::vector<int64_t> m_aCost;
  std::vector<int64_t> m_aPrev;
  std::vector<uint32_t> m_aOverlapping;  // segments that may still overlap the next start
  size_t m_nEnded = 0;
};

// The segment whose copy ends the cheapest covering of all nNew bytes (an
// insert record after it for the rest); -1 when inserting everything costs
// least.
int64_t LastOfCheapest(const std::vector<CSegment>& aSegs, const std::vector<int64_t>& aCost, size_t nNew) {
  const int64_t nAll = static_cast<int64_t>(nNew);
  int64_t nBest = nAll == 0 ? 0 : kInsertCost + nAll;
  int64_t nLast = -1;
  for (size_t i = 0; i < aSegs.size(); ++i) {
    const int64_t nEnd = aSegs[i].End();
    const int64_t nCost = aCost[i] + (nEnd >= nAll ? 0 : kInsertCost + nAll - nEnd);
    if (nCost < nBest) {
      nBest = nCost;
      nLast = static_cast<int64_t>(i);
    }
  }
  return nLast;
}

// The copies of the chain that ends at segment nLast, each cut where the
// next one starts.
std::vector<CCopyRun> RunsOfChain(const std::vector<CSegment>& aSegs, const std::vector<int64_t>& aPrev,
                                  int64_t nLast) {
  std::vector<size_t> aChain;
  for (int64_t i = nLast; i >= 0; i = aPrev[static_cast<size_t>(i)]) aChain.push_back(static_cast<size_t>(i));
  std::reverse(aChain.begin(), aChain.end());
  std::vector<CCopyRun> aRuns;
  for (size_t k = 0; k < aChain.size(); ++k) {
    const CSegment& s = aSegs[aChain[k]];
    uint32_t dwEnd = s.End();
    if (k + 1 < aChain.size()) dwEnd = std::min(dwEnd, aSegs[aChain[k + 1]].m_dwDst);
    aRuns.push_back({s.m_dwSrc, dwEnd - s.m_dwDst, s.m_dwDst});
  }
  return aRuns;
}

// The cheapest covering of the revised table by copies from the segments and
// inserts between them. A copy starts where its segment starts and runs to
// its end, or to where the next copy starts. The cost of segment i is that
// of the records up to and including its copy; a predecessor either ends
// before segment i starts (an insert record fills the gap) or overlaps its
// start (it is cut there).
std::vector<CCopyRun> CheapestChain(std::vector<CSegment> aSegs, size_t nNew, bool bAscending) {
  SortAndThin(&aSegs);
  if (aSegs.empty()) return {};
  CChainPass pass(aSegs, bAscending);
  pass.Run();
  return RunsOfChain(aSegs, pass.Predecessors(), LastOfCheapest(aSegs, pass.Costs(), nNew));
}

}  // namespace

std::vector<CCopyRun> FindCopyRunsByCost(const uint8_t* pOld, size_t nOld, const uint8_t* pNew,
                                         size_t nNew, bool bAscendingSource,
                                         const std::function<void(size_t)>& pfnProgress) {
  // Offsets go into 32-bit records.
  if (nOld > UINT32_MAX || nNew > UINT32_MAX) return {};
  return CheapestChain(FindSegments(pOld, nOld, pNew, nNew, pfnProgress), nNew, bAscendingSource);
}
