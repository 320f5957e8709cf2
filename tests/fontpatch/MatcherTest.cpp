// The copy-run matcher on generated data: every run it reports must be true
// (the bytes really are equal), well placed, and it must find what an edit
// left of the old data, wherever that moved to.
#include <gtest/gtest.h>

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
    EXPECT_GE(r.m_dwLength, opt.m_nMinRunLength);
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

TEST(CopyMatcher, FindsWhatEditsLeave) {
  for (const EditCase& ec : MakeEditCases()) {
    SCOPED_TRACE(ec.pszName);
    for (bool bAscending : {true, false}) {
      SCOPED_TRACE(bAscending ? "ascending sources" : "any order");
      CMatchOptions opt;
      opt.m_bAscendingSource = bAscending;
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
  for (bool bAscending : {true, false}) {
    CMatchOptions opt;
    opt.m_bAscendingSource = bAscending;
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
    for (bool bAscending : {true, false}) {
      CMatchOptions opt;
      opt.m_bAscendingSource = bAscending;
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

}  // namespace
