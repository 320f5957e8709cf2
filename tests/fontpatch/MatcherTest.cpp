// The copy-run matcher on generated data: every run it reports must be true
// (the bytes really are equal), well placed, and it must find what an edit
// left of the old data, wherever that moved to. The parse by cost must give
// the cheapest records its candidates allow: as cheap as an exhaustive search
// where every shared run is long enough to be found, and never dearer than
// the greedy parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/FontBuilder.h"
#include "tools/CopyMatcher.h"

namespace {

typedef std::vector<uint8_t> Bytes;

using fixture::RandomBytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& ab, size_t at, size_t n) { return Bytes(ab.begin() + at, ab.begin() + at + n); }

// Checks every property a run list must have; returns the bytes covered.
size_t CheckRuns(const Bytes& old, const Bytes& neu, const std::vector<CCopyRun>& runs,
                 const CMatchOptions& opt) {
  size_t nCovered = 0, nDstEnd = 0;
  uint32_t dwLastSrc = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const CCopyRun& r = runs[i];
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_GT(r.m_dwLength, 0u);
    if (!opt.m_bByCost) {
      EXPECT_GE(r.m_dwLength, opt.m_nMinRunLength);
    }
    EXPECT_LE(static_cast<size_t>(r.m_dwSrcOffset) + r.m_dwLength, old.size());
    EXPECT_LE(static_cast<size_t>(r.m_dwDstOffset) + r.m_dwLength, neu.size());
    EXPECT_GE(r.m_dwDstOffset, nDstEnd) << "runs overlap or are out of order";
    if (opt.m_bAscendingSource && i > 0) {
      EXPECT_GE(r.m_dwSrcOffset, dwLastSrc);
    }
    if (static_cast<size_t>(r.m_dwSrcOffset) + r.m_dwLength <= old.size() &&
        static_cast<size_t>(r.m_dwDstOffset) + r.m_dwLength <= neu.size()) {
      EXPECT_EQ(0, std::memcmp(old.data() + r.m_dwSrcOffset, neu.data() + r.m_dwDstOffset, r.m_dwLength));
    }
    nDstEnd = r.m_dwDstOffset + r.m_dwLength;
    dwLastSrc = r.m_dwSrcOffset;
    nCovered += r.m_dwLength;
  }
  return nCovered;
}

struct EditCase {
  const char* pszName;
  Bytes old, neu;
  size_t nMinCoveredAscending;  // bytes of the revised data copies must cover
  size_t nMinCoveredAnyOrder;
};

std::vector<EditCase> MakeEditCases() {
  const Bytes a = RandomBytes(4000, 1), b = RandomBytes(3000, 2), c = RandomBytes(5000, 3);
  const Bytes x = RandomBytes(300, 9);
  std::vector<EditCase> cases;
  Bytes base = Cat({a, b, c});
  cases.push_back({"identical", base, base, base.size(), base.size()});
  cases.push_back({"shifted by an insert at the start", base, Cat({x, base}), base.size(), base.size()});
  cases.push_back({"block inserted in the middle", base, Cat({a, x, b, c}), base.size(), base.size()});
  cases.push_back({"block deleted", base, Cat({a, c}), a.size() + c.size(), a.size() + c.size()});
  cases.push_back({"block replaced by a longer one", base, Cat({a, x, x, c}), a.size() + c.size(),
                   a.size() + c.size()});
  // A block moved: in order, only a chain with ascending sources may be kept,
  // which loses the smaller of the two blocks that swapped places.
  cases.push_back({"block moved to the end", base, Cat({a, c, b}), a.size() + c.size(), base.size()});
  cases.push_back({"blocks swapped", base, Cat({b, a, c}), a.size() + c.size(), base.size()});
  // Growth everywhere: every 97 bytes two bytes change, as when every glyph of
  // a charstring table is edited a little.
  Bytes grown;
  size_t nKept = 0;
  for (size_t at = 0; at < base.size(); at += 97) {
    size_t n = std::min<size_t>(97, base.size() - at);
    Bytes piece = Slice(base, at, n);
    grown.insert(grown.end(), piece.begin(), piece.end());
    grown.push_back(0xAA);
    grown.push_back(static_cast<uint8_t>(at));
    nKept += n;
  }
  cases.push_back({"small edits every 97 bytes", base, grown, nKept * 9 / 10, nKept * 9 / 10});
  cases.push_back({"unrelated data", base, RandomBytes(12000, 77), 0, 0});
  cases.push_back({"both empty", Bytes(), Bytes(), 0, 0});
  cases.push_back({"installed empty", Bytes(), base, 0, 0});
  cases.push_back({"revised shorter than a block", base, Slice(base, 100, 10), 0, 0});
  return cases;
}

// Both parses, with and without ascending sources.
std::vector<CMatchOptions> AllOptions() {
  std::vector<CMatchOptions> all;
  for (bool bByCost : {true, false}) {
    for (bool bAscending : {true, false}) {
      CMatchOptions opt;
      opt.m_bByCost = bByCost;
      opt.m_bAscendingSource = bAscending;
      all.push_back(opt);
    }
  }
  return all;
}

std::string Describe(const CMatchOptions& opt) {
  return std::string(opt.m_bByCost ? "by cost" : "greedy") + (opt.m_bAscendingSource ? ", ascending sources" : ", any order");
}

TEST(CopyMatcher, FindsWhatEditsLeave) {
  for (const EditCase& ec : MakeEditCases()) {
    SCOPED_TRACE(ec.pszName);
    for (const CMatchOptions& opt : AllOptions()) {
      SCOPED_TRACE(Describe(opt));
      const bool bAscending = opt.m_bAscendingSource;
      std::vector<CCopyRun> runs = FindCopyRuns(ec.old.data(), ec.old.size(), ec.neu.data(), ec.neu.size(), opt);
      size_t nCovered = CheckRuns(ec.old, ec.neu, runs, opt);
      EXPECT_GE(nCovered, bAscending ? ec.nMinCoveredAscending : ec.nMinCoveredAnyOrder);
      // The same input gives the same answer.
      std::vector<CCopyRun> again = FindCopyRuns(ec.old.data(), ec.old.size(), ec.neu.data(), ec.neu.size(), opt);
      ASSERT_EQ(runs.size(), again.size());
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].m_dwSrcOffset, again[i].m_dwSrcOffset);
        EXPECT_EQ(runs[i].m_dwDstOffset, again[i].m_dwDstOffset);
        EXPECT_EQ(runs[i].m_dwLength, again[i].m_dwLength);
      }
    }
  }
}

// Repetitive data (long zero runs, a repeated short pattern) has many equal
// blocks; the answer must still be correct and the work bounded.
TEST(CopyMatcher, RepetitiveData) {
  Bytes zeros(200000, 0);
  Bytes pattern;
  for (int i = 0; i < 20000; ++i) pattern.push_back(static_cast<uint8_t>("abcabd"[i % 6]));
  Bytes old = Cat({zeros, pattern, zeros});
  Bytes neu = Cat({Slice(zeros, 0, 1000), RandomBytes(50, 5), pattern, zeros, pattern});
  for (const CMatchOptions& opt : AllOptions()) {
    SCOPED_TRACE(Describe(opt));
    std::vector<CCopyRun> runs = FindCopyRuns(old.data(), old.size(), neu.data(), neu.size(), opt);
    size_t nCovered = CheckRuns(old, neu, runs, opt);
    EXPECT_GE(nCovered, neu.size() - 50 - pattern.size() - 64);
  }
}

// Random edits on random data, checked only for the properties.
TEST(CopyMatcher, RandomEdits) {
  std::mt19937 rng(2022);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes old = RandomBytes(1000 + rng() % 20000, rng());
    Bytes neu = old;
    int nEdits = 1 + rng() % 8;
    for (int e = 0; e < nEdits && !neu.empty(); ++e) {
      size_t at = rng() % neu.size();
      size_t n = std::min<size_t>(rng() % 500, neu.size() - at);
      switch (rng() % 4) {
        case 0: neu.erase(neu.begin() + at, neu.begin() + at + n); break;
        case 1: { Bytes ins = RandomBytes(rng() % 500, rng()); neu.insert(neu.begin() + at, ins.begin(), ins.end()); break; }
        case 2: for (size_t i = at; i < at + n; ++i) neu[i] ^= 0x5A; break;
        default: {  // move a block elsewhere
          Bytes blk = Slice(neu, at, n);
          neu.erase(neu.begin() + at, neu.begin() + at + n);
          size_t to = neu.empty() ? 0 : rng() % neu.size();
          neu.insert(neu.begin() + to, blk.begin(), blk.end());
        }
      }
    }
    for (const CMatchOptions& opt : AllOptions()) {
      SCOPED_TRACE(Describe(opt));
      CheckRuns(old, neu, FindCopyRuns(old.data(), old.size(), neu.data(), neu.size(), opt), opt);
    }
  }
}

TEST(CopyMatcher, AscendingChainIsTheHeaviest) {
  struct Case {
    const char* pszName;
    std::vector<CCopyRun> in;  // by destination
    std::vector<uint32_t> keptSources;
  };
  const Case cases[] = {
      {"already ascending", {{0, 100, 0}, {200, 100, 100}, {400, 100, 200}}, {0, 200, 400}},
      {"one heavy run out of order beats two light ones",
       {{500, 100, 0}, {600, 100, 100}, {0, 1000, 200}}, {0}},
      {"two runs out of order lose to three in order",
       {{0, 300, 0}, {5000, 200, 300}, {6000, 200, 500}, {700, 300, 700}, {900, 300, 1000}},
       {0, 700, 900}},
      {"equal sources may repeat", {{10, 50, 0}, {10, 50, 50}}, {10, 10}},
      {"runs that do not pay for their records are dropped", {{0, 15, 0}, {100, 15, 15}}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::vector<CCopyRun> out = SelectAscendingChain(c.in, 20);
    std::vector<uint32_t> src;
    for (const CCopyRun& r : out) src.push_back(r.m_dwSrcOffset);
    EXPECT_EQ(c.keptSources, src);
  }
}


// The bytes a runs list and the inserts between its runs rebuild.
Bytes Rebuild(const Bytes& old, const Bytes& neu, const std::vector<CCopyRun>& runs) {
  Bytes out;
  for (const CCopyRun& r : runs) {
    out.insert(out.end(), neu.begin() + out.size(), neu.begin() + r.m_dwDstOffset);
    out.insert(out.end(), old.begin() + r.m_dwSrcOffset, old.begin() + r.m_dwSrcOffset + r.m_dwLength);
  }
  out.insert(out.end(), neu.begin() + std::min(out.size(), neu.size()), neu.end());
  return out;
}

// The cheapest records for neu over any copies from old, in any order, by an
// exhaustive search: the longest shared run at every revised position (every
// pair of positions compared), then the cheapest path over positions where
// a copy may end anywhere inside a run. For small tables only.
uint64_t CheapestRecordBytes(const Bytes& old, const Bytes& neu) {
  const size_t n = neu.size(), m = old.size();
  std::vector<size_t> reach(n, 0);
  std::vector<uint32_t> next(m + 1, 0), cur(m + 1, 0);
  for (size_t i = n; i-- > 0;) {
    for (size_t j = 0; j < m; ++j) {
      cur[j] = neu[i] == old[j] ? next[j + 1] + 1 : 0;
      reach[i] = std::max<size_t>(reach[i], cur[j]);
    }
    std::swap(cur, next);
  }
  const int64_t kNone = INT64_MAX / 2;
  std::vector<int64_t> afterCopy(n + 1, kNone), inInsert(n + 1, kNone);
  afterCopy[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t g = std::min(afterCopy[i], inInsert[i]);
    inInsert[i + 1] = std::min(inInsert[i + 1], std::min(inInsert[i] + 1, afterCopy[i] + 9));
    for (size_t l = 1; l <= reach[i]; ++l) afterCopy[i + l] = std::min(afterCopy[i + l], g + 12);
  }
  return 8 + static_cast<uint64_t>(std::min(afterCopy[n], inInsert[n]));
}

CMatchOptions ByCost(bool bAscending) {
  CMatchOptions opt;
  opt.m_bAscendingSource = bAscending;
  return opt;
}

// Revised tables made of pieces of the installed one and new filler, where
// every shared run is long enough for the index to find (40 bytes or more)
// or has new bytes on both sides (then no copy of it can pay): the parse by
// cost must be as cheap as the exhaustive search. In source order the
// ascending parse must be too.
TEST(CopyMatcher, CostParseIsAsCheapAsAnExhaustiveSearch) {
  std::mt19937 rng(404);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes old = RandomBytes(600 + rng() % 2500, rng());
    const bool bInOrder = round % 2 == 0;
    Bytes neu;
    size_t nSrc = 0;
    while (neu.size() < 3000) {
      // Filler: none (pieces meet), a few bytes, or a longer stretch.
      const size_t aFill[] = {0, 1, 3, 7, 19, 60};
      const size_t nFill = aFill[rng() % 6];
      // A short piece has filler on both sides.
      const bool bShort = nFill > 0 && rng() % 4 == 0;
      const Bytes fill = RandomBytes(nFill, rng());
      neu.insert(neu.end(), fill.begin(), fill.end());
      const size_t nLen = std::min<size_t>(bShort ? 4 + rng() % 16 : 40 + rng() % 300, old.size());
      size_t nAt = rng() % (old.size() - nLen + 1);
      if (bInOrder) {
        if (nSrc + nLen > old.size()) break;
        nAt = nSrc;
        nSrc += rng() % (nLen + 50);  // the next piece may overlap this one's source
      }
      const Bytes piece = Slice(old, nAt, nLen);
      neu.insert(neu.end(), piece.begin(), piece.end());
      if (bShort) {
        const Bytes after = RandomBytes(1 + rng() % 5, rng());
        neu.insert(neu.end(), after.begin(), after.end());
      }
    }
    const uint64_t qwBest = CheapestRecordBytes(old, neu);
    for (bool bAscending : {false, true}) {
      if (bAscending && !bInOrder) continue;
      SCOPED_TRACE(bAscending ? "ascending sources" : "any order");
      std::vector<CCopyRun> runs = FindCopyRuns(old.data(), old.size(), neu.data(), neu.size(), ByCost(bAscending));
      CheckRuns(old, neu, runs, ByCost(bAscending));
      EXPECT_TRUE(Rebuild(old, neu, runs) == neu);
      EXPECT_EQ(qwBest, RecordBytes(runs, neu.size()));
    }
  }
}

// Inputs with a known cheapest answer, each rebuilt from its runs.
TEST(CopyMatcher, TrickyInputs) {
  const Bytes a = RandomBytes(2000, 11), b = RandomBytes(3000, 12);
  Bytes zeros(1 << 20, 0);
  struct Case {
    const char* pszName;
    Bytes old, neu;
    uint64_t qwRecordBytes;  // the cheapest records
    size_t nRuns;
  };
  const Case cases[] = {
      {"both empty", Bytes(), Bytes(), 8, 0},
      {"installed table empty", Bytes(), a, 8 + 8 + a.size(), 0},
      {"revised table empty", a, Bytes(), 8, 0},
      {"all new", a, b, 8 + 8 + b.size(), 0},
      {"identical", a, a, 8 + 12, 1},
      {"shorter than a hashed key", Slice(a, 0, 5), Slice(a, 0, 5), 8 + 8 + 5, 0},
      // Two copies whose sources overlap (ascending: the second starts later).
      {"copies that overlap in source", a, Cat({Slice(a, 0, 1500), Slice(a, 500, 1500)}), 8 + 12 + 12, 2},
      // The same source copied again and again: equal sources ascend.
      {"the table repeated", a, Cat({a, a, a, a}), 8 + 4 * 12, 4},
      // Matches of 10 bytes amid new data: an insert record is cheaper.
      {"very short matches", a,
       Cat({Slice(b, 0, 100), Slice(a, 300, 10), Slice(b, 100, 100), Slice(a, 900, 10), Slice(b, 200, 100)}),
       8 + 8 + 320, 0},
      // A 16-byte match between new data and a long copy: a copy record
      // (12) is cheaper than 16 more inserted bytes.
      {"short match before a copy", a, Cat({Slice(b, 0, 100), Slice(a, 40, 16), Slice(a, 1000, 900)}),
       8 + 8 + 100 + 12 + 12, 2},
      {"long zero runs", zeros, zeros, 8 + 12, 1},
      {"zeros shifted by new bytes", zeros, Cat({Slice(b, 0, 3), zeros}), 8 + 8 + 3 + 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    for (bool bAscending : {true, false}) {
      SCOPED_TRACE(bAscending ? "ascending sources" : "any order");
      const CMatchOptions opt = ByCost(bAscending);
      std::vector<CCopyRun> runs = FindCopyRuns(c.old.data(), c.old.size(), c.neu.data(), c.neu.size(), opt);
      CheckRuns(c.old, c.neu, runs, opt);
      EXPECT_TRUE(Rebuild(c.old, c.neu, runs) == c.neu);
      EXPECT_EQ(c.qwRecordBytes, RecordBytes(runs, c.neu.size()));
      EXPECT_EQ(c.nRuns, runs.size());
    }
  }
}

// The parse by cost is never dearer than the greedy one, on the edit cases,
// repetitive data and random edits.
TEST(CopyMatcher, CostParseIsNeverDearerThanGreedy) {
  std::vector<std::pair<Bytes, Bytes>> inputs;
  for (const EditCase& ec : MakeEditCases()) inputs.push_back({ec.old, ec.neu});
  Bytes pattern;
  for (int i = 0; i < 20000; ++i) pattern.push_back(static_cast<uint8_t>("abcabd"[i % 6]));
  inputs.push_back({Cat({Bytes(50000, 0), pattern}), Cat({pattern, RandomBytes(70, 3), Bytes(40000, 0)})});
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    Bytes old = RandomBytes(5000 + rng() % 20000, rng()), neu = old;
    for (int e = 0; e < 30; ++e) {
      const size_t at = rng() % neu.size();
      Bytes ins = RandomBytes(rng() % 40, rng());
      neu.erase(neu.begin() + at, neu.begin() + std::min(neu.size(), at + rng() % 40));
      neu.insert(neu.begin() + std::min(at, neu.size()), ins.begin(), ins.end());
    }
    inputs.push_back({old, neu});
  }
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE("input " + std::to_string(k));
    const Bytes& old = inputs[k].first;
    const Bytes& neu = inputs[k].second;
    for (bool bAscending : {true, false}) {
      SCOPED_TRACE(bAscending ? "ascending sources" : "any order");
      CMatchOptions greedy = ByCost(bAscending);
      greedy.m_bByCost = false;
      const uint64_t qwGreedy = RecordBytes(FindCopyRuns(old.data(), old.size(), neu.data(), neu.size(), greedy), neu.size());
      std::vector<CCopyRun> runs = FindCopyRuns(old.data(), old.size(), neu.data(), neu.size(), ByCost(bAscending));
      EXPECT_TRUE(Rebuild(old, neu, runs) == neu);
      EXPECT_LE(RecordBytes(runs, neu.size()), qwGreedy);
    }
  }
}

TEST(CopyMatcher, RecordBytes) {
  EXPECT_EQ(8u, RecordBytes({}, 0));
  EXPECT_EQ(8u + 8 + 100, RecordBytes({}, 100));
  EXPECT_EQ(8u + 12, RecordBytes({{0, 100, 0}}, 100));
  // insert 10, copy 20, insert 5, copy 65
  EXPECT_EQ(8u + 18 + 12 + 13 + 12, RecordBytes({{0, 20, 10}, {50, 65, 35}}, 100));
  // copy at the start, insert to the end
  EXPECT_EQ(8u + 12 + 8 + 60, RecordBytes({{7, 40, 0}}, 100));
}

}  // namespace
